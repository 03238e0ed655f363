#include "runner/Run/Frame.h"
