// The biquads against their transfer functions and the reverb against a plain
// comb and all-pass model, both worked out here in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "qxal/Audio_Effect.h"
#include "qxal/Audio_Effects.h"

namespace {

const double kPi = 3.14159265358979323846;
// 2 pi rounded to single precision, about 1.75e-7 above the double. Response takes a filter's w0
// from it, while the probe's phase uses the double kPi.
const double kTwoPiSingle = double(float(2.0 * kPi));

// The numbers follow the order of the effect's parameters 1 to 3; Make puts 0.0, bypass off, in
// slot 0 before them.
struct Filter {
    int32_t type;
    double freq, q, gain;
};

// H(e^jw) of the cookbook filter (its own, unnormalised coefficients).
std::complex<double> Response(const Filter& f, int32_t rate, double probe) {
    const double w0 = kTwoPiSingle * f.freq / rate, c = std::cos(w0), s = std::sin(w0);
    // gain is a linear amplitude and A its square root, so at its centre the peak filter reaches
    // (alpha * A) / (alpha / A) = A * A = gain. With gain 4, A is 2.
    const double alpha = s / (2 * f.q), A = std::sqrt(f.gain), sq = 2 * std::sqrt(A) * alpha;
    double b[3], a[3];
    switch (f.type) {
        case AUDIO_EFFECT_LPF2:
            b[0] = (1 - c) / 2, b[1] = 1 - c, b[2] = (1 - c) / 2, a[0] = 1 + alpha, a[1] = -2 * c, a[2] = 1 - alpha;
            break;
        case AUDIO_EFFECT_HPF2:
            b[0] = (1 + c) / 2, b[1] = -1 - c, b[2] = (1 + c) / 2, a[0] = 1 + alpha, a[1] = -2 * c, a[2] = 1 - alpha;
            break;
        case AUDIO_EFFECT_PEAKEQ:
            b[0] = 1 + alpha * A, b[1] = -2 * c, b[2] = 1 - alpha * A;
            a[0] = 1 + alpha / A, a[1] = -2 * c, a[2] = 1 - alpha / A;
            break;
        case AUDIO_EFFECT_LOSHELF:
            b[0] = A * (A + 1 - (A - 1) * c + sq), b[1] = 2 * A * (A - 1 - (A + 1) * c), b[2] = A * (A + 1 - (A - 1) * c - sq);
            a[0] = A + 1 + (A - 1) * c + sq, a[1] = -2 * (A - 1 + (A + 1) * c), a[2] = A + 1 + (A - 1) * c - sq;
            break;
        default:
            b[0] = A * (A + 1 + (A - 1) * c + sq), b[1] = -2 * A * (A - 1 + (A + 1) * c), b[2] = A * (A + 1 + (A - 1) * c - sq);
            a[0] = A + 1 - (A - 1) * c + sq, a[1] = 2 * (A - 1 - (A + 1) * c), a[2] = A + 1 - (A - 1) * c - sq;
            break;
    }
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * probe / rate), z2 = z1 * z1;
    return (b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2);
}

std::shared_ptr<AudioEffect> Make(const Filter& f, AudioDeviceFormat format) {
    const double values[4] = {0.0, f.freq, f.q, f.gain};
    return AudioEffect_Create(f.type, values, format);
}

