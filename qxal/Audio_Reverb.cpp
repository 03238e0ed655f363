// The reverb: eight damped feedback combs in parallel and four all-passes in
// series per channel, with delays tuned at 44100 Hz.
#include <cmath>
#include <cstring>
#include <mutex>

#include "qxal/Audio_Effects.h"
#include "qxal/Audio_Platform.h"

namespace audio_reverb {

// Row 1 is row 0 with 23 frames added to each entry, as in the all-pass table below. BuildChannel
// picks the row by the channel's low bit, so neighbouring channels echo at different times while
// channels 0 and 2 share tunings.
const int32_t kCombTuning[2][8] = {{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
                                   {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640}};
const int32_t kAllPassTuning[2][4] = {{556, 441, 341, 225}, {579, 464, 364, 248}};

// Converts a tuning from 44100 Hz to the device rate, rounded to the nearest frame: 1116 at 48000
// Hz gives 1214.69, so 1215. The floor of 1 matters for rate 0, as Process reads a line before it
// checks the index against the length.
int32_t Scaled(int32_t frames, int32_t rate) {
    const double v = std::round(double(frames) * rate / 44100.0);
    return v < 1.0 ? 1 : int32_t(v);
}

// Zero and subnormal floats (all exponent bits zero) become 0.
inline float Flush(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    // Feedback tails shrink with each pass and would otherwise linger in the subnormal range,
    // which many processors handle slowly. Cutting them to exact zero also lets Silent come true
    // once the input has stopped. NaN and infinity pass through unchanged.
    return (bits & 0x7F800000u) == 0 ? 0.0f : v;
}

// Tests v >= 0.0 first so that NaN, which fails it, ends as 0.
float Clamp01(double v) { return float(v >= 0.0 ? (v > 1.0 ? 1.0 : v) : 0.0); }

double Param(const double* values, uint32_t index) {
    return AudioEffect_ClampParam(AUDIO_EFFECT_REVERB1, index, values ? values[index] : 0.0);
}

}  // namespace audio_reverb

Reverb1Effect::Reverb1Effect(const double* values, AudioDeviceFormat format) {
    SetBypass(this, audio_reverb::Param(values, 0));
    // Maps a room size of 0 to 1 onto a feedback of 0.7 to 0.98 (0.5 gives 0.84). It has to stay
    // below 1 or the combs would never decay.
    roomSize_ = audio_reverb::Clamp01(audio_reverb::Param(values, 1)) * 0.28f + 0.7f;
    damp_ = audio_reverb::Clamp01(audio_reverb::Param(values, 2)) * 0.4f;
    mix_.Reset(float(audio_reverb::Param(values, 3)));
    // Comes last: it builds the channels, and ApplySettings copies roomSize_ and damp_ into them.
    SetDeviceFormat(format);
}

Reverb1Effect::~Reverb1Effect() {
    for (int32_t c = 0; c < kMaxChannels; ++c) FreeChannel(c);
}

void Reverb1Effect::ApplySettings(int32_t channel) {
    const float feedback = audio_reverb::Clamp01(roomSize_);
    const float damp1 = audio_reverb::Clamp01(damp_);
    for (Comb& comb : combs_[channel]) {
        comb.feedback = feedback;
        comb.damp1 = damp1;
        comb.damp2 = 1.0f - damp1;
    }
    for (AllPass& pass : allPasses_[channel]) pass.feedback = 0.5f;
}

void Reverb1Effect::FreeChannel(int32_t channel) {
    for (Comb& comb : combs_[channel]) {
        AudioFree(comb.buffer);
        comb = Comb{};
    }
    for (AllPass& pass : allPasses_[channel]) {
        AudioFree(pass.buffer);
        pass = AllPass{};
    }
}

bool Reverb1Effect::BuildChannel(int32_t channel, int32_t rate) {
    FreeChannel(channel);
    const int32_t row = channel & 1;
    bool ok = true;
    for (int32_t i = 0; i < kCombs; ++i) {
        Comb& comb = combs_[channel][i];
        comb.length = audio_reverb::Scaled(audio_reverb::kCombTuning[row][i], rate);
        comb.buffer = static_cast<float*>(AudioAlloc(size_t(comb.length) * sizeof(float)));
        // A failed allocation does not end the loops; ok remembers it, and FreeChannel then gives
        // back whatever was obtained, so a channel is either complete or empty.
        ok = ok && comb.buffer;
    }
    for (int32_t i = 0; i < kAllPasses; ++i) {
        AllPass& pass = allPasses_[channel][i];
        pass.length = audio_reverb::Scaled(audio_reverb::kAllPassTuning[row][i], rate);
        pass.buffer = static_cast<float*>(AudioAlloc(size_t(pass.length) * sizeof(float)));
        ok = ok && pass.buffer;
    }
    if (!ok) {
        FreeChannel(channel);
        return false;
    }
    ClearChannel(channel);
    ApplySettings(channel);
    return true;
}

void Reverb1Effect::ClearChannel(int32_t channel) {
    for (Comb& comb : combs_[channel]) {
        if (comb.buffer) std::memset(comb.buffer, 0, size_t(comb.length) * sizeof(float));
        comb.index = 0;
        comb.store = 0.0f;
    }
    for (AllPass& pass : allPasses_[channel]) {
        if (pass.buffer) std::memset(pass.buffer, 0, size_t(pass.length) * sizeof(float));
        pass.index = 0;
    }
}

void Reverb1Effect::SetDeviceFormat(AudioDeviceFormat format) {
    std::lock_guard<std::mutex> hold(lock_);
    AudioEffect::SetDeviceFormat(format);
    // Rates beyond what any device gives would make delay lines of gigabytes.
    const int32_t rate = format.sampleRate <= 768000 ? int32_t(format.sampleRate) : 0;
    const int32_t n = format.channels < uint32_t(kMaxChannels) ? int32_t(format.channels) : kMaxChannels;
    // Counts the channels that hold usable filters. A rate change rebuilds them, as the line
    // lengths depend on it; going from 4 to 2 channels at one rate only frees channels 2 and 3,
    // and the tails of 0 and 1 play on.
    int32_t built = channels_;
    if (rate != rate_)
        for (int32_t c = 0; c < built; ++c)
            if (!BuildChannel(c, rate)) {
                for (int32_t d = c; d < built; ++d) FreeChannel(d);
                built = c;
                break;
            }
    for (int32_t c = built; c < n; ++c) {
        if (!BuildChannel(c, rate)) {
            AudioLog(2, "Error: Could not allocate the reverb's delay lines for channel %d\n", c);
            break;
        }
        built = c + 1;
    }
    for (int32_t c = n; c < built; ++c) FreeChannel(c);
    // Stored even after a failed build, so the next call at this rate keeps the channels that
    // exist and tries only the others.
    rate_ = rate;
    channels_ = built < n ? built : n;
}

void Reverb1Effect::SetParam(uint32_t index, double value) {
    if (index >= 4) return;
    const double v = AudioEffect_ClampParam(AUDIO_EFFECT_REVERB1, index, value);
    std::lock_guard<std::mutex> hold(lock_);
    // Bypass and mix return early because the combs hold no copy of them; room size and damping go
    // on to the loop that refreshes the coefficients.
    switch (index) {
        case 0: SetBypass(this, v); return;
        case 1: roomSize_ = audio_reverb::Clamp01(v) * 0.28f + 0.7f; break;
        case 2: damp_ = audio_reverb::Clamp01(v) * 0.4f; break;
        case 3: mix_.Set(audio_reverb::Clamp01(v)); return;
    }
    for (int32_t c = 0; c < channels_; ++c) {
        const float feedback = audio_reverb::Clamp01(roomSize_);
        const float damp1 = audio_reverb::Clamp01(damp_);
        for (Comb& comb : combs_[c]) {
            comb.feedback = feedback;
            comb.damp1 = damp1;
            comb.damp2 = 1.0f - damp1;
        }
    }
}

float Reverb1Effect::CombFeedback(int32_t channel, int32_t comb) {
    std::lock_guard<std::mutex> hold(lock_);
    return combs_[channel & 7][comb & 7].feedback;
}

float Reverb1Effect::CombDamp(int32_t channel, int32_t comb) {
    std::lock_guard<std::mutex> hold(lock_);
    return combs_[channel & 7][comb & 7].damp1;
}

// Scans the delay lines with the lock held, so a Process call waits until it is done.
bool Reverb1Effect::Silent(int32_t channel) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Comb& comb : combs_[channel & 7]) {
        if (comb.store != 0.0f) return false;
        for (int32_t i = 0; i < comb.length; ++i)
            if (comb.buffer[i] != 0.0f) return false;
    }
    for (const AllPass& pass : allPasses_[channel & 7])
        for (int32_t i = 0; i < pass.length; ++i)
            if (pass.buffer[i] != 0.0f) return false;
    return true;
}

