// The argument readers of sequences and animation curves: the animation
// curve or sequence of argument i, given as a struct of the right kind
// (object kind 11, 8), a sequence also by name, else as a reference or index
// checked against the table's count (the argument errors). Null when there
// is none. Curves come from the curve table (bounded by its capacity); the
// sequence table's records are not script objects yet, so sequences are
// found only as structs and the sequence count is 0.
#pragma once

#include <cstdint>

struct RValue;

void* Arg_GetAnimCurve(int32_t argc, const RValue* args, int32_t i);
void* Arg_GetSequence(int32_t argc, const RValue* args, int32_t i);
