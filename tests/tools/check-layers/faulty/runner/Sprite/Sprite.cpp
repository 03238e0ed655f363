#include "../Code/Value.h"
