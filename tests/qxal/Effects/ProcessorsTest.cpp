// The effect processors sample by sample against values worked out here:
// parameter tables, the glide and ramp, the oscillator and follower, the
// bitcrusher, delay, tremolo, compressor and equaliser container.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "qxal/Audio_Effect.h"
#include "qxal/Audio_Effects.h"

namespace {

// Drives the processors directly, without a mixer: a test fills an interleaved float block,
// processes it in place and compares it with a model written out beside it or with a twin effect.
// An effect takes its starting values as an array in parameter-index order, with bypass at index
// 0. Filters, delay lines, ramps and envelopes carry over from one Process call to the next, so
// block lengths and the order of calls are part of what is checked. A twin matches only if it has
// been through the same blocks as its counterpart.
constexpr AudioDeviceFormat kStereo48{48000, 2};
const double kMax = std::numeric_limits<double>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Samples are interleaved: channel c of frame n sits at n * channels + c, so in stereo frame 3,
// channel 1 is element 7.
std::vector<float> Block(uint32_t channels, uint32_t frames, float (*f)(uint32_t channel, uint32_t frame)) {
    std::vector<float> out(size_t(channels) * frames);
    for (uint32_t n = 0; n < frames; ++n)
        for (uint32_t c = 0; c < channels; ++c) out[size_t(n) * channels + c] = f(c, n);
    return out;
}

// A repeatable sine, not random, bounded by 0.8. The 1.3 phase shift per channel makes the
// channels differ, so mixing them up would show.
float Noise(uint32_t c, uint32_t n) { return float(std::sin(0.37 * n + 1.3 * c) * 0.8); }

// The expected values are compared exactly. Whole-number parameters drop their fraction (7.9 gives
// 7), NaN becomes 0 and infinity becomes the largest double where the row sets no lower limit. An
// index past the table, or a type without one, returns the value as given.
TEST(EffectParamsTest, TablesClampTruncateAndKeepUnknownIndexes) {
    struct Case {
        int32_t type;
        uint32_t index;
        double value, expected;
    } cases[] = {
        {AUDIO_EFFECT_BITCRUSHER, 2, 0.5, 1.0},      {AUDIO_EFFECT_BITCRUSHER, 2, 7.9, 7.0},
        {AUDIO_EFFECT_BITCRUSHER, 3, 99.0, 16.0},    {AUDIO_EFFECT_BITCRUSHER, 1, kNaN, 0.0},
        {AUDIO_EFFECT_BITCRUSHER, 1, INFINITY, kMax}, {AUDIO_EFFECT_DELAY, 1, 9.0, 5.0},
        {AUDIO_EFFECT_DELAY, 2, -1.0, 0.0},           {AUDIO_EFFECT_HPF2, 1, 5.0, 10.0},
        {AUDIO_EFFECT_LPF2, 1, 30000.0, 21600.0},     {AUDIO_EFFECT_LPF2, 2, 0.2, 1.0},
        {AUDIO_EFFECT_TREMOLO, 4, 3.7, 3.0},          {AUDIO_EFFECT_TREMOLO, 1, 25.0, 20.0},
        {AUDIO_EFFECT_PEAKEQ, 3, 0.0, 1e-06},         {AUDIO_EFFECT_COMPRESSOR, 2, 0.0, 0.001},
        {AUDIO_EFFECT_COMPRESSOR, 4, 1.0, 0.1},       {AUDIO_EFFECT_COMPRESSOR, 3, 0.5, 1.0},
        {AUDIO_EFFECT_REVERB1, 0, 0.3, 0.3}, {AUDIO_EFFECT_DELAY, 0, 4.0, 1.0},          {AUDIO_EFFECT_REVERB1, 9, 0.3, 0.3},
        {AUDIO_EFFECT_EQ, 1, 7.0, 7.0},               {12, 0, 5.0, 5.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioEffect_ClampParam(c.type, c.index, c.value), c.expected)
            << c.type << "/" << c.index << " " << c.value;

    // Row counts in order of type number; the count includes the bypass row.
    const uint32_t counts[12] = {5, 4, 2, 3, 3, 4, 5, 4, 4, 4, 1, 7};
    for (int32_t type = 0; type < 12; ++type) {
        uint32_t count = 0;
        const AudioEffectParamInfo* rows = AudioEffect_ParamTable(type, &count);
        // This has to be an ASSERT: the loop below reads that many rows, so a wrong count must end
        // the test first.
        ASSERT_EQ(count, counts[type]) << type;
        EXPECT_STREQ(rows[0].name, "bypass");
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_LE(rows[i].minimum, rows[i].defaultValue) << type << "/" << i;
            EXPECT_GE(rows[i].maximum, rows[i].defaultValue) << type << "/" << i;
        }
    }
    // Starts at 9 so that the zero afterwards shows the call wrote the count for an unknown type
    // instead of leaving it alone.
    uint32_t count = 9;
    EXPECT_EQ(AudioEffect_ParamTable(12, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

// Every type: bypass 0.3 is on; an index beyond the table changes nothing
// (two twins, one given the stray index, process alike).
TEST(EffectParamsTest, BypassFractionsAndStrayIndexesForEveryType) {
    for (int32_t type = 0; type < 12; ++type) {
        uint32_t count = 0;
        const AudioEffectParamInfo* rows = AudioEffect_ParamTable(type, &count);
        std::vector<double> values(count);
        for (uint32_t i = 0; i < count; ++i) values[i] = rows[i].defaultValue;
        std::shared_ptr<AudioEffect> a = AudioEffect_Create(type, values.data(), kStereo48);
        std::shared_ptr<AudioEffect> b = AudioEffect_Create(type, values.data(), kStereo48);
        ASSERT_TRUE(a && b) << type;
        // The table's indexes run from 0 to count - 1, so count itself is the first stray one.
        b->SetParam(count, 0.9);
        b->SetParam(count + 7, -3.0);
        // Both blocks must be filled before either call, since Process overwrites its input.
        std::vector<float> x = Block(2, 2000, Noise), y = x;
        a->Process(x.data(), 2, 2000);
        b->Process(y.data(), 2, 2000);
        EXPECT_EQ(x, y) << type;

        // Clamping keeps the fraction of a bypass value, so the flag has to treat 0.3 as on and
        // not truncate it to 0.
        a->SetParam(0, 0.3);
        EXPECT_TRUE(a->Bypassed()) << type;
        a->SetParam(0, 0.0);
        EXPECT_FALSE(a->Bypassed()) << type;
    }
}

TEST(EffectBlocksTest, RampSmootherFollowerAndOscillator) {
    RampedValue ramp(0.2f);
    ramp.Set(1.0f);
    // The ramp takes 720 calls, so 719 leave it one step of about 0.0011 below the target. The
    // 0.0005 limit is under half a step and therefore catches a ramp that ends one call early.
    for (int i = 0; i < 719; ++i) ramp.Next();
    EXPECT_GT(std::fabs(ramp.Current() - 1.0f), 0.0005f);  // one step (0.8 / 720) short
    EXPECT_NEAR(ramp.Next(), 1.0f, 1e-5f);
    EXPECT_EQ(ramp.Remaining(), 0);
    EXPECT_EQ(ramp.Next(), 1.0f);  // then exactly the target

    EXPECT_NEAR(SmoothedValue::kCoefficient, 0.974160, 1e-6);
    SmoothedValue glide(0.0);
    glide.SetTarget(1.0);
    // Each call keeps the fraction kCoefficient of the remaining distance: from 0 towards 1 the
    // first result is about 0.0258 and the second about 0.0510.
    EXPECT_NEAR(glide.Next(), 1.0 - SmoothedValue::kCoefficient, 1e-15);
    EXPECT_NEAR(glide.Next(), 1.0 - SmoothedValue::kCoefficient * SmoothedValue::kCoefficient, 1e-15);

    EnvelopeFollower follower(48000.0, 0.05, 0.25);
    const double attack = std::exp(-1.0 / (48000.0 * 0.05)), release = std::exp(-1.0 / (48000.0 * 0.25));
    EXPECT_DOUBLE_EQ(follower.AttackCoefficient(), attack);
    EXPECT_DOUBLE_EQ(follower.ReleaseCoefficient(), release);
    // The first argument is the held value and the second the level it moves towards. A
    // coefficient near 1 means slow movement: with attack at about 0.99958, going from 2 towards
    // 10 gives about 2.0033.
    EXPECT_DOUBLE_EQ(follower.Next(2.0, 10.0), 10.0 + (2.0 - 10.0) * attack);  // rising: attack
    EXPECT_DOUBLE_EQ(follower.Next(10.0, 2.0), 2.0 + (10.0 - 2.0) * release);  // falling: release
    follower.SetAttack(0.01);
    EXPECT_DOUBLE_EQ(follower.AttackCoefficient(), std::exp(-1.0 / (48000.0 * 0.01)));

    // Shapes at set phases: table points and a point half-way between two.
    const double pi = 3.14159265358979323846;
    // Reference curves over one cycle, all within 0 to 1: falling saw, rising saw, a sine that
    // starts at its minimum, a square that is low first, and a triangle.
    auto shape = [&](int32_t s, double x) {
        switch (s) {
            case 0: return 1.0 - x;
            case 1: return x;
            case 2: return (std::sin(2 * pi * x - pi / 2) + 1) / 2;
            case 3: return x < 0.5 ? 0.0 : 1.0;
            default: return x < 0.5 ? 2 * x : 2 - 2 * x;
        }
    };
    for (int32_t s = 0; s < 5; ++s)
        for (int32_t i : {0, 37, 255, 256, 400, 511}) {
            // A new oscillator for each point, so no phase or offset is left from the previous
            // one. Next returns the value at the phase just set and advances afterwards.
            Lfo lfo;
            lfo.SetShape(s);
            lfo.SetPhase(i / 512.0, false);
            EXPECT_NEAR(lfo.Next(), shape(s, i / 512.0), 1e-12) << s << " " << i;
            lfo.SetPhase((i + 0.5) / 512.0, false);
            // Between table points the value is the mean of its neighbours, and point 511 is
            // paired with point 0. The rising saw therefore gives about 0.499 there, and the
            // square gives 0.5 half-way between points 255 and 256.
            const double between = (shape(s, i / 512.0) + shape(s, ((i + 1) % 512) / 512.0)) / 2;
            EXPECT_NEAR(lfo.Next(), between, 1e-12) << s << " " << i;
        }
    Lfo lfo;
    // A shape number past the last one is held at 4, the triangle.
    lfo.SetShape(9);
    EXPECT_EQ(lfo.Shape(), 4);
    // A rate of only 100 makes the step large: 20 / 100 = 0.2 of a cycle per call, so a single
    // call is enough to reach the wrap.
    lfo.SetRate(100);
    lfo.SetFrequency(50.0);  // held at 20 Hz
    EXPECT_DOUBLE_EQ(lfo.Increment(), 0.2);
    // Negative phases wrap upwards into 0 to 1: -2.9 + 3 = 0.1.
    lfo.SetPhase(-2.9, false);
    EXPECT_NEAR(lfo.Phase(), 0.1, 1e-12);
    lfo.SetPhase(0.9, false);
    lfo.Next();
    EXPECT_NEAR(lfo.Phase(), 0.1, 1e-12);  // 0.9 + 0.2 wraps
    lfo.SetOffset(0.5);
    EXPECT_NEAR(lfo.Phase(), 0.6, 1e-12);
    // A new offset replaces the old one and does not add to it: 0.1 + 0.25 = 0.35, where adding up
    // would give 0.85.
    lfo.SetOffset(0.25);
    EXPECT_NEAR(lfo.Phase(), 0.35, 1e-12);
}

TEST(EffectProcessorsTest, BitcrusherHoldsAndQuantises) {
    const float inputs[] = {0.3f, 0.6f, -0.3f, -0.2f, -0.8f, 1.5f, -2.0f, 0.45f};
    // Resolution 2: positive values to whole steps, negative ones to halves.
    auto crush = [](double x) {
        // Clamping comes before rounding, so 1.5 gives 1 and -2 gives -1. Halves round away from
        // zero. By sign, 0.3 gives 0 while -0.3 becomes -0.6, rounds to -1 and ends as -0.5.
        x = x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x);
        const double s = x > 0.0 ? 1.0 : 2.0;
        return std::round(x * s) / s;
    };
    for (int32_t factor : {1, 20}) {
        const double values[5] = {0.0, 1.0, double(factor), 2.0, 1.0};
        BitcrusherEffect effect(values);
        const uint32_t frames = 8 * 25;
        std::vector<float> block(size_t(frames) * 2);
        for (uint32_t n = 0; n < frames; ++n) {
            // Each input lasts 25 frames, which is not a multiple of the hold of 20, so holds
            // straddle changes of input. The second channel is the negative of the first and puts
            // every level through both signs.
            block[2 * n] = inputs[(n / 25) % 8] * (1.0f + 0.001f * float(n % 25));
            block[2 * n + 1] = -block[2 * n];
        }
        const std::vector<float> in = block;
        effect.Process(block.data(), 2, frames);
        for (uint32_t n = 0; n < frames; ++n) {
            // The frame whose input is being held. With factor 20, frame 30 repeats frame 20 and
            // gives 0 from 0.3, although its own input of 0.6 would give 1.
            const uint32_t from = n - n % uint32_t(factor);
            for (uint32_t c = 0; c < 2; ++c)
                ASSERT_NEAR(block[2 * n + c], crush(in[2 * from + c]), 1e-6) << factor << " frame " << n << " ch " << c;
        }
    }
}

TEST(EffectProcessorsTest, DelayIsOneFrameLateAtTimeZeroAndRampsItsTime) {
    const double values[4] = {0.0, 0.0, 0.0, 1.0};  // time 0, no feedback, all wet
    DelayEffect delay(values, kStereo48);
    // The longest time the table allows, five seconds, plus one frame.
    EXPECT_EQ(delay.LineLength(), 1 + 5 * 48000);
    std::vector<float> block = Block(2, 300, Noise);
    const std::vector<float> in = block;
    delay.Process(block.data(), 2, 300);
    // The line is read before the current frame is written, so time 0 still delays by one frame,
    // and frame 0 returns the silence the line starts with.
    for (uint32_t n = 0; n < 300; ++n)
        for (uint32_t c = 0; c < 2; ++c) ASSERT_EQ(block[2 * n + c], n == 0 ? 0.0f : in[2 * (n - 1) + c]) << n;

    // Feedback: a lone impulse comes back every period, scaled each time.
    const double echo[4] = {0.0, 0.001, 0.5, 1.0};  // 48 frames
    // The mix is all wet, so the impulse itself is missing at frame 0. Its first echo is unscaled,
    // and feedback halves each later one.
    DelayEffect looped(echo, {48000, 1});
    std::vector<float> mono(200, 0.0f);
    mono[0] = 1.0f;
    looped.Process(mono.data(), 1, 200);
    for (uint32_t n = 0; n < 200; ++n) {
        // Written one frame after it is read: the period is 49 frames.
        const float expected = n == 49 ? 1.0f : (n == 98 ? 0.5f : (n == 147 ? 0.25f : (n == 196 ? 0.125f : 0.0f)));
        ASSERT_NEAR(mono[n], expected, 1e-5) << n;
    }

    const double defaults[4] = {0.0, 0.2, 0.5, 0.35};
    DelayEffect ramped(defaults, kStereo48);
    ramped.SetParam(1, 1.0);
    std::vector<float> silent(2 * 719, 0.0f);
    // The time moves once per frame, not once per sample: 719 stereo frames still leave one of the
    // 720 steps, about 0.0011 s, to go.
    ramped.Process(silent.data(), 2, 719);
    EXPECT_GT(1.0f - ramped.TimeNow(), 0.001f);
    ramped.Process(silent.data(), 2, 1);
    EXPECT_NEAR(ramped.TimeNow(), 1.0f, 1e-5f);
}

TEST(EffectProcessorsTest, TremoloSquareAlternatesAndOffsetPutsPairsInAntiphase) {
    // Five cycles a second at full intensity, with an offset of half a cycle and shape 3, the
    // square. The offset applies to odd channels, which are silent while the even ones sound.
    const double values[5] = {0.0, 5.0, 1.0, 0.5, 3.0};
    TremoloEffect tremolo(values, {48000, 4});
    const uint32_t frames = 48000;
    std::vector<float> block(size_t(frames) * 4, 1.0f);
    tremolo.Process(block.data(), 4, frames);
    uint32_t checked = 0;
    for (uint32_t n = 0; n < frames; ++n) {
        const double phase = std::fmod(n * 5.0 / 48000.0, 1.0);
        // Leaves out 0.01 of a cycle on either side of both edges, 4 percent of the frames in
        // total.
        if (std::fabs(phase - 0.5) < 0.01 || phase < 0.01 || phase > 0.99) continue;  // edges interpolate
        const float even = phase < 0.5 ? 0.0f : 1.0f;
        ASSERT_EQ(block[4 * n + 0], even) << n;
        ASSERT_EQ(block[4 * n + 1], 1.0f - even) << n;
        ASSERT_EQ(block[4 * n + 2], even) << n;
        ASSERT_EQ(block[4 * n + 3], 1.0f - even) << n;
        ++checked;
    }
    // Makes sure the skip above has not emptied the test; about 96 percent of the frames should be
    // compared.
    EXPECT_GT(checked, frames * 9 / 10);

    // Intensity 0.25 leaves three quarters of the signal in the silent half.
    const double light[5] = {0.0, 5.0, 0.25, 0.0, 3.0};
    TremoloEffect partial(light, {48000, 1});
    std::vector<float> mono(100, 0.8f);
    partial.Process(mono.data(), 1, 100);
    // Frame 50 is at phase 0.0052, in the low half of the square, so the gain is 1 - 0.25 and 0.8
    // becomes 0.6.
    EXPECT_NEAR(mono[50], 0.6f, 1e-6f);
}

TEST(EffectProcessorsTest, CompressorLeavesQuietPeaksAndSettlesOnLoudOnes) {
    // The threshold of 1.0 (index 2) lies above the steady 0.5, so the gain must stay at 1.
    const double soft[7] = {0.0, 1.0, 1.0, 4.0, 0.05, 0.25, 1.0};
    CompressorEffect untouched(soft, kStereo48);
    std::vector<float> block(2 * 4800, 0.5f);
    untouched.Process(block.data(), 2, 4800);
    for (float v : block) ASSERT_NEAR(v, 0.5f, 1e-6f);

    const double hard[7] = {0.0, 1.0, 0.125, 4.0, 0.05, 0.25, 1.0};
    CompressorEffect compressor(hard, kStereo48);
    std::vector<float> loud(2 * 96000);
    // The sign flips every frame while the magnitude stays at 1.0, so a detector that followed the
    // signed value would not settle. The two seconds are 40 attack times, which leaves nothing
    // measurable of the start.
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 2) % 2 ? -1.0f : 1.0f;  // steady peak 1.0
    compressor.Process(loud.data(), 2, 96000);
    const double over = -20.0 * std::log10(0.125);  // 18.06 dB
    EXPECT_NEAR(compressor.Envelope(), over, 1e-6);
    // At ratio 4 a quarter of the excess remains: 18.06 / 4 - 18.06 = -13.55 dB, a gain of about
    // 0.21.
    EXPECT_NEAR(std::fabs(loud.back()), std::pow(10.0, (over / 4.0 - over) / 20.0), 1e-5);
    EXPECT_NEAR(std::pow(10.0, (over / 4.0 - over) / 20.0), std::pow(10.0, -13.55 / 20.0), 1e-3);

    // Bypassed, the samples pass but the envelope still follows.
    CompressorEffect bypassed(hard, kStereo48);
    bypassed.SetParam(0, 1.0);
    std::vector<float> again(2 * 96000, 1.0f);
    bypassed.Process(again.data(), 2, 96000);
    EXPECT_EQ(again.back(), 1.0f);
    EXPECT_NEAR(bypassed.Envelope(), over, 1e-6);
}

TEST(EffectProcessorsTest, EqualiserRunsLiveBandsInOrderAndBypassGivesTheDryBlock) {
    const double lowValues[3] = {0.0, 800.0, 1.5};
    const double peakValues[4] = {0.0, 3000.0, 2.0, 0.2};
    auto low = std::make_shared<LPF2Effect>(lowValues, kStereo48);
    auto peak = std::make_shared<PeakEQEffect>(peakValues, kStereo48);
    // Filters keep state, so the reference needs instances of its own; sharing the bands would
    // advance them twice per block.
    LPF2Effect lowAlone(lowValues, kStereo48);
    PeakEQEffect peakAlone(peakValues, kStereo48);

    const double none[1] = {0.0};
    auto eq = std::make_shared<EQEffect>(none);
    eq->SetSlot(0, low);
    eq->SetSlot(5, peak);
    eq->SetSlot(8, low);  // no such slot
    eq->SetSlot(1, eq);   // not itself
    EXPECT_EQ(eq->Slot(1), nullptr);

    std::vector<float> block = Block(2, 1000, Noise), expected = block;
    eq->Process(block.data(), 2, 1000);
    lowAlone.Process(expected.data(), 2, 1000);
    peakAlone.Process(expected.data(), 2, 1000);
    // Exact equality: slot 0 must run before slot 5, each band once, with no trace of the rejected
    // slots.
    EXPECT_EQ(block, expected);

    // Bypassed: the dry block comes back, the bands keep running.
    eq->SetParam(0, 1.0);
    std::vector<float> dry = Block(2, 1000, Noise);
    block = dry;
    eq->Process(block.data(), 2, 1000);
    EXPECT_EQ(block, dry);
    eq->SetParam(0, 0.0);
    block = dry;
    expected = dry;
    // This pass only advances the state of the twins. Its output is thrown away when expected is
    // reset to the dry block, and the second pass is the one compared.
    lowAlone.Process(expected.data(), 2, 1000);  // twins catch up on the bypassed block
    peakAlone.Process(expected.data(), 2, 1000);
    expected = dry;
    lowAlone.Process(expected.data(), 2, 1000);
    peakAlone.Process(expected.data(), 2, 1000);
    eq->Process(block.data(), 2, 1000);
    EXPECT_EQ(block, expected);

    // A band that is gone is skipped; two equalisers in each other do not recurse.
    peak.reset();
    // The test held the last owning pointer, so an empty slot shows that the equaliser does not
    // keep its bands alive. Whoever fills a slot must hold on to the effect.
    EXPECT_EQ(eq->Slot(5), nullptr);
    auto other = std::make_shared<EQEffect>(none);
    other->SetSlot(0, eq);
    eq->SetSlot(2, other);
    block = dry;
    expected = dry;
    // Only the low-pass is expected. The inner equaliser reaches the outer one again, and that
    // second entry must leave the block unchanged and not filter it twice.
    lowAlone.Process(expected.data(), 2, 1000);
    eq->Process(block.data(), 2, 1000);
    EXPECT_EQ(block, expected);
}

// A non-finite sample must not leave a filter, delay, reverb or compressor
// producing non-finite output for ever.
TEST(EffectProcessorsTest, NonFiniteInputDoesNotStick) {
    const double lpf[3] = {0.0, 1000.0, 2.0};
    const double delay[4] = {0.0, 0.01, 0.9, 0.5};
    const double reverb[4] = {0.0, 0.9, 0.2, 0.5};
    const double compressor[7] = {0.0, 1.0, 0.125, 4.0, 0.05, 0.25, 1.0};
    std::shared_ptr<AudioEffect> effects[] = {
        AudioEffect_Create(AUDIO_EFFECT_LPF2, lpf, kStereo48),
        AudioEffect_Create(AUDIO_EFFECT_DELAY, delay, kStereo48),
        AudioEffect_Create(AUDIO_EFFECT_REVERB1, reverb, kStereo48),
        AudioEffect_Create(AUDIO_EFFECT_COMPRESSOR, compressor, kStereo48),
    };
    for (const std::shared_ptr<AudioEffect>& effect : effects) {
        // The same effect takes all three bad values in turn, so it has to recover from each
        // before the next arrives.
        for (float bad : {INFINITY, -INFINITY, NAN}) {
            std::vector<float> block = Block(2, 256, Noise);
            // Element 20 is frame 10 of the left channel. The delay of 0.01 s returns it 481
            // frames later, at frame 235 of the next block, which is why that block is the one
            // checked and is much longer.
            block[20] = bad;
            effect->Process(block.data(), 2, 256);
            std::vector<float> next = Block(2, 4096, Noise);
            effect->Process(next.data(), 2, 4096);
            for (size_t i = 0; i < next.size(); ++i) ASSERT_TRUE(std::isfinite(next[i])) << effect->Id() << " " << i;
        }
    }
}

// A block with more channels than the lines were built for (a device reopened
// before the graph heard of it) runs only the built channels.
TEST(EffectProcessorsTest, WiderBlocksThanBuiltRunOnlyTheBuiltChannels) {
    const double delay[4] = {0.0, 0.0, 0.0, 1.0};
    const double reverb[4] = {0.0, 0.7, 0.1, 1.0};
    std::shared_ptr<AudioEffect> effects[] = {AudioEffect_Create(AUDIO_EFFECT_DELAY, delay, kStereo48),
                                              AudioEffect_Create(AUDIO_EFFECT_REVERB1, reverb, kStereo48)};
    for (const std::shared_ptr<AudioEffect>& effect : effects) {
        std::vector<float> block = Block(6, 500, Noise);
        const std::vector<float> in = block;
        effect->Process(block.data(), 6, 500);
        bool changed = false;
        for (uint32_t n = 0; n < 500; ++n) {
            // Frames are still six samples apart, and channels 2 to 5 must come back bit for bit.
            for (uint32_t c = 2; c < 6; ++c) ASSERT_EQ(block[6 * n + c], in[6 * n + c]) << n << " " << c;
            changed = changed || block[6 * n] != in[6 * n];
        }
        // Without this, an effect that refused the whole block would pass as well.
        EXPECT_TRUE(changed);
    }
}

}  // namespace
