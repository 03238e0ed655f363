// Effects of the bus chain: the base class every effect type derives from,
// the factory of the twelve types and the device format they are made for.
// The processors themselves are not written yet: GainEffect multiplies by
// its gain and every other type passes its block through unchanged, keeping
// the parameters it is given.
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

class AudioEffect {
public:
    virtual void SetDeviceFormat(AudioDeviceFormat format);
    virtual ~AudioEffect() = default;
    // Processes channels x frames interleaved floats in place.
    virtual void Process(float* samples, uint32_t channels, uint32_t frames) = 0;
    // Index 0 is bypass for every type; the others are the type's own.
    virtual void SetParam(uint32_t index, double value);

    // Bypass = value clamped to [0, 1] is not 0.
    static void SetBypass(AudioEffect* effect, double value);

    uint32_t Id() const { return id_; }
    bool Bypassed() const { return bypass_.load(std::memory_order_relaxed) != 0; }
    AudioDeviceFormat Format() const { return format_; }

protected:
    AudioEffect();

private:
    uint32_t id_;
    // Set by the game thread while the output thread reads it.
    std::atomic<uint8_t> bypass_{0};
    AudioDeviceFormat format_;
};

// A stand-in processor: keeps its parameters (the first `count`, bypass
// applied) and leaves the samples as they are.
class PassThroughEffect : public AudioEffect {
public:
    PassThroughEffect(int32_t type, uint32_t paramCount, const double* values, AudioDeviceFormat format);
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;
    int32_t Type() const { return type_; }
    // The stored value of a parameter (0 for an index the type has not).
    double Param(uint32_t index) const;

private:
    int32_t type_;
    uint32_t count_;
    double params_[8] = {};
};

// Multiplies every sample by its gain (parameter 1) unless bypassed. The
// default construction, gain 1, is the gain of a bus.
class GainEffect : public AudioEffect {
public:
    GainEffect();
    explicit GainEffect(const double* values);  // bypass, gain
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(uint32_t index, double value) override;
    float GetGain() const { return gain_.load(std::memory_order_relaxed); }
    // Not below 0 (NaN gives 0); takes effect at the next frame.
    void SetGainNow(double value);

private:
    std::atomic<float> gain_{1.0f};
};

// The number of initial parameter values a type takes (bypass included);
// 0 for a type outside 0..11.
uint32_t AudioEffect_ParamCount(int32_t type);
// An effect of type 0..11 from `values` (AudioEffect_ParamCount(type) of
// them; null for all zero) and the device format; empty for another type.
std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* values, AudioDeviceFormat format);