TEST(BiquadTest, SinesAtSteadyStateFollowTheTransferFunction) {
    const int32_t types[] = {AUDIO_EFFECT_LPF2, AUDIO_EFFECT_HPF2, AUDIO_EFFECT_PEAKEQ, AUDIO_EFFECT_LOSHELF,
                             AUDIO_EFFECT_HISHELF};
    for (int32_t rate : {44100, 48000})
        for (int32_t type : types)
            for (double freq : {100.0, 1000.0, 9000.0})
                for (double q : {1.0, 4.0})
                    for (double gain : {0.25, 4.0}) {
                        const bool hasGain = type == AUDIO_EFFECT_PEAKEQ || type == AUDIO_EFFECT_LOSHELF ||
                                             type == AUDIO_EFFECT_HISHELF;
                        // The gain loop would repeat the same low-pass and high-pass cases, so
                        // these run for its first value alone.
                        if (!hasGain && gain != 0.25) continue;
                        const Filter f{type, freq, q, gain};
                        // The cap keeps the upper probe under the Nyquist limit. At 44100 Hz it is
                        // 19845, so the 9000 Hz filters are still probed at 18000.
                        for (double probe : {freq * 0.5, freq, std::min(freq * 2.0, 0.45 * rate)}) {
                            std::shared_ptr<AudioEffect> effect = Make(f, {uint32_t(rate), 2});
                            const uint32_t frames = 40000;  // the slowest transient (tau ~1200 frames) is gone
                            const double w = 2 * kPi * probe / rate;
                            std::vector<float> block(2 * frames);
                            for (uint32_t n = 0; n < frames; ++n) block[2 * n] = block[2 * n + 1] = float(std::sin(w * n));
                            effect->Process(block.data(), 2, frames);
                            const std::complex<double> h = Response(f, rate, probe);
                            // Relative for responses above 1 and absolute below: a response of 4
                            // allows 8e-4, one of 0.01 still allows 2e-4.
                            const double tolerance = 2e-4 * std::max(1.0, std::abs(h));
                            for (uint32_t n = frames - 300; n < frames; ++n) {
                                // The phase of h is part of the comparison, so the 300 frames need
                                // not cover a whole period; 50 Hz at 48000 takes 960.
                                const double expected = std::abs(h) * std::sin(w * n + std::arg(h));
                                ASSERT_NEAR(block[2 * n], expected, tolerance)
                                    << "type " << type << " rate " << rate << " f " << freq << " q " << q << " g "
                                    << gain << " probe " << probe << " n " << n;
                                // Both channels get the same input, so exact equality shows that
                                // neither disturbs the other's memories.
                                ASSERT_EQ(block[2 * n + 1], block[2 * n]);
                            }
                        }
                    }
}

