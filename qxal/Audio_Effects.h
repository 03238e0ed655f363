// The effect processors of the bus chain and their building blocks: the
// 720-frame ramp, the envelope follower, the low-frequency oscillator, the
// bitcrusher, delay, tremolo, compressor and equaliser container, the five
// biquad filters and the reverb.
//
// Process runs on the output thread under the mixer lock; SetParam comes from
// the game thread. Each processor takes its own parameter lock for a block
// and for a parameter change, so a change lands between two blocks; the
// compressor keeps its parameters in atomics instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "qxal/Audio_Effect.h"

// A linear ramp over kLength frames to each new value.
class RampedValue {
public:
    static constexpr int32_t kLength = 720;

    explicit RampedValue(float value = 0.0f) : target_(value), current_(value) {}
    // Target and current at once, no ramp.
    void Reset(float value) {
        target_ = current_ = value;
        step_ = 0.0f;
        remaining_ = 0;
    }
    void Set(float value) {
        target_ = value;
        remaining_ = kLength;
        step_ = (target_ - current_) / float(kLength);
    }
    float Next() {
        if (remaining_ > 0) {
            remaining_ -= 1;
            current_ += step_;
        } else {
            current_ = target_;
            step_ = 0.0f;
        }
        return current_;
    }
    float Target() const { return target_; }
    float Current() const { return current_; }
    int32_t Remaining() const { return remaining_; }

private:
    float target_;
    float current_;
    float step_ = 0.0f;
    int32_t remaining_ = 0;
};

// Attack and release smoothing of a level: coefficient = exp(-1 / (rate x time)).
class EnvelopeFollower {
public:
    EnvelopeFollower(double rate, double attackTime, double releaseTime);
    void SetAttack(double time);   // recomputed only when the time changes
    void SetRelease(double time);
    double Next(double envelope, double x) const {
        return x + (envelope - x) * (x > envelope ? attackCoefficient_ : releaseCoefficient_);
    }
    double AttackCoefficient() const { return attackCoefficient_; }
    double ReleaseCoefficient() const { return releaseCoefficient_; }

private:
    double attackCoefficient_ = 0.0, attackRate_;
    double releaseCoefficient_ = 0.0, releaseRate_;
    double attackTime_ = -1.0, releaseTime_ = -1.0;
};

// A table oscillator: five 512-entry shapes (falling saw, rising saw, sine,
// square, triangle), built once for the process, read with linear
// interpolation.
class Lfo {
public:
    static constexpr int32_t kTableSize = 512;
    Lfo();
    double Next();
    void SetRate(int32_t rate);
    void SetFrequency(double frequency);  // clamped to [0, 20] Hz
    void SetShape(int32_t shape);         // clamped to [0, 4]
    // Phase = fraction of p (plus the offset when asked), made non-negative.
    void SetPhase(double p, bool withOffset);
    // Moves the phase by the change of offset.
    void SetOffset(double offset);
    double Phase() const { return phase_; }
    double Offset() const { return phaseOffset_; }
    double Increment() const { return increment_; }
    int32_t Shape() const { return shape_; }

private:
    int32_t rate_ = 48000;
    int32_t shape_ = 0;
    double frequency_ = 1.0;
    double phase_ = 0.0;
    double increment_ = 1.0 / 48000.0;
    double phaseOffset_ = 0.0;
};

class BitcrusherEffect : public AudioEffect {
public:
    explicit BitcrusherEffect(const double* values);  // bypass, gain, factor, resolution, mix
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;

private:
    std::mutex lock_;
    SmoothedValue gain_;
    int32_t factor_ = 20;
    int32_t resolution_ = 8;
    RampedValue mix_;
    double held_[8] = {};
    int32_t holdCounter_ = 0;
};

class DelayEffect : public AudioEffect {
public:
    DelayEffect(const double* values, AudioDeviceFormat format);  // bypass, time, feedback, mix
    ~DelayEffect() override;
    void SetDeviceFormat(AudioDeviceFormat format) override;
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;
    // Frames per channel line (1 + 5 x rate) and the channels built.
    int64_t LineLength() const { return length_; }
    uint32_t LineChannels() const { return lineChannels_; }
    float TimeNow() const { return time_.Current(); }

private:
    void Build(AudioDeviceFormat format);
    std::mutex lock_;
    RampedValue time_, feedback_, mix_;
    float* line_ = nullptr;
    int64_t length_ = 0;
    uint32_t lineChannels_ = 0;
    int64_t writeIndex_[8] = {};
    int32_t rate_ = 0;
};

class TremoloEffect : public AudioEffect {
public:
    TremoloEffect(const double* values, AudioDeviceFormat format);  // bypass, rate, intensity, offset, shape
    void SetDeviceFormat(AudioDeviceFormat format) override;
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;
    const Lfo& Oscillator(uint32_t channel) const { return lfos_[channel & 7]; }

private:
    std::mutex lock_;
    SmoothedValue intensity_;
    Lfo lfos_[8];
};

