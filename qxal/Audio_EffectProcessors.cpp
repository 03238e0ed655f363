// The building blocks and the bitcrusher, delay, tremolo, compressor and
// equaliser container.
#include <cmath>
#include <cstring>
#include <mutex>

#include "qxal/Audio_Effects.h"
#include "qxal/Audio_Platform.h"

namespace audio_effect_processors {

// Null values stand for all zero, but zero still goes through the clamp, so a row with a minimum
// above 0 gives that minimum. A non-null array must reach at least to index.
double Param(int32_t type, const double* values, uint32_t index) {
    return AudioEffect_ClampParam(type, index, values ? values[index] : 0.0);
}

// The five shape tables, built on the first oscillator; null when the
// allocation failed (the oscillator then gives 1.0).
std::once_flag g_tablesOnce;
// One block holds all five tables back to back: shape s starts at s * 512. Lfo::Next relies on
// this order.
double* g_tables = nullptr;

void BuildTables() {
    constexpr int32_t n = Lfo::kTableSize;
    g_tables = static_cast<double*>(AudioAlloc(sizeof(double) * 5 * n));
    if (!g_tables) return;
    const double pi = 3.14159265358979323846;
    for (int32_t i = 0; i < n; ++i) {
        const double x = double(i) / n;
        // Each shape stays within 0 to 1, so the tremolo can use an entry directly as a gain. x
        // runs from 0 to 511/512 and never reaches 1; the entry after the last is entry 0 again.
        g_tables[0 * n + i] = 1.0 - x;
        g_tables[1 * n + i] = x;
        // The quarter-period shift makes the sine start at its lowest point: entry 0 is 0, entry
        // 128 is 0.5 and entry 256 is 1.
        g_tables[2 * n + i] = (std::sin(2.0 * pi * x - pi / 2.0) + 1.0) / 2.0;
        g_tables[3 * n + i] = x < 0.5 ? 0.0 : 1.0;
        g_tables[4 * n + i] = x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
    }
}

// Fraction above the floor, so negative phases wrap upwards: -0.25 gives 0.75. A tiny negative
// phase can round to exactly 1.0, which is why callers test for >= 1.0 afterwards.
double Wrap(double phase) { return phase - std::floor(phase); }

// Per-channel state is held in arrays of eight, so this bounds the channel loops. Channels past
// the eighth are left as they came, but still count in the interleaved stride.
uint32_t Channels8(uint32_t channels) { return channels < 8 ? channels : 8; }

}  // namespace audio_effect_processors

namespace aep = audio_effect_processors;

EnvelopeFollower::EnvelopeFollower(double rate, double attackTime, double releaseTime)
    : attackRate_(rate), releaseRate_(rate) {
    SetAttack(attackTime);
    SetRelease(releaseTime);
}

void EnvelopeFollower::SetAttack(double time) {
    if (time == attackTime_) return;
    attackTime_ = time;
    // The share of the distance to the level that remains after one frame. At 48000 Hz and 0.05 s
    // it is exp(-1/2400), about 0.99958, so after 2400 frames about 37% is left. A time of 0 gives
    // exp(-infinity) = 0: the envelope jumps at once.
    attackCoefficient_ = std::exp(-1.0 / (attackRate_ * time));
}

void EnvelopeFollower::SetRelease(double time) {
    if (time == releaseTime_) return;
    releaseTime_ = time;
    releaseCoefficient_ = std::exp(-1.0 / (releaseRate_ * time));
}

// Every oscillator passes through call_once, so the finished table pointer is visible to whichever
// thread later runs Next. A failed allocation counts as done and is not tried again.
Lfo::Lfo() { std::call_once(aep::g_tablesOnce, aep::BuildTables); }

// Reads the table at the current phase, then advances, so the first value after SetPhase belongs
// to exactly that phase.
double Lfo::Next() {
    double value = 1.0;
    if (const double* table = aep::g_tables) {
        const double* t = table + size_t(shape_) * kTableSize;
        const double p = phase_ * kTableSize;
        const int32_t i = int32_t(p) & (kTableSize - 1);
        const double f = p - std::floor(p);
        // Blends with the following entry, and the last entry blends into entry 0. The jumps of
        // the saws and the square are thus slopes one entry wide rather than hard steps.
        value = t[i] + (t[(i + 1) % kTableSize] - t[i]) * f;
    }
    phase_ += increment_;
    if (phase_ >= 1.0) phase_ -= 1.0;
    return value;
}