void Reverb1Effect::Process(float* samples, uint32_t channels, uint32_t frames) {
    if (!samples) return;
    std::lock_guard<std::mutex> hold(lock_);
    // A block may come in a format the filters were not built for (a device
    // reopened before the graph heard of it): only the built channels run,
    // stepping by the block's own channel count.
    const int32_t n = int32_t(channels) < channels_ ? int32_t(channels) : channels_;
    const bool bypassed = Bypassed();
    using audio_reverb::Flush;
    for (uint32_t f = 0; f < frames; ++f) {
        float m = mix_.Next();
        // With m at 0 the sample passes through unchanged, yet the filters below still take the
        // input, so the tail is current when bypass ends.
        if (bypassed) m = 0.0f;
        float* frame = samples + size_t(f) * channels;
        for (int32_t c = 0; c < n; ++c) {
            // A comb at feedback 0.98 can build a steady input up to 1 / (1 - 0.98) = 50 times,
            // and eight of them to 400; the scale of 0.015 brings that down to 6.
            const float in = frame[c] * 0.015f;
            float acc = 0.0f;
            for (Comb& comb : combs_[c]) {
                const float y = Flush(comb.buffer[comb.index]);
                // One-pole low-pass inside the feedback path. damp1 and damp2 add up to 1, so it
                // dulls high frequencies on each pass and leaves a steady level alone.
                comb.store = Flush(y * comb.damp2 + comb.store * comb.damp1);
                comb.buffer[comb.index] = in + comb.store * comb.feedback;
                if (++comb.index >= comb.length) comb.index = 0;
                acc += y;
            }
            float v = acc;
            for (AllPass& pass : allPasses_[c]) {
                const float b = Flush(pass.buffer[pass.index]);
                // An impulse of 1 into an empty line gives -1 at once and stores 1; one line
                // length later it gives 1 and stores 0.5, then gives 0.5, halving from there.
                const float out = b - v;
                pass.buffer[pass.index] = v + b * pass.feedback;
                if (++pass.index >= pass.length) pass.index = 0;
                v = out;
            }
            if (!std::isfinite(v)) {
                // A non-finite value would ring for ever: the channel starts again silent.
                ClearChannel(c);
                if (!bypassed) frame[c] = 0.0f;
                continue;
            }
            frame[c] = (1.0f - m) * frame[c] + m * v;
        }
    }
}
