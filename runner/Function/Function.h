// The builtin function table is part of the value core
// (runner/Code/BuiltinFunctions.h); the builtin modules include it by this name.
#pragma once

#include "runner/Code/BuiltinFunctions.h"

// The body a row gets when its module supplies none: raises
// "<name>: not built yet" rather than calling null. After the whole
// registration no row is bound to it.
void F_NotBuiltYet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