TEST(BiquadTest, DcGainTransparentPeakDefaultCutAndNyquistClamp) {
    const double lpf[3] = {0.0, 500.0, 1.5};
    LPF2Effect low(lpf, {48000, 2});
    const BiquadEffect::Coefficients k = low.Current();
    // At DC z is 1, so the gain is (b0 + b1 + b2) / (1 + a1 + a2), and equal sums mean a gain of
    // 1. The coefficients are normalised, hence the 1.0 in place of a0.
    EXPECT_NEAR(k.b0 + k.b1 + k.b2, 1.0 + k.a1 + k.a2, 1e-15);
    std::vector<float> dc(2 * 20000, 0.7f);
    low.Process(dc.data(), 2, 20000);
    EXPECT_NEAR(dc.back(), 0.7f, 1e-4f);  // float memories: DC error amplified ~1/(b0+b1+b2)

    const double flat[4] = {0.0, 1500.0, 3.0, 1.0};
    PeakEQEffect unity(flat, {48000, 2});
    const BiquadEffect::Coefficients u = unity.Current();
    // With gain 1, A is 1 and the peak filter's numerator equals its denominator, so the signal
    // passes unchanged.
    EXPECT_DOUBLE_EQ(u.b0, 1.0);
    EXPECT_DOUBLE_EQ(u.b1, u.a1);
    EXPECT_DOUBLE_EQ(u.b2, u.a2);

    uint32_t count = 0;
    const AudioEffectParamInfo* rows = AudioEffect_ParamTable(AUDIO_EFFECT_PEAKEQ, &count);
    const double defaults[4] = {rows[0].defaultValue, rows[1].defaultValue, rows[2].defaultValue, rows[3].defaultValue};
    const Filter peak{AUDIO_EFFECT_PEAKEQ, defaults[1], defaults[2], defaults[3]};
    // An amplitude of 0.01 is -40 dB, and at the filter's centre the response is the gain itself.
    EXPECT_NEAR(20 * std::log10(std::abs(Response(peak, 48000, 1500.0))), -40.0, 1e-9);

    const double high[3] = {0.0, 30000.0, 1.0};
    HPF2Effect clamped(high, {48000, 2});
    // The ceiling is 0.45 times the rate, here 0.45 * 48000 = 21600. The floor is 10 Hz, which the
    // 3.0 below runs into.
    EXPECT_EQ(clamped.Frequency(), 21600.0);
    clamped.SetParam(1, 25000.0);
    EXPECT_EQ(clamped.Frequency(), 21600.0);
    clamped.SetParam(1, 3.0);
    EXPECT_EQ(clamped.Frequency(), 10.0);
    clamped.SetParam(3, 5.0);  // a high-pass has no gain
    EXPECT_EQ(clamped.Gain(), 1.0);

    // Made before any device: the cutoff waits for the device's rate.
    const double early[3] = {0.0, 18000.0, 1.0};
    LPF2Effect waiting(early, {0, 0});
    EXPECT_EQ(waiting.Frequency(), 18000.0);
    std::vector<float> block = {0.25f, -0.5f};
    waiting.Process(block.data(), 2, 1);
    EXPECT_EQ(block, (std::vector<float>{0.25f, -0.5f}));  // no rate: passes through
    // With a rate known the ceiling applies: 0.45 * 32000 = 14400, below the 18000 asked for.
    waiting.SetDeviceFormat({32000, 2});
    EXPECT_EQ(waiting.Frequency(), 14400.0);

    // The rate's clamp applies to what the filter computes, not to the asked
    // cutoff: a device at 16 kHz and then 48 kHz again gives it back, with
    // the coefficients of a filter made at 48 kHz.
    const double top[3] = {0.0, 21600.0, 1.0};
    LPF2Effect reopened(top, {48000, 1});
    LPF2Effect fresh(top, {48000, 1});
    reopened.SetDeviceFormat({16000, 1});
    EXPECT_EQ(reopened.Frequency(), 7200.0);
    reopened.SetDeviceFormat({48000, 1});
    EXPECT_EQ(reopened.Frequency(), 21600.0);
    std::vector<float> a(64, 0.0f), b;
    a[0] = 1.0f;
    b = a;
    reopened.Process(a.data(), 1, 64);
    fresh.Process(b.data(), 1, 64);
    // Exact equality needs the same coefficients and untouched memories; reopened has processed
    // nothing before this block.
    EXPECT_EQ(a, b);
}

// Every filter at the top of its range rings down, also when the device
// rate falls under it (the cutoff is held below the new Nyquist limit).
TEST(BiquadTest, ImpulseResponsesDecayAlsoAfterARateChange) {
    const int32_t types[] = {AUDIO_EFFECT_LPF2, AUDIO_EFFECT_HPF2, AUDIO_EFFECT_PEAKEQ, AUDIO_EFFECT_LOSHELF,
                             AUDIO_EFFECT_HISHELF};
    for (int32_t type : types)
        for (uint32_t newRate : {0u, 32000u, 16000u}) {
            // A newRate of 0 stands for no change. 30000 Hz lies above the ceiling of 21600 at
            // 48000 Hz, so the filter starts at the very top of its range.
            std::shared_ptr<AudioEffect> made = Make({type, 30000.0, 1.0, 4.0}, {48000, 1});
            auto* filter = static_cast<BiquadEffect*>(made.get());
            if (newRate) {
                filter->SetDeviceFormat({newRate, 1});
                EXPECT_EQ(filter->Frequency(), 0.45 * newRate) << type;
            }
            std::vector<float> block(20000, 0.0f);
            block[0] = 1.0f;
            filter->Process(block.data(), 1, 20000);
            double tail = 0.0;
            for (size_t n = 0; n < block.size(); ++n) {
                ASSERT_TRUE(std::isfinite(block[n])) << type << " " << newRate << " " << n;
                // Sums the energy of the last 2000 samples; a filter on the edge of stability
                // would still ring there and exceed the bound.
                if (n >= 18000) tail += double(block[n]) * block[n];
            }
            EXPECT_LT(tail, 1e-12) << type << " " << newRate;
        }
}

