// The biquad filters: high-pass, low-pass, peaking band and the two shelves.
#include <cmath>
#include <cstring>
#include <mutex>

#include "qxal/Audio_Effects.h"

namespace audio_filters {

// 2 pi as a single-precision constant, as the coefficients are defined with it.
constexpr double kTwoPi = 6.2831854820251465;

// Turns the settings into second-order coefficients with the well-known audio EQ cookbook
// formulas. q must not be zero, as alpha divides by it, and the peaking band also divides by A.
BiquadEffect::Coefficients Cookbook(int32_t type, double frequency, double q, double gain, int32_t rate) {
    if (rate <= 0) return {1.0, 0.0, 0.0, 0.0, 0.0};  // no device: pass through
    const double w0 = frequency * kTwoPi / rate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    // The root is taken because the peak and shelf formulas apply A twice: for gain 4, A is 2, and
    // at the peaking band's centre the response is (alpha * 2) / (alpha / 2) = 4.
    const double A = std::sqrt(gain);
    const double S = 2.0 * std::sqrt(A) * alpha;
    double a0, b0, b1, b2, a1, a2;
    switch (type) {
        // At 0 Hz the b terms and the a terms both sum to 2 - 2c, so low frequencies pass at gain
        // 1; b0 - b1 + b2 is 0, which blocks the Nyquist frequency.
        case AUDIO_EFFECT_LPF2:
            a0 = 1.0 + alpha, b0 = (1.0 - c) / 2.0, b1 = 1.0 - c, b2 = (1.0 - c) / 2.0, a1 = -2.0 * c, a2 = 1.0 - alpha;
            break;
        case AUDIO_EFFECT_HPF2:
            a0 = 1.0 + alpha, b0 = (1.0 + c) / 2.0, b1 = -(1.0 + c), b2 = (1.0 + c) / 2.0, a1 = -2.0 * c,
            a2 = 1.0 - alpha;
            break;
        case AUDIO_EFFECT_PEAKEQ:
            a0 = 1.0 + alpha / A, b0 = 1.0 + alpha * A, b1 = -2.0 * c, b2 = 1.0 - alpha * A, a1 = -2.0 * c,
            a2 = 1.0 - alpha / A;
            break;
        // At 0 Hz the sums are 4 * A * A * (1 - c) over 4 * (1 - c), which is the full gain; at
        // Nyquist they are equal, so the top is left at 1. The high shelf mirrors this.
        case AUDIO_EFFECT_LOSHELF:
            a0 = (A + 1.0) + (A - 1.0) * c + S;
            b0 = A * ((A + 1.0) - (A - 1.0) * c + S);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            b2 = A * ((A + 1.0) - (A - 1.0) * c - S);
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            a2 = (A + 1.0) + (A - 1.0) * c - S;
            break;
        default:  // high shelf
            a0 = (A + 1.0) - (A - 1.0) * c + S;
            b0 = A * ((A + 1.0) + (A - 1.0) * c + S);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - S);
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - S;
            break;
    }
    // Dividing by a0 makes the leading feedback coefficient 1, so Process need not divide for each
    // sample.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

bool HasGain(int32_t type) { return type == AUDIO_EFFECT_PEAKEQ || type == AUDIO_EFFECT_HISHELF || type == AUDIO_EFFECT_LOSHELF; }

}  // namespace audio_filters

BiquadEffect::BiquadEffect(int32_t type, const double* values, AudioDeviceFormat format) : type_(type) {
    AudioEffect::SetDeviceFormat(format);
    // The rate has to be in place before the loop, because ClampFrequency reads it. A rate too
    // large for int32_t counts as 0, which Cookbook turns into pass-through.
    rate_ = format.sampleRate <= 0x7FFFFFFFu ? int32_t(format.sampleRate) : 0;
    const uint32_t count = AudioEffect_ParamCount(type);
    for (uint32_t i = 0; i < count; ++i) {
        const double v = AudioEffect_ClampParam(type, i, values ? values[i] : 0.0);
        if (i == 0) SetBypass(this, v);
        if (i == 1) frequency_ = ClampFrequency(askedFrequency_ = v);
        if (i == 2) q_ = v;
        if (i == 3) gain_ = v;
    }
    Compute();
}

