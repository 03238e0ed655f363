#include "runner/Function/Random.h"

#include <cmath>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Support/Timing.h"

namespace random_impl {

struct RandomGenerator {
    uint32_t state[16];
    uint32_t index;
    uint32_t seed;
};

constexpr RandomGenerator MakeGenerator(uint32_t seed, bool masked) {
    RandomGenerator g{};
    uint32_t s = seed;
    for (uint32_t& word : g.state) {
        s = s * 214013u + 2531011u;
        s = masked ? s & 0x7FFFFFFFu : s >> 16;
        word = s;
    }
    g.index = 0;
    g.seed = seed;
    return g;
}

// Constant-initialised, so static initialisers of other files already see the
// shifted seeding of 0.
constinit RandomGenerator g_Generator = MakeGenerator(0, false);

// A draw of 0 .. width - 1 from two outputs; a width of 0 stands for 2^64.
uint64_t DrawBelow(uint64_t width) {
    const uint64_t r1 = Random_Next();
    const uint64_t r2 = Random_Next();
    const uint64_t r = ((r2 << 32) & 0x7FFFFFFFFFFFFFFFull) | r1;
    return width == 0 ? r : r % width;
}

constexpr const char kSeedLocked[] = "The random number seed is set to be read-only";

// True when reseeding may go ahead: always unless the seed is locked, and
// then only when the error is suppressed.
bool MayReseed() {
    if (!g_RandomSeedLocked) return true;
    Error_Raise(kSeedLocked);
    return g_ErrorsSuppressed != 0;
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace random_impl

bool g_RandomSeedLocked = false;

uint32_t Random_Next() {
    uint32_t* S = random_impl::g_Generator.state;
    uint32_t i = random_impl::g_Generator.index;
    uint32_t a = S[i];
    uint32_t c = S[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = S[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    S[i] = a;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    i = (i + 15) & 15;
    a = S[i];
    S[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    random_impl::g_Generator.index = i;
    return S[i];
}

int32_t Random_Integer(int32_t n) {
    const uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    const uint32_t r = Random_Next();
    return range == 0 ? 0 : static_cast<int32_t>(r % range);
}

double Random_Real(double n) { return static_cast<double>(Random_Next()) * (1.0 / 4294967296.0) * n; }

int64_t Random_Integer64(int64_t n) {
    const uint64_t width = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    if (width == 0) {
        random_impl::DrawBelow(1);  // the two draws are still taken
        return 0;
    }
    // The value is below 2^63, so its negation cannot overflow.
    const int64_t r = static_cast<int64_t>(random_impl::DrawBelow(width));
    return n < 0 ? -r : r;
}

void Random_SeedShifted(uint32_t seed) { random_impl::g_Generator = random_impl::MakeGenerator(seed, false); }
void Random_SeedMasked(uint32_t seed) { random_impl::g_Generator = random_impl::MakeGenerator(seed, true); }
uint32_t Random_GetSeed() { return random_impl::g_Generator.seed; }

void Random_GetState(RandomState* state) {
    if (state == nullptr) return;
    for (int k = 0; k < 16; ++k) random_impl::PutU32(state->bytes + 4 * k, random_impl::g_Generator.state[k]);
    random_impl::PutU32(state->bytes + 64, random_impl::g_Generator.index);
    random_impl::PutU32(state->bytes + 68, random_impl::g_Generator.seed);
}

void Random_SetState(const RandomState* state) {
    if (state == nullptr) return;
    for (int k = 0; k < 16; ++k) random_impl::g_Generator.state[k] = random_impl::GetU32(state->bytes + 4 * k);
    random_impl::g_Generator.index = random_impl::GetU32(state->bytes + 64) & 15;
    random_impl::g_Generator.seed = random_impl::GetU32(state->bytes + 68);
}

// --- builtins ----------------------------------------------------------------

double Math_Random(double n) { return Random_Real(1.0) * n; }

double Math_RandomRange(double a, double b) {
    const double d = b > a ? b - a : a - b;
    const double lo = b > a ? a : b;
    return Random_Real(1.0) * d + lo;
}

// Widths are unsigned 64-bit: n + 1 and 1 - n cannot overflow.
double Math_IRandom(int64_t n) {
    int64_t r;
    if (n >= 0) {
        r = static_cast<int64_t>(random_impl::DrawBelow(static_cast<uint64_t>(n) + 1));
    } else {
        r = -static_cast<int64_t>(random_impl::DrawBelow(1 - static_cast<uint64_t>(n)));
    }
    return static_cast<double>(r);
}

double Math_IRandomRange(int64_t a, int64_t b) {
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // The whole 64-bit range wraps the width to 0, which DrawBelow reads as 2^64.
    const uint64_t width = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    const uint64_t r = static_cast<uint64_t>(lo) + random_impl::DrawBelow(width);
    return static_cast<double>(static_cast<int64_t>(r));
}

RValue& Math_Choose(RValue& result, int32_t n, const RValue* values) {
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
    if (index > argc - 1) index = argc - 1;
    RValue_Assign(&result, &args[static_cast<int32_t>(index)]);
}

void F_RandomSetSeed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (!random_impl::MayReseed()) return;
    const uint32_t seed = argc >= 1 ? Arg_GetUInt32(argc, args, 0) : 0;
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
    const uint32_t seed = static_cast<uint32_t>((t >> 32) + t) ^ static_cast<uint32_t>((t >> 16) & 0xFFFF) ^
                          static_cast<uint32_t>(t << 16);
    Random_SeedMasked(seed);
    RValue_SetReal(&result, static_cast<double>(seed));
}
