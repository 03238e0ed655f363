// Effects of the bus chain: the base class every effect type derives from,
// the parameter table of the twelve types, the smoother the gain uses, the
// gain effect and the factory. The other processors are in Audio_Effects.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The output format effects compute rate-dependent state for.
struct AudioDeviceFormat {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
};

// {sample rate, channel count} of the current context's device; {0, 0}
// without a context or device.
AudioDeviceFormat Audio_GetDeviceFormat();

// Effect types, by factory number.
enum AudioEffectType : int32_t {
    AUDIO_EFFECT_BITCRUSHER = 0,
    AUDIO_EFFECT_DELAY = 1,
    AUDIO_EFFECT_GAIN = 2,
    AUDIO_EFFECT_HPF2 = 3,
    AUDIO_EFFECT_LPF2 = 4,
    AUDIO_EFFECT_REVERB1 = 5,
    AUDIO_EFFECT_TREMOLO = 6,
    AUDIO_EFFECT_PEAKEQ = 7,
    AUDIO_EFFECT_HISHELF = 8,
    AUDIO_EFFECT_LOSHELF = 9,
    AUDIO_EFFECT_EQ = 10,
    AUDIO_EFFECT_COMPRESSOR = 11,
};

// One row of a type's parameter table (row order = parameter index).
struct AudioEffectParamInfo {
    const char* name;
    double minimum;
    double maximum;
    double defaultValue;
    bool integer;
};

// The rows of a type (null and 0 for a type outside 0..11).
const AudioEffectParamInfo* AudioEffect_ParamTable(int32_t type, uint32_t* count);
// The number of parameters of a type (bypass included); 0 for another type.
uint32_t AudioEffect_ParamCount(int32_t type);
// value clamped to the row's range (NaN gives the minimum), truncated for
// integer rows other than bypass (on for any non-zero value); the value
// itself for an index the type has not.
double AudioEffect_ClampParam(int32_t type, uint32_t index, double value);

// A one-pole glide: each Next moves current a fraction of the way to the
// target. The target may be set from another thread than the one calling Next.
class SmoothedValue {
public:
    static const double kCoefficient;  // a = exp(-0.02617993950843811)

    explicit SmoothedValue(double value = 0.0) : target_(value), current_(value) {}
    void SetTarget(double value) { target_.store(value, std::memory_order_relaxed); }
    // Target and current at once (same thread as Next).
    void Reset(double value) {
        target_.store(value, std::memory_order_relaxed);
        current_ = value;
    }
    double Target() const { return target_.load(std::memory_order_relaxed); }
    double Current() const { return current_; }
    double Next() {
        current_ = (1.0 - kCoefficient) * target_.load(std::memory_order_relaxed) + kCoefficient * current_;
        return current_;
    }

private:
    std::atomic<double> target_;
    double current_;
};

class AudioEffect {
public:
    virtual void SetDeviceFormat(AudioDeviceFormat format);
    virtual ~AudioEffect() = default;
    // Processes channels x frames interleaved floats in place.
    virtual void Process(float* samples, uint32_t channels, uint32_t frames) = 0;
    // Index 0 is bypass for every type; an index beyond the type's table is
    // ignored; values are clamped to the table's range.
    virtual void SetParam(uint32_t index, double value);

    // Bypass = value clamped to [0, 1] is not 0.
    static void SetBypass(AudioEffect* effect, double value);

    uint32_t Id() const { return id_; }
    bool Bypassed() const { return bypass_.load(std::memory_order_relaxed) != 0; }
    // The last format given (zero for the types that take none).
    AudioDeviceFormat Format() const { return format_; }

protected:
    AudioEffect();

private:
    uint32_t id_;
    // Set by the game thread while the output thread reads it.
    std::atomic<uint8_t> bypass_{0};
    AudioDeviceFormat format_;
};

// Multiplies every sample by its smoothed gain (parameter 1) unless
// bypassed. The default construction, gain 1, is the gain of a bus.
class GainEffect : public AudioEffect {
public:
    GainEffect();
    explicit GainEffect(const double* values);  // bypass, gain
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;
    float GetGain() const { return float(gain_.Target()); }
    // Clamped to [0, max]; target and current at once, so the next frame has it.
    void SetGainNow(double value);

private:
    SmoothedValue gain_{1.0};
    std::atomic<bool> snap_{false};  // the processing thread takes current = target
};

// An effect of type 0..11 from `values` (AudioEffect_ParamCount(type) of
// them; null for all zero, then clamped) and the device format; empty for
// another type.
std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* values, AudioDeviceFormat format);
