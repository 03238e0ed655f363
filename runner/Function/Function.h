// The builtin function table is part of the value core
// (runner/Code/BuiltinFunctions.h); the builtin modules include it by this name.
#pragma once

#include "runner/Code/BuiltinFunctions.h"

// The body of rows whose builtins are not built yet: raises
// "<name>: not built yet".
void F_NotBuiltYet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
