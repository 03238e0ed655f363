// The builtin function table is part of the value core
// (runner/Code/BuiltinFunctions.h); the builtin groups of this folder include
// it by this name. The modules below include the core's header itself.
#pragma once

#include "runner/Code/BuiltinFunctions.h"
