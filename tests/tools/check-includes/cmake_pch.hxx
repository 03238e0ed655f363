// The forced header of a batch, as a precompiled header is forced.
#include <vector>
