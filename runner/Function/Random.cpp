/*
 * Turns draws from the shared generator into script-level random numbers, choices and seeds. Most
 * builtins only convert their arguments and call the Math_ function that compiled scripts use;
 * F_Choose does its own pick. Because the generator is shared, every draw moves the sequence for
 * later callers. The two builtins that reseed first ask MayReseed and leave the generator alone
 * when refused.
 */
#include "runner/Function/Random.h"

#include <cmath>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Support/Timing.h"

namespace random_impl {

constexpr const char kSeedLocked[] = "The random number seed is set to be read-only";

// True when reseeding may go ahead: always unless the seed is locked, and
// then only when the error is suppressed.
bool MayReseed() {
    if (!g_RandomSeedLocked) return true;
    Error_Raise(kSeedLocked);
    return g_ErrorsSuppressed != 0;
}

}  // namespace random_impl

// --- builtins ----------------------------------------------------------------

double Math_Random(double n) { return Random_Real(1.0) * n; }

// The bounds may come in either order: (5, 2) gives d = 3 and lo = 2. Equal bounds give d = 0 and
// so that same value.
double Math_RandomRange(double a, double b) {
    const double d = b > a ? b - a : a - b;
    const double lo = b > a ? a : b;
    return Random_Real(1.0) * d + lo;
}

// Widths are unsigned 64-bit: n + 1 and 1 - n cannot overflow.
double Math_IRandom(int64_t n) {
    int64_t r;
    if (n >= 0) {
        r = static_cast<int64_t>(Random_DrawBelow(static_cast<uint64_t>(n) + 1));
    } else {
        // For n = -3 the unsigned subtraction wraps to 4, the draw is 0 to 3, and negating it
        // gives 0 down to -3.
        r = -static_cast<int64_t>(Random_DrawBelow(1 - static_cast<uint64_t>(n)));
    }
    return static_cast<double>(r);
}

double Math_IRandomRange(int64_t a, int64_t b) {
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // The whole 64-bit range wraps the width to 0, which DrawBelow reads as 2^64.
    const uint64_t width = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    // The sum wraps back into range for a negative lo. With -5 and 3 the width is 9, and a draw of
    // 8 gives 3 once cast to signed.
    const uint64_t r = static_cast<uint64_t>(lo) + Random_DrawBelow(width);
    return static_cast<double>(static_cast<int64_t>(r));
}

RValue& Math_Choose(RValue& result, int32_t n, const RValue* values) {
    // The empty case returns before any draw, so it does not advance the generator.
    if (n <= 0 || values == nullptr) {
        RValue_SetReal(&result, 0.0);
        return result;
    }
    RValue_Assign(&result, &values[Random_Integer(n)]);
    return result;
}

void F_Random(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, Math_Random(Arg_GetReal(argc, args, 0)));
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const double a = Arg_GetReal(argc, args, 0);
    const double b = Arg_GetReal(argc, args, 1);
    RValue_SetReal(&result, Math_RandomRange(a, b));
}

void F_IRandom(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, Math_IRandom(Arg_GetInt64(argc, args, 0)));
}

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int64_t a = Arg_GetInt64(argc, args, 0);
    const int64_t b = Arg_GetInt64(argc, args, 1);
    RValue_SetReal(&result, Math_IRandomRange(a, b));
}

void F_Choose(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc <= 0 || args == nullptr) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    double index = std::floor(static_cast<float>(Random_Integer(argc)));
    // A float holds whole numbers exactly only up to 2^24. With argc 16777220, a draw of 16777219
    // rounds up to 16777220, one past the last argument, and this brings it back.
    if (index > argc - 1) index = argc - 1;
    RValue_Assign(&result, &args[static_cast<int32_t>(index)]);
}

void F_RandomSetSeed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (!random_impl::MayReseed()) return;
    const uint32_t seed = argc >= 1 ? Arg_GetUInt32(argc, args, 0) : 0;
    // The argument count picks the seeding method: exactly one argument takes the shifted form,
    // while none (seed 0) or several take the masked one.
    if (argc == 1)
        Random_SeedShifted(seed);
    else
        Random_SeedMasked(seed);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_SetReal(&result, static_cast<double>(Random_GetSeed()));
}

void F_Randomize(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    if (!random_impl::MayReseed()) return;
    const uint64_t t = static_cast<uint64_t>(Timing_GetMicroseconds()) + static_cast<uint64_t>(Timing_GetOriginReading());
    // Folds the high and middle bits of the clock sum into 32 bits. For t = 0x100020003 the terms
    // are 0x00020004, 0x00000002 and 0x00030000, giving 0x00010006.
    const uint32_t seed = static_cast<uint32_t>((t >> 32) + t) ^ static_cast<uint32_t>((t >> 16) & 0xFFFF) ^
                          static_cast<uint32_t>(t << 16);
    Random_SeedMasked(seed);
    // The script receives the mixed value as passed to the generator, not one read back from it. A
    // refused reseed leaves result unwritten.
    RValue_SetReal(&result, static_cast<double>(seed));
}
