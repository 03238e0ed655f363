// The random builtins and the compiled scripts' entry points of the same
// names, on the process-wide generator (Support/RandomGenerator.h). Main
// thread only.
#pragma once

#include <cstdint>

#include "runner/Support/RandomGenerator.h"

struct RValue;
class CInstance;

// Entry points of compiled scripts, giving what the builtins of the same
// names give: random(n), random_range(a, b), irandom(n) (0 to n, or n to 0),
// irandom_range(a, b) (both ends included) and choose (a copy of one of the
// n values; the real 0 for none). Widths are computed in unsigned 64 bits.
double Math_Random(double n);
double Math_RandomRange(double a, double b);
double Math_IRandom(int64_t n);
double Math_IRandomRange(int64_t a, int64_t b);
RValue& Math_Choose(RValue& result, int32_t n, const RValue* values);

// The builtins; their rows are registered with the maths group.

void F_Random(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RandomRange(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IRandom(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IRandomRange(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Choose(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RandomSetSeed(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RandomGetSeed(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Randomize(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
