/*
 * Checks the engine's random generator, and the script functions built on it, against an
 * independent WELL512a implementation. The generator is one global state, so the fixture saves it
 * before each test and puts it back afterwards, together with the seed lock and the clock
 * override. Most tests seed the engine and a Reference alike and compare their outputs in step.
 * Script functions are run through Call, and DrawsOf replays a saved state to find how many
 * outputs one of them used.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>

#include "runner/Code/Array.h"
#include "runner/Function/Random.h"
#include "runner/Support/Timing.h"
#include "support/Values.h"

namespace random_test {

// Taken while the program's static data is initialised, before any test
// seeds the generator.
const uint32_t kFirstDrawAtStart = Random_Next();

// WELL512a written after the published form (matrix notation of the paper),
// with its own seeding, to check the engine's generator against.
struct Reference {
    uint32_t V[16];
    uint32_t i = 0;
    // Both seedings run the same recurrence modulo 2^32 and differ in what they keep: the low 31
    // bits when masked, the upper 16 bits otherwise. The reduced value also feeds the next step.
    // With seed 0 the first s is 2531011, so the masked form stores 2531011 and the shifted one
    // 38; the latter then goes on from 38 to store 162.
    Reference(uint32_t seed, bool masked) {
        uint64_t s = seed;
        for (uint32_t& w : V) {
            s = (s * 214013u + 2531011u) & 0xFFFFFFFFu;
            s = masked ? (s & 0x7FFFFFFFu) : (s >> 16);
            w = static_cast<uint32_t>(s);
        }
    }
    static uint32_t Mat0Pos(int t, uint32_t v) { return v ^ (v >> t); }
    // The Neg helpers take a negative t and shift left by its magnitude, so Mat0Neg(-16, v) is v ^
    // (v << 16).
    static uint32_t Mat0Neg(int t, uint32_t v) { return v ^ (v << -t); }
    static uint32_t Mat3Neg(int t, uint32_t v) { return v << -t; }
    static uint32_t Mat4Neg(int t, uint32_t b, uint32_t v) { return v ^ ((v << -t) & b); }
    uint32_t Next() {
        const uint32_t z0 = V[(i + 15) & 15];
        const uint32_t z1 = Mat0Neg(-16, V[i]) ^ Mat0Neg(-15, V[(i + 13) & 15]);
        const uint32_t z2 = Mat0Pos(11, V[(i + 9) & 15]);
        const uint32_t newV1 = z1 ^ z2;
        const uint32_t newV0 = Mat0Neg(-2, z0) ^ Mat0Neg(-18, z1) ^ Mat3Neg(-28, z2) ^ Mat4Neg(-5, 0xda442d24u, newV1);
        // The state is a ring: newV1 replaces the current word, the index steps back by one (0
        // becomes 15), and newV0 goes into that slot and is the output. That slot held the word
        // read as z0, so the reads must come before the writes.
        V[i] = newV1;
        i = (i + 15) & 15;
        V[i] = newV0;
        return newV0;
    }
};

// Takes at most eight arguments, the size of argv, and releases them after the call, so a counted
// value passed in is used up. The result belongs to the caller.
RValue Call(BuiltinScriptFn fn, std::initializer_list<RValue> args) {
    RValue argv[8]{};
    int32_t n = 0;
    for (const RValue& a : args) argv[n++] = a;
    RValue result = Undefined();
    fn(result, nullptr, nullptr, n, argv);
    for (int32_t k = 0; k < n; ++k) RValue_Free(&argv[k]);
    return result;
}

// How many outputs a call consumed: the output after it is compared with the
// outputs of a replay of the state it started from.
int DrawsOf(BuiltinScriptFn fn, std::initializer_list<RValue> args) {
    RandomState before;
    Random_GetState(&before);
    RValue r = Call(fn, args);
    RValue_Free(&r);
    const uint32_t after = Random_Next();
    // Skipping k outputs from the saved state and matching the next one means that the call used
    // k. If it used two, the output after it is the third, found at k = 2. Up to three draws can
    // be recognised; more give -1.
    for (int k = 0; k < 4; ++k) {
        Random_SetState(&before);
        for (int j = 0; j < k; ++j) Random_Next();
        if (Random_Next() == after) return k;
    }
    return -1;
}

int64_t g_FakeClock = 0;
int64_t FakeClock() { return g_FakeClock; }

}  // namespace random_test

class RandomGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override { Random_GetState(&saved_); }
    void TearDown() override {
        Random_SetState(&saved_);
        g_RandomSeedLocked = false;
        Timing_SetClockOverride(nullptr);
    }
    RandomState saved_;
};

TEST_F(RandomGeneratorTest, StartsAtTheShiftedSeedingOfZero) {
    random_test::Reference ref(0, false);
    EXPECT_EQ(random_test::kFirstDrawAtStart, ref.Next());
}

TEST_F(RandomGeneratorTest, MatchesTheReferenceForBothSeedings) {
    for (uint32_t seed : {0u, 1u, 12345u, 0x80000000u, 0xFFFFFFFFu}) {
        for (bool masked : {false, true}) {
            random_test::Reference ref(seed, masked);
            if (masked)
                Random_SeedMasked(seed);
            else
                Random_SeedShifted(seed);
            EXPECT_EQ(Random_GetSeed(), seed);
            for (int k = 0; k < 1000; ++k) ASSERT_EQ(Random_Next(), ref.Next()) << seed << " " << masked << " " << k;
        }
    }
}

TEST_F(RandomGeneratorTest, StateSnapshotIsLittleEndianAndReplays) {
    Random_SeedShifted(77);
    for (int k = 0; k < 5; ++k) Random_Next();
    RandomState s;
    Random_GetState(&s);
    // Five steps move the index back five words; the seed sits last.
    EXPECT_EQ(s.bytes[64], 11);
    EXPECT_EQ(s.bytes[65] | s.bytes[66] | s.bytes[67], 0);
    EXPECT_EQ(s.bytes[68], 77);
    uint32_t first[10];
    for (uint32_t& x : first) x = Random_Next();
    // Seeding differently in between makes sure that the replay comes from the snapshot and not
    // from state left over.
    Random_SeedMasked(5);
    Random_SetState(&s);
    EXPECT_EQ(Random_GetSeed(), 77u);
    for (uint32_t x : first) EXPECT_EQ(Random_Next(), x);

    // A hostile index is taken modulo 16 instead of reaching past the state.
    s.bytes[64] = 0xFF;
    s.bytes[67] = 0x7F;
    Random_SetState(&s);
    Random_GetState(&s);
    EXPECT_EQ(s.bytes[64], 15);
    EXPECT_EQ(s.bytes[67], 0);
}

TEST_F(RandomGeneratorTest, IntegerDrawsAtZeroAndTheExtremes) {
    EXPECT_EQ(Random_Integer(0), 0);
    EXPECT_EQ(Random_Integer64(0), 0);
    for (int k = 0; k < 200; ++k) {
        const int32_t a = Random_Integer(std::numeric_limits<int32_t>::min());
        EXPECT_GE(a, 0);
        const int64_t b = Random_Integer64(std::numeric_limits<int64_t>::min());
        EXPECT_LE(b, 0);
        // The bound is exclusive and the sign is kept, so -3 yields -2, -1 or 0.
        const int64_t c = Random_Integer64(-3);
        EXPECT_TRUE(c >= -2 && c <= 0) << c;
    }
    // Two draws: r2's top bit cleared above r1.
    Random_SeedShifted(9);
    random_test::Reference ref(9, false);
    const uint64_t r1 = ref.Next();
    const uint64_t r2 = ref.Next();
    // r1 supplies the low 32 bits and r2 the high ones. Clearing bit 63 keeps the value
    // non-negative before the remainder is taken.
    const uint64_t r = ((r2 << 32) & 0x7FFFFFFFFFFFFFFFull) | r1;
    EXPECT_EQ(Random_Integer64(1000000007), static_cast<int64_t>(r % 1000000007));
}

TEST_F(RandomGeneratorTest, BuiltinsConsumeTheirDraws) {
    using random_test::DrawsOf;
    Random_SeedShifted(3);
    EXPECT_EQ(DrawsOf(F_Random, {Num(5)}), 1);
    EXPECT_EQ(DrawsOf(F_RandomRange, {Num(1), Num(2)}), 1);
    // Two outputs are used even though 0 is the only possible answer, so the argument does not
    // shift the sequence that later calls see.
    EXPECT_EQ(DrawsOf(F_IRandom, {Num(0)}), 2);
    EXPECT_EQ(DrawsOf(F_IRandomRange, {Num(1), Num(9)}), 2);
    EXPECT_EQ(DrawsOf(F_Choose, {Num(1), Num(2)}), 1);
    EXPECT_EQ(DrawsOf(F_Choose, {}), 0);
    EXPECT_EQ(DrawsOf(F_RandomGetSeed, {}), 0);
}

TEST_F(RandomGeneratorTest, BuiltinRangesIncludingInt64Extremes) {
    using random_test::Call;
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    Random_SeedShifted(11);
    std::set<double> seen;
    for (int k = 0; k < 400; ++k) {
        EXPECT_EQ(Call(F_IRandom, {Num(0)}).val, 0.0);
        const double a = Call(F_IRandom, {Num(-3)}).val;
        EXPECT_TRUE(a >= -3 && a <= 0) << a;
        const double b = Call(F_IRandomRange, {Num(5), Num(2)}).val;
        EXPECT_TRUE(b >= 2 && b <= 5) << b;
        seen.insert(b);
        const double c = Call(F_Random, {Num(-10)}).val;
        EXPECT_TRUE(c > -10 && c <= 0) << c;
        EXPECT_EQ(Call(F_RandomRange, {Num(3), Num(3)}).val, 3.0);
        const double d = Call(F_RandomRange, {Num(4), Num(-2)}).val;
        EXPECT_TRUE(d >= -2 && d < 4) << d;
        EXPECT_GE(Call(F_IRandom, {Int64(kMax)}).val, 0.0);
        EXPECT_LE(Call(F_IRandom, {Int64(kMin)}).val, 0.0);
        const double e = Call(F_IRandomRange, {Int64(kMin), Int64(kMax)}).val;
        EXPECT_TRUE(e >= static_cast<double>(kMin) && e <= static_cast<double>(kMax));
        // Both kMax - 1 and kMax round to 2^63 as doubles, so this admits no smaller result.
        EXPECT_GE(Call(F_IRandomRange, {Int64(kMax - 1), Int64(kMax)}).val, static_cast<double>(kMax - 1));
    }
    EXPECT_EQ(seen, (std::set<double>{2, 3, 4, 5}));  // both ends are reached

    // Reals are truncated: irandom(2.9) is irandom(2).
    RandomState s;
    // Restoring the state gives both calls the same draws, so only the argument could make the
    // results differ.
    Random_GetState(&s);
    const double x = Call(F_IRandom, {Num(2.9)}).val;
    Random_SetState(&s);
    EXPECT_EQ(Call(F_IRandom, {Num(2)}).val, x);
}

TEST_F(RandomGeneratorTest, ChooseAnswersOneArgumentItself) {
    RValue arr{};
    RValue_NewArrayLiteral(&arr, nullptr, 0);
    std::set<int> kinds;
    for (int k = 0; k < 200; ++k) {
        // Call is not used because it would release arr along with the other arguments. arr serves
        // every round while each result is released, so F_Choose has to hand out a reference of
        // its own.
        RValue argv[3] = {Str("s"), Num(4), arr};
        RValue result = Undefined();
        F_Choose(result, nullptr, nullptr, 3, argv);
        kinds.insert(static_cast<int>(RValue_Kind(&result)));
        if (RValue_Kind(&result) == VALUE_ARRAY) {
            EXPECT_EQ(result.pRefArray, arr.pRefArray);
        }
        if (RValue_Kind(&result) == VALUE_NUMBER) {
            EXPECT_EQ(result.val, 4.0);
        }
        RValue_Free(&result);
        RValue_Free(&argv[0]);
    }
    EXPECT_EQ(kinds.size(), 3u);
    RValue none = random_test::Call(F_Choose, {});
    EXPECT_EQ(RValue_Kind(&none), VALUE_NUMBER);
    EXPECT_EQ(none.val, 0.0);
    RValue_Free(&arr);
}

TEST_F(RandomGeneratorTest, SetSeedReadsUnsignedAndPicksTheSeedingByCount) {
    using random_test::Call;
    Call(F_RandomSetSeed, {Num(-1)});
    EXPECT_EQ(Call(F_RandomGetSeed, {}).val, 4294967295.0);
    random_test::Reference shifted(4294967295u, false);
    EXPECT_EQ(Random_Next(), shifted.Next());

    // The second argument selects the masked seeding by being there, even with the value 0.
    Call(F_RandomSetSeed, {Num(42), Num(0)});
    random_test::Reference masked(42, true);
    EXPECT_EQ(Random_Next(), masked.Next());
    EXPECT_EQ(Random_GetSeed(), 42u);
}

TEST_F(RandomGeneratorTest, RandomizeSeedsFromTheClock) {
    random_test::g_FakeClock = 0x123456789ABCll;
    Timing_SetClockOverride(random_test::FakeClock);
    const uint64_t t = static_cast<uint64_t>(random_test::g_FakeClock) + static_cast<uint64_t>(Timing_GetOriginReading());
    // Folds the 64-bit time into 32 bits. If the origin reading were 0, t would be 0x123456789ABC:
    // the sum gives 0x5678ACF0, the XOR with 0x5678 gives 0x5678FA88, and the XOR with 0x9ABC0000
    // gives 0xCCC4FA88.
    const uint32_t expected = static_cast<uint32_t>((t >> 32) + t) ^ static_cast<uint32_t>((t >> 16) & 0xFFFF) ^
                              static_cast<uint32_t>(t << 16);
    RValue seed = random_test::Call(F_Randomize, {});
    EXPECT_EQ(seed.val, static_cast<double>(expected));
    EXPECT_EQ(random_test::Call(F_RandomGetSeed, {}).val, seed.val);
    random_test::Reference masked(expected, true);
    EXPECT_EQ(Random_Next(), masked.Next());
}

TEST_F(RandomGeneratorTest, LockedSeedRefusesReseeding) {
    Random_SeedShifted(8);
    g_RandomSeedLocked = true;
    Errors errors;
    random_test::Call(F_RandomSetSeed, {Num(99)});
    random_test::Call(F_Randomize, {});
    // Each of the two calls raises one error, and the seed stays at 8.
    EXPECT_EQ(errors.Count(), 2);
    EXPECT_EQ(errors.Last().find("The random number seed is set to be read-only") != std::string::npos, true)
        << errors.Last();
    EXPECT_EQ(Random_GetSeed(), 8u);

    // With errors suppressed the reseeding goes ahead.
    g_ErrorsSuppressed = 1;
    random_test::Call(F_RandomSetSeed, {Num(99)});
    g_ErrorsSuppressed = 0;
    // TearDown does not reset the suppression flags, so both are cleared here to keep them from
    // reaching later tests.
    g_ErrorNotedWhileSuppressed = 0;
    EXPECT_EQ(Random_GetSeed(), 99u);
}