class CompressorEffect : public AudioEffect {
public:
    // bypass, ingain, threshold, ratio, attack, release, outgain
    CompressorEffect(const double* values, AudioDeviceFormat format);
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;
    double Envelope() const { return envelope_; }

private:
    SmoothedValue inGain_;
    std::atomic<double> threshold_{0.125}, ratio_{4.0}, attack_{0.05}, release_{0.25};
    SmoothedValue outGain_;
    double envelope_ = 0.0;  // dB over the threshold
    EnvelopeFollower follower_;
};

// Runs up to 8 other effects, held weakly: an effect that is gone is skipped.
// Bypassed, it gives back the block as it came in.
class EQEffect : public AudioEffect {
public:
    static constexpr uint32_t kSlots = 8;
    explicit EQEffect(const double* values);  // bypass
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;
    // Slot 0..7 (another index is ignored); the equaliser itself is refused,
    // and an equaliser reached again through its own slots does nothing.
    void SetSlot(uint32_t index, const std::shared_ptr<AudioEffect>& effect);
    std::shared_ptr<AudioEffect> Slot(uint32_t index);

private:
    std::mutex lock_;
    std::weak_ptr<AudioEffect> slots_[kSlots];
    std::vector<float> dry_;
    std::atomic<bool> running_{false};
};

// The second-order filters: direct form I over float memories, coefficients
// from the cookbook forms with a linear-amplitude gain.
class BiquadEffect : public AudioEffect {
public:
    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };
    void SetDeviceFormat(AudioDeviceFormat format) override;
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;
    double Frequency();
    double Q();
    double Gain();
    Coefficients Current();
    int32_t Rate() const { return rate_; }

protected:
    BiquadEffect(int32_t type, const double* values, AudioDeviceFormat format);

private:
    void Compute();  // lock held
    double ClampFrequency(double value) const;
    std::mutex lock_;
    int32_t type_;
    int32_t rate_ = 0;
    double frequency_ = 0.0, q_ = 1.0, gain_ = 1.0;
    double askedFrequency_ = 0.0;  // as set, before the device rate's clamp
    Coefficients k_{1.0, 0.0, 0.0, 0.0, 0.0};
    float x1_[8] = {}, x2_[8] = {}, y1_[8] = {}, y2_[8] = {};
};

class HPF2Effect : public BiquadEffect {
public:
    HPF2Effect(const double* values, AudioDeviceFormat format) : BiquadEffect(AUDIO_EFFECT_HPF2, values, format) {}
};
class LPF2Effect : public BiquadEffect {
public:
    LPF2Effect(const double* values, AudioDeviceFormat format) : BiquadEffect(AUDIO_EFFECT_LPF2, values, format) {}
};
class PeakEQEffect : public BiquadEffect {
public:
    PeakEQEffect(const double* values, AudioDeviceFormat format) : BiquadEffect(AUDIO_EFFECT_PEAKEQ, values, format) {}
};
class HiShelfEffect : public BiquadEffect {
public:
    HiShelfEffect(const double* values, AudioDeviceFormat format)
        : BiquadEffect(AUDIO_EFFECT_HISHELF, values, format) {}
};
class LoShelfEffect : public BiquadEffect {
public:
    LoShelfEffect(const double* values, AudioDeviceFormat format)
        : BiquadEffect(AUDIO_EFFECT_LOSHELF, values, format) {}
};

// Eight damped combs in parallel, then four all-passes in series, per
// channel; delays tuned at 44100 Hz and scaled to the rate.
class Reverb1Effect : public AudioEffect {
public:
    static constexpr int32_t kCombs = 8, kAllPasses = 4, kMaxChannels = 8;
    Reverb1Effect(const double* values, AudioDeviceFormat format);  // bypass, size, damp, mix
    ~Reverb1Effect() override;
    void SetDeviceFormat(AudioDeviceFormat format) override;
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;

    int32_t BuiltChannels() const { return channels_; }
    int32_t BuiltRate() const { return rate_; }
    int32_t CombLength(int32_t channel, int32_t comb) const { return combs_[channel][comb].length; }
    int32_t AllPassLength(int32_t channel, int32_t pass) const { return allPasses_[channel][pass].length; }
    float CombFeedback(int32_t channel, int32_t comb);
    float CombDamp(int32_t channel, int32_t comb);
    // True when every delay line and filter store of the channel is zero.
    bool Silent(int32_t channel);

private:
    struct Comb {
        float* buffer = nullptr;
        int32_t length = 0, index = 0;
        float damp1 = 0.0f, damp2 = 1.0f, feedback = 0.0f, store = 0.0f;
    };
    struct AllPass {
        float* buffer = nullptr;
        int32_t length = 0, index = 0;
        float feedback = 0.5f;
    };
    bool BuildChannel(int32_t channel, int32_t rate);  // lock held
    void FreeChannel(int32_t channel);
    void ClearChannel(int32_t channel);
    void ApplySettings(int32_t channel);

    std::mutex lock_;
    Comb combs_[kMaxChannels][kCombs];
    AllPass allPasses_[kMaxChannels][kAllPasses];
    RampedValue mix_;
    float roomSize_ = 0.0f, damp_ = 0.0f;
    int32_t rate_ = 0, channels_ = 0;
};