TEST(BiquadTest, BypassKeepsTheMemoriesRunning) {
    const double values[3] = {1.0, 700.0, 2.0};
    const double on[3] = {0.0, 700.0, 2.0};
    LPF2Effect bypassed(values, {48000, 1});
    LPF2Effect running(on, {48000, 1});
    std::vector<float> a(3000), b;
    for (size_t n = 0; n < a.size(); ++n) a[n] = float(std::sin(0.05 * n));
    b = a;
    const std::vector<float> in = a;
    bypassed.Process(a.data(), 1, 3000);
    running.Process(b.data(), 1, 3000);
    EXPECT_EQ(a, in);
    // After one bypassed block the filter is switched on and must match one that ran all along. If
    // bypass skipped the filtering, the memories would still be zero here and the start of the
    // second block would differ.
    bypassed.SetParam(0, 0.0);
    a = in;
    b = in;
    bypassed.Process(a.data(), 1, 3000);
    running.Process(b.data(), 1, 3000);
    EXPECT_EQ(a, b);
}

// The reverb as a double-precision model: eight combs and four all-passes
// per channel with lengths scaled from the 44.1 kHz tunings.
struct ReverbModel {
    // A circular delay: index marks the oldest sample, which is read and then overwritten, so the
    // delay equals the buffer length.
    struct Line {
        std::vector<double> buffer;
        size_t index = 0;
    };
    std::vector<Line> combs, passes;
    std::vector<double> stores;
    double feedback, damp1;

