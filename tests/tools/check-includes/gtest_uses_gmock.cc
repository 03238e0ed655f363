#include <gtest/gtest.h>

// Its first line includes GoogleTest (which the check may force in, as it
// is); it uses a name of GoogleMock without including it.
using ::testing::_;