void Lfo::SetRate(int32_t rate) {
    rate_ = rate;
    // Cycles per frame: 2 Hz at 48000 gives 1/24000. A rate of 0 or less freezes the phase instead
    // of dividing by zero. SetFrequency repeats this, so the two setters may come in either order.
    increment_ = rate_ > 0 ? frequency_ / rate_ : 0.0;
}

void Lfo::SetFrequency(double frequency) {
    // The comparison is written so that NaN fails it and ends up as 0 Hz.
    frequency_ = frequency >= 0.0 ? (frequency > 20.0 ? 20.0 : frequency) : 0.0;
    increment_ = rate_ > 0 ? frequency_ / rate_ : 0.0;
}

// Next uses shape_ unchecked to pick a table, so this clamp keeps its reads inside the block.
void Lfo::SetShape(int32_t shape) { shape_ = shape < 0 ? 0 : (shape > 4 ? 4 : shape); }

void Lfo::SetPhase(double p, bool withOffset) {
    if (!std::isfinite(p)) p = 0.0;
    phase_ = aep::Wrap(p + (withOffset ? phaseOffset_ : 0.0));
    if (phase_ >= 1.0) phase_ = 0.0;
}

void Lfo::SetOffset(double offset) {
    if (!std::isfinite(offset)) return;
    // Only the difference from the old offset moves the phase, so setting the same offset twice
    // does nothing. With phase 0.9, going from offset 0 to 0.25 gives 1.15, wrapped to 0.15.
    phase_ = aep::Wrap(phase_ + (offset - phaseOffset_));
    if (phase_ >= 1.0) phase_ = 0.0;
    phaseOffset_ = offset;
}

// ---- Bitcrusher

BitcrusherEffect::BitcrusherEffect(const double* values) {
    SetBypass(this, aep::Param(AUDIO_EFFECT_BITCRUSHER, values, 0));
    // Reset rather than a target change: the first block starts at the given values instead of
    // gliding from the defaults.
    gain_.Reset(aep::Param(AUDIO_EFFECT_BITCRUSHER, values, 1));
    factor_ = int32_t(aep::Param(AUDIO_EFFECT_BITCRUSHER, values, 2));
    resolution_ = int32_t(aep::Param(AUDIO_EFFECT_BITCRUSHER, values, 3));
    mix_.Reset(float(aep::Param(AUDIO_EFFECT_BITCRUSHER, values, 4)));
}

void BitcrusherEffect::SetParam(uint32_t index, double value) {
    if (index >= 5) return;
    const double v = AudioEffect_ClampParam(AUDIO_EFFECT_BITCRUSHER, index, value);
    std::lock_guard<std::mutex> hold(lock_);
    switch (index) {
        case 0: SetBypass(this, v); break;
        case 1: gain_.SetTarget(v); break;
        case 2: factor_ = int32_t(v); break;
        case 3: resolution_ = int32_t(v); break;
        case 4: mix_.Set(float(v)); break;
    }
}

void BitcrusherEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    if (!samples) return;
    std::lock_guard<std::mutex> hold(lock_);
    const uint32_t n = aep::Channels8(channels);
    const bool bypassed = Bypassed();
    // Number of steps on the negative side: resolution 8 gives 2^7 = 128.
    const double q = std::ldexp(1.0, resolution_ - 1);
    for (uint32_t f = 0; f < frames; ++f) {
        const double g = gain_.Next();
        const double m = mix_.Next();
        float* frame = samples + size_t(f) * channels;
        for (uint32_t c = 0; c < n; ++c) {
            // The counter is shared by the channels and moves once per frame, so all of them take
            // a new sample together. With factor 20 that is at frames 0, 20, 40; the gain counts
            // only at those frames.
            if (holdCounter_ == 0) {
                const double x = frame[c] * g;
                held_[c] = x > 1.0 ? 1.0 : (x >= -1.0 ? x : -1.0);  // NaN holds -1
            }
            // Capture and the smoothers go on during bypass, so the effect resumes with a recent
            // sample and settled values.
            if (bypassed) continue;
            // Positive values use one step fewer, like signed integers, so both +1 and -1 land on
            // a step. At resolution 8, 0.5 becomes round(63.5) / 127 = 64/127, about 0.504. Later
            // frames round the same step to itself.
            const double s = held_[c] > 0.0 ? q - 1.0 : q;
            held_[c] = std::round(held_[c] * s) / s;
            // The dry share is the incoming sample without the gain; only the held share carries
            // it.
            frame[c] = float((1.0 - m) * frame[c] + m * held_[c]);
        }
        holdCounter_ = (holdCounter_ + 1) % factor_;
    }
}