    // 1116 at 48000 Hz gives 1214.69 and rounds to 1215. The result is at least 1, so the modulo
    // in Next has no zero divisor.
    static size_t Scale(int t, int rate) { return size_t(std::max(1.0, std::round(t * double(rate) / 44100.0))); }
    ReverbModel(int channel, int rate, double size, double damp) {
        // The second row is the first plus 23 throughout, which makes odd and even channels ring
        // differently.
        const int combTuning[2][8] = {{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
                                      {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640}};
        const int passTuning[2][4] = {{556, 441, 341, 225}, {579, 464, 364, 248}};
        for (int t : combTuning[channel & 1]) combs.push_back({std::vector<double>(Scale(t, rate), 0.0)});
        for (int t : passTuning[channel & 1]) passes.push_back({std::vector<double>(Scale(t, rate), 0.0)});
        stores.assign(8, 0.0);
        // Maps size 0..1 to 0.7..0.98, below 1 so that the combs die away. A size of 0.5 gives
        // 0.84, and a damp of 0.5 gives damp1 = 0.2.
        feedback = size * 0.28 + 0.7;
        damp1 = damp * 0.4;
    }
    // The combs run side by side on the same input and are summed; the all-passes follow one after
    // another. At 44100 Hz a unit impulse at frame 0 of channel 0 first comes out at frame 1116 as
    // 0.015, the shortest comb's delayed input: each of the four all-passes flips its sign, and
    // four flips cancel. The dry signal is not in the result.
    double Next(double x) {
        const double in = x * 0.015;
        double acc = 0.0;
        for (size_t i = 0; i < combs.size(); ++i) {
            Line& l = combs[i];
            const double y = l.buffer[l.index];
            stores[i] = y * (1 - damp1) + stores[i] * damp1;
            // Written after y was read. The feedback goes through the damping low-pass in stores,
            // so high frequencies die faster.
            l.buffer[l.index] = in + stores[i] * feedback;
            l.index = (l.index + 1) % l.buffer.size();
            acc += y;
        }
        double v = acc;
        for (Line& l : passes) {
            const double b = l.buffer[l.index];
            // Stores the incoming v, so this has to come before v is replaced by the output.
            l.buffer[l.index] = v + b * 0.5;
            l.index = (l.index + 1) % l.buffer.size();
            v = b - v;
        }
        return v;
    }
};

TEST(ReverbTest, ImpulseResponseMatchesTheCombAndAllPassModel) {
    for (int32_t rate : {48000, 44100}) {
        // Mix 1.0 gives the wet signal alone, which is what the model computes.
        const double values[4] = {0.0, 0.5, 0.5, 1.0};
        Reverb1Effect reverb(values, {uint32_t(rate), 2});
        std::vector<float> block(2 * 8000, 0.0f);
        block[0] = 1.0f;
        // A different level and sign on the right shows up channels that are swapped or summed.
        block[1] = -0.5f;
        reverb.Process(block.data(), 2, 8000);
        ReverbModel left(0, rate, 0.5, 0.5), right(1, rate, 0.5, 0.5);
        double energy = 0.0;
        for (uint32_t n = 0; n < 8000; ++n) {
            const double l = left.Next(n == 0 ? 1.0 : 0.0), r = right.Next(n == 0 ? -0.5 : 0.0);
            ASSERT_NEAR(block[2 * n], l, 1e-6) << rate << " frame " << n;
            ASSERT_NEAR(block[2 * n + 1], r, 1e-6) << rate << " frame " << n;
            energy += l * l;
        }
        EXPECT_GT(energy, 1e-4);  // the model rang: the comparison saw a tail
    }
}

TEST(ReverbTest, TuningsMixSizeAndChannelRebuilds) {
    const double values[4] = {0.0, 0.7, 0.1, 0.0};
    Reverb1Effect reverb(values, {48000, 2});
    EXPECT_EQ(reverb.CombLength(0, 0), 1215);
    EXPECT_EQ(reverb.AllPassLength(0, 0), 605);
    EXPECT_EQ(reverb.CombLength(1, 7), 1785);  // 1640 x 48000 / 44100 = 1785.03
    EXPECT_EQ(reverb.AllPassLength(1, 3), 270);  // 248 -> 269.93

    // Mix 0: the input comes back while the filters ring inside.
    std::vector<float> block(2 * 2000, 0.0f);
    block[0] = block[1] = 1.0f;
    const std::vector<float> in = block;
    reverb.Process(block.data(), 2, 2000);
    EXPECT_EQ(block, in);
    EXPECT_FALSE(reverb.Silent(0));

    // Size is held to 0..1 before it becomes feedback: 7.0 acts as 1.0 and gives 0.98, -1.0 acts
    // as 0.0 and gives 0.7. The last row has to stay last, as the check after the stereo rebuild
    // below relies on it.
    struct Case {
        double size;
        float feedback;
    } sizes[] = {{0.0, 0.7f}, {1.0, 0.98f}, {0.5, 0.84f}, {7.0, 0.98f}, {-1.0, 0.7f}};
    for (const Case& c : sizes) {
        reverb.SetParam(1, c.size);
        EXPECT_NEAR(reverb.CombFeedback(1, 3), c.feedback, 1e-6) << c.size;
    }
    reverb.SetParam(2, 1.0);
    EXPECT_NEAR(reverb.CombDamp(0, 0), 0.4f, 1e-7);

    // Stereo -> mono frees channel 1; back to stereo builds it again, silent.
    reverb.SetDeviceFormat({48000, 1});
    EXPECT_EQ(reverb.BuiltChannels(), 1);
    EXPECT_EQ(reverb.CombLength(1, 0), 0);
    EXPECT_FALSE(reverb.Silent(0));  // same rate: channel 0 keeps ringing
    reverb.SetDeviceFormat({48000, 2});
    EXPECT_EQ(reverb.BuiltChannels(), 2);
    EXPECT_TRUE(reverb.Silent(1));
    EXPECT_NEAR(reverb.CombFeedback(1, 0), 0.7f, 1e-6);  // built with the current size (the last set, -1)

    // A new rate rebuilds every channel at the new lengths, silent.
    reverb.SetDeviceFormat({44100, 8});
    EXPECT_EQ(reverb.BuiltChannels(), 8);
    EXPECT_EQ(reverb.CombLength(0, 0), 1116);
    // Channel 7 is odd and uses the second row of tunings; at 44100 Hz the lengths are the tunings
    // themselves.
    EXPECT_EQ(reverb.CombLength(7, 0), 1139);
    EXPECT_TRUE(reverb.Silent(0));
    reverb.SetDeviceFormat({44100, 12});
    // Channels beyond the eighth are not built.
    EXPECT_EQ(reverb.BuiltChannels(), 8);
}

}  // namespace
