#include "runner/Support/RandomGenerator.h"

namespace random_generator {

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

void PutU32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace random_generator

bool g_RandomSeedLocked = false;

uint32_t Random_Next() {
    uint32_t* S = random_generator::g_Generator.state;
    uint32_t i = random_generator::g_Generator.index;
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
    random_generator::g_Generator.index = i;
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
        Random_DrawBelow(1);  // the two draws are still taken
        return 0;
    }
    // The value is below 2^63, so its negation cannot overflow.
    const int64_t r = static_cast<int64_t>(Random_DrawBelow(width));
    return n < 0 ? -r : r;
}

void Random_SeedShifted(uint32_t seed) { random_generator::g_Generator = random_generator::MakeGenerator(seed, false); }
void Random_SeedMasked(uint32_t seed) { random_generator::g_Generator = random_generator::MakeGenerator(seed, true); }
uint32_t Random_GetSeed() { return random_generator::g_Generator.seed; }

void Random_GetState(RandomState* state) {
    if (state == nullptr) return;
    const auto& g = random_generator::g_Generator;
    for (int k = 0; k < 16; ++k) random_generator::PutU32(state->bytes + 4 * k, g.state[k]);
    random_generator::PutU32(state->bytes + 64, g.index);
    random_generator::PutU32(state->bytes + 68, g.seed);
}

void Random_SetState(const RandomState* state) {
    if (state == nullptr) return;
    auto& g = random_generator::g_Generator;
    for (int k = 0; k < 16; ++k) g.state[k] = random_generator::GetU32(state->bytes + 4 * k);
    g.index = random_generator::GetU32(state->bytes + 64) & 15;
    g.seed = random_generator::GetU32(state->bytes + 68);
}

uint64_t Random_DrawBelow(uint64_t width) {
    const uint64_t r1 = Random_Next();
    const uint64_t r2 = Random_Next();
    const uint64_t r = ((r2 << 32) & 0x7FFFFFFFFFFFFFFFull) | r1;
    return width == 0 ? r : r % width;
}