// ---- Delay

DelayEffect::DelayEffect(const double* values, AudioDeviceFormat format) {
    SetBypass(this, aep::Param(AUDIO_EFFECT_DELAY, values, 0));
    time_.Reset(float(aep::Param(AUDIO_EFFECT_DELAY, values, 1)));
    feedback_.Reset(float(aep::Param(AUDIO_EFFECT_DELAY, values, 2)));
    mix_.Reset(float(aep::Param(AUDIO_EFFECT_DELAY, values, 3)));
    Build(format);
}

DelayEffect::~DelayEffect() { AudioFree(line_); }

// Called with lock_ held, or from the constructor before anyone else has the object. It discards
// the old echo and restarts the write positions, since an old position could lie beyond a shorter
// line.
void DelayEffect::Build(AudioDeviceFormat format) {
    AudioEffect::SetDeviceFormat(format);
    AudioFree(line_);
    line_ = nullptr;
    // Stays 0 until the memory is ready. Process takes its channel count from it, so without a
    // line the samples pass unchanged and line_ is not touched.
    lineChannels_ = 0;
    std::memset(writeIndex_, 0, sizeof(writeIndex_));
    // Rates beyond what any device gives would make lines of gigabytes.
    rate_ = format.sampleRate <= 768000 ? int32_t(format.sampleRate) : 0;
    // Five seconds plus one slot: 240001 frames at 48000 Hz. A rate of 0 still leaves one slot, so
    // the modulo in Process has a non-zero divisor.
    length_ = 1 + 5 * int64_t(rate_);
    const uint32_t channels = aep::Channels8(format.channels);
    if (channels == 0) return;
    const size_t bytes = size_t(length_) * channels * sizeof(float);
    line_ = static_cast<float*>(AudioAlloc(bytes));
    if (!line_) {
        AudioLog(2, "Error: Could not allocate the delay line (%u channels at %d Hz)\n", channels, rate_);
        return;
    }
    std::memset(line_, 0, bytes);
    lineChannels_ = channels;
}

void DelayEffect::SetDeviceFormat(AudioDeviceFormat format) {
    std::lock_guard<std::mutex> hold(lock_);
    Build(format);
}

void DelayEffect::SetParam(uint32_t index, double value) {
    if (index >= 4) return;
    const float v = float(AudioEffect_ClampParam(AUDIO_EFFECT_DELAY, index, value));
    std::lock_guard<std::mutex> hold(lock_);
    switch (index) {
        case 0: SetBypass(this, v); break;
        case 1: time_.Set(v); break;
        case 2: feedback_.Set(v); break;
        case 3: mix_.Set(v); break;
    }
}

void DelayEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    if (!samples) return;
    std::lock_guard<std::mutex> hold(lock_);
    // A block may come in a format the lines were not built for (a device
    // reopened before the graph heard of it): only the built channels run.
    const uint32_t n = channels < lineChannels_ ? channels : lineChannels_;
    const bool bypassed = Bypassed();
    for (uint32_t f = 0; f < frames; ++f) {
        const float t = time_.Next();
        const float fb = feedback_.Next();
        float m = mix_.Next();
        // Bypass only silences the wet share. The line keeps recording and feeding back, so the
        // echo is already there when bypass ends.
        if (bypassed) m = 0.0f;
        float* frame = samples + size_t(f) * channels;
        for (uint32_t c = 0; c < n; ++c) {
            float* line = line_ + size_t(c) * size_t(length_);
            // The delay is fractional, so two neighbouring slots are blended. At 44100 Hz, 0.125 s
            // is 5512.5 frames: D is 5512 and the result lies halfway between slots w - 5512 and w
            // - 5513.
            const double d = double(rate_) * t;
            const int64_t D = int64_t(d);
            // The slot written in the previous frame; this frame's sum goes to the one after it. A
            // delay of 0 therefore reads the previous frame's sum.
            const int64_t w = writeIndex_[c];
            int64_t r0 = w - D;
            while (r0 < 0) r0 += length_;
            int64_t r1 = r0 - 1;
            while (r1 < 0) r1 += length_;
            const float a = line[r0];
            const float b = line[r1];
            const int64_t next = (w + 1) % length_;
            writeIndex_[c] = next;
            const float delayed = float(a + (b - a) * (d - double(D)));
            const float input = frame[c];
            const float stored = delayed * fb + input;
            if (!std::isfinite(stored)) {
                // A non-finite value would circulate for ever: start the line again.
                std::memset(line, 0, size_t(length_) * sizeof(float));
                frame[c] = std::isfinite(input) ? input * (1.0f - m) : 0.0f;
                continue;
            }
            line[next] = stored;
            frame[c] = input * (1.0f - m) + delayed * m;
        }
    }
}

