// The builtin function table is part of the value core
// (runner/Code/BuiltinFunctions.h); the builtin modules include it by this name.
#pragma once

#include "runner/Code/BuiltinFunctions.h"