// At 48000 Hz the top is 21600, so 30000 becomes 21600; at 96000 Hz the top is 43200 and it passes
// unchanged. NaN fails both comparisons and ends as 10.
double BiquadEffect::ClampFrequency(double value) const {
    // Without a device (rate 0) only the table's range holds; the device
    // format clamps it when it comes.
    const double top = 0.45 * rate_;
    double v = rate_ > 0 && value > top ? top : value;
    return v > 10.0 ? v : 10.0;
}

void BiquadEffect::Compute() { k_ = audio_filters::Cookbook(type_, frequency_, q_, gain_, rate_); }

void BiquadEffect::SetDeviceFormat(AudioDeviceFormat format) {
    // The mutex is not recursive, so ClampFrequency and Compute, which run under it, must not lock
    // it themselves.
    std::lock_guard<std::mutex> hold(lock_);
    AudioEffect::SetDeviceFormat(format);
    rate_ = format.sampleRate <= 0x7FFFFFFFu ? int32_t(format.sampleRate) : 0;
    // A cutoff valid at the old rate can lie beyond the new Nyquist limit,
    // where the filter is unstable: the asked value is clamped again for the
    // new rate, and kept, so a later rate gets it back.
    frequency_ = ClampFrequency(askedFrequency_);
    Compute();
}

void BiquadEffect::SetParam(uint32_t index, double value) {
    if (index >= AudioEffect_ParamCount(type_)) return;
    const double v = AudioEffect_ClampParam(type_, index, value);
    std::lock_guard<std::mutex> hold(lock_);
    switch (index) {
        // Bypass does not enter the coefficients, so this case leaves without Compute.
        case 0: SetBypass(this, v); return;
        case 1: frequency_ = ClampFrequency(askedFrequency_ = v); break;
        case 2: q_ = v; break;
        case 3:
            if (!audio_filters::HasGain(type_)) return;
            gain_ = v;
            break;
    }
    Compute();
}

double BiquadEffect::Frequency() {
    std::lock_guard<std::mutex> hold(lock_);
    return frequency_;
}
double BiquadEffect::Q() {
    std::lock_guard<std::mutex> hold(lock_);
    return q_;
}
double BiquadEffect::Gain() {
    std::lock_guard<std::mutex> hold(lock_);
    return gain_;
}
BiquadEffect::Coefficients BiquadEffect::Current() {
    std::lock_guard<std::mutex> hold(lock_);
    return k_;
}

// Builds each output from the current input, the two previous inputs and the two previous outputs,
// remembered per channel so that one block continues the last. The lock is held for the whole
// block, so a parameter change takes effect between blocks.
void BiquadEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    if (!samples) return;
    std::lock_guard<std::mutex> hold(lock_);
    // Channels past the eighth are left untouched, yet the frame stride below still uses the full
    // count.
    const uint32_t n = channels < 8 ? channels : 8;
    // Filtering goes on while bypassed and only the write-back is skipped, so the memories are
    // current when bypass ends.
    const bool bypassed = Bypassed();
    const Coefficients k = k_;
    for (uint32_t f = 0; f < frames; ++f) {
        float* frame = samples + size_t(f) * channels;
        for (uint32_t c = 0; c < n; ++c) {
            const float x = frame[c];
            const double y = k.b0 * x + k.b1 * x1_[c] + k.b2 * x2_[c] - k.a1 * y1_[c] - k.a2 * y2_[c];
            if (!std::isfinite(y)) {
                // The memories would stay non-finite for ever: start again from rest.
                x1_[c] = x2_[c] = y1_[c] = y2_[c] = 0.0f;
                if (!bypassed) frame[c] = 0.0f;
                continue;
            }
            // The older value must shift first; storing x before this would put the new input in
            // both memories.
            x2_[c] = x1_[c];
            x1_[c] = x;
            y2_[c] = y1_[c];
            y1_[c] = float(y);
            if (!bypassed) frame[c] = float(y);
        }
    }
}