// ---- Tremolo

TremoloEffect::TremoloEffect(const double* values, AudioDeviceFormat format) {
    AudioEffect::SetDeviceFormat(format);
    for (Lfo& lfo : lfos_) lfo.SetRate(int32_t(format.sampleRate));
    // All phases and offsets are still 0 here, so the oscillators start level; the offset set
    // below then moves the odd channels only.
    for (Lfo& lfo : lfos_) lfo.SetPhase(lfos_[0].Phase(), true);
    SetBypass(this, aep::Param(AUDIO_EFFECT_TREMOLO, values, 0));
    const double rate = aep::Param(AUDIO_EFFECT_TREMOLO, values, 1);
    for (Lfo& lfo : lfos_) lfo.SetFrequency(rate);
    const double offset = aep::Param(AUDIO_EFFECT_TREMOLO, values, 3);
    for (uint32_t c = 1; c < 8; c += 2) lfos_[c].SetOffset(offset);
    const int32_t shape = int32_t(aep::Param(AUDIO_EFFECT_TREMOLO, values, 4));
    for (Lfo& lfo : lfos_) lfo.SetShape(shape);
    intensity_.Reset(aep::Param(AUDIO_EFFECT_TREMOLO, values, 2));
}

void TremoloEffect::SetDeviceFormat(AudioDeviceFormat format) {
    std::lock_guard<std::mutex> hold(lock_);
    AudioEffect::SetDeviceFormat(format);
    for (Lfo& lfo : lfos_) lfo.SetRate(int32_t(format.sampleRate));
    // Channel 0 never gets an offset, so its phase is the common base. Process advances only the
    // oscillators of channels in use, and this brings the idle ones back in line, each with its
    // own offset.
    const double first = lfos_[0].Phase();
    for (Lfo& lfo : lfos_) lfo.SetPhase(first, true);
}

void TremoloEffect::SetParam(uint32_t index, double value) {
    if (index >= 5) return;
    const double v = AudioEffect_ClampParam(AUDIO_EFFECT_TREMOLO, index, value);
    std::lock_guard<std::mutex> hold(lock_);
    switch (index) {
        case 0: SetBypass(this, v); break;
        case 1:
            for (Lfo& lfo : lfos_) lfo.SetFrequency(v);
            break;
        case 2: intensity_.SetTarget(v); break;
        case 3:
            for (uint32_t c = 1; c < 8; c += 2) lfos_[c].SetOffset(v);
            break;
        case 4:
            for (Lfo& lfo : lfos_) lfo.SetShape(int32_t(v));
            break;
    }
}

void TremoloEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    if (!samples) return;
    std::lock_guard<std::mutex> hold(lock_);
    const uint32_t n = aep::Channels8(channels);
    const bool bypassed = Bypassed();
    for (uint32_t f = 0; f < frames; ++f) {
        const double i = intensity_.Next();
        float* frame = samples + size_t(f) * channels;
        for (uint32_t c = 0; c < n; ++c) {
            // Advanced even when bypassed, so the modulation keeps its place in time.
            const double v = lfos_[c].Next();
            if (bypassed) continue;
            const float dry = float((1.0 - i) * frame[c]);
            // Overall gain is 1 - i + v * i: with intensity 0.5 it swings between 0.5 and 1.
            frame[c] = float(dry + frame[c] * v * i);
        }
    }
}

// ---- Compressor

CompressorEffect::CompressorEffect(const double* values, AudioDeviceFormat format)
    : follower_(double(format.sampleRate), 0.05, 0.25) {
    AudioEffect::SetDeviceFormat(format);
    SetBypass(this, aep::Param(AUDIO_EFFECT_COMPRESSOR, values, 0));
    inGain_.Reset(aep::Param(AUDIO_EFFECT_COMPRESSOR, values, 1));
    threshold_.store(aep::Param(AUDIO_EFFECT_COMPRESSOR, values, 2));
    ratio_.store(aep::Param(AUDIO_EFFECT_COMPRESSOR, values, 3));
    attack_.store(aep::Param(AUDIO_EFFECT_COMPRESSOR, values, 4));
    release_.store(aep::Param(AUDIO_EFFECT_COMPRESSOR, values, 5));
    outGain_.Reset(aep::Param(AUDIO_EFFECT_COMPRESSOR, values, 6));
}

