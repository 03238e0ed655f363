#include "runner/Function/Random.h"

namespace {

struct RandomGenerator {
    uint32_t state[16];
    uint32_t index;
    uint32_t seed;
};

RandomGenerator MakeShiftedRandomGenerator(uint32_t seed) {
    RandomGenerator g{};
    uint32_t s = seed;
    for (uint32_t& word : g.state) {
        s = (s * 214013u + 2531011u) >> 16;
        word = s;
    }
    g.index = 0;
    g.seed = seed;
    return g;
}

RandomGenerator g_RandomGenerator = MakeShiftedRandomGenerator(0);

}  // namespace

uint32_t Random_Next() {
    uint32_t* S = g_RandomGenerator.state;
    uint32_t i = g_RandomGenerator.index;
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
    g_RandomGenerator.index = i;
    return S[i];
}

int32_t Random_Integer(int32_t n) {
    const uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    const uint32_t r = Random_Next();
    return range == 0 ? 0 : static_cast<int32_t>(r % range);
}

void Random_SeedShifted(uint32_t seed) { g_RandomGenerator = MakeShiftedRandomGenerator(seed); }

uint32_t Random_GetSeed() { return g_RandomGenerator.seed; }