void CompressorEffect::SetParam(uint32_t index, double value) {
    if (index >= 7) return;
    const double v = AudioEffect_ClampParam(AUDIO_EFFECT_COMPRESSOR, index, value);
    switch (index) {
        case 0: SetBypass(this, v); break;
        case 1: inGain_.SetTarget(v); break;
        case 2: threshold_.store(v); break;
        case 3: ratio_.store(v); break;
        case 4: attack_.store(v); break;
        case 5: release_.store(v); break;
        case 6: outGain_.SetTarget(v); break;
    }
}

void CompressorEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    if (!samples) return;
    const uint32_t n = aep::Channels8(channels);
    const bool bypassed = Bypassed();
    const double thresholdDb = 20.0 * std::log10(threshold_.load());
    const double ratio = ratio_.load();
    // The times are read once per block, and the setters return early when nothing changed, so the
    // exponentials are not recomputed for each block.
    follower_.SetAttack(attack_.load());
    follower_.SetRelease(release_.load());
    for (uint32_t f = 0; f < frames; ++f) {
        const double gi = inGain_.Next();
        float* frame = samples + size_t(f) * channels;
        double x[8];
        double peak = 0.0;
        for (uint32_t c = 0; c < n; ++c) {
            x[c] = frame[c] * gi;
            const double a = std::fabs(x[c]);
            // The loudest channel drives one common reduction, which keeps the balance between
            // channels. A NaN sample fails the comparison and does not count.
            if (a > peak) peak = a;
        }
        // Silence gives log10(0) = -infinity, which the next line turns into 0 dB over the
        // threshold.
        const double over = 20.0 * std::log10(peak) - thresholdDb;
        envelope_ = follower_.Next(envelope_, over > 0.0 ? over : 0.0);
        if (!std::isfinite(envelope_)) envelope_ = 0.0;  // an infinite input must not stick
        const double go = outGain_.Next();
        if (bypassed) continue;
        // Keeps 1/ratio of the excess. With threshold 0.125, ratio 4 and a steady peak of 0.5, the
        // excess is about 12.04 dB; it is cut by 9.03 dB, a factor of about 0.354.
        const double reduction = std::pow(10.0, (envelope_ / ratio - envelope_) / 20.0);
        for (uint32_t c = 0; c < n; ++c) frame[c] = float(x[c] * reduction * go);
    }
}

// ---- Equaliser container

EQEffect::EQEffect(const double* values) { SetBypass(this, aep::Param(AUDIO_EFFECT_EQ, values, 0)); }

void EQEffect::SetParam(uint32_t index, double value) {
    // No clamp is needed here because SetBypass clamps the value itself.
    if (index == 0) SetBypass(this, value);
}

void EQEffect::SetSlot(uint32_t index, const std::shared_ptr<AudioEffect>& effect) {
    if (index >= kSlots || effect.get() == this) return;
    std::lock_guard<std::mutex> hold(lock_);
    // An empty pointer clears the slot. Only a weak reference is stored, so the caller must keep
    // the effect alive.
    slots_[index] = effect;
}

std::shared_ptr<AudioEffect> EQEffect::Slot(uint32_t index) {
    if (index >= kSlots) return nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    return slots_[index].lock();
}

void EQEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    if (!samples) return;
    // Already running further up the same chain (it sits in its own slots
    // through another equaliser): nothing to do, rather than recurse.
    if (running_.exchange(true)) return;
    // Taken after the running_ test: the mutex is not recursive, so a nested call on the same
    // thread would block here. It is held while the slots run, so SetSlot waits for the end of the
    // block.
    std::lock_guard<std::mutex> hold(lock_);
    const uint32_t n = aep::Channels8(channels);
    const size_t count = size_t(n) * frames;
    // Grows only, so memory is allocated just when a block is larger than any before.
    if (dry_.size() < count) dry_.resize(count);
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < n; ++c) dry_[size_t(f) * n + c] = samples[size_t(f) * channels + c];
    // The slots run even when bypassed, so their delay lines and envelopes stay current; the saved
    // input is copied back afterwards. The locked pointer keeps each effect alive during its
    // Process.
    for (std::weak_ptr<AudioEffect>& slot : slots_)
        if (std::shared_ptr<AudioEffect> effect = slot.lock()) effect->Process(samples, channels, frames);
    if (Bypassed())
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < n; ++c) samples[size_t(f) * channels + c] = dry_[size_t(f) * n + c];
    running_.store(false);
}
