#include "qxal/Audio_Effect.h"

#include <cmath>

#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace audio_effect {
std::atomic<uint32_t> g_nextEffectId{0};

// Parameter counts by type: bitcrusher, delay, gain, HPF2, LPF2, reverb,
// tremolo, peak EQ, high shelf, low shelf, EQ (bypass only here; its bands
// are effects of their own), compressor.
constexpr uint32_t kParamCounts[12] = {5, 4, 2, 3, 3, 4, 5, 4, 4, 4, 1, 7};
}  // namespace audio_effect

AudioDeviceFormat Audio_GetDeviceFormat() {
    AudioDeviceFormat format;
    ALCcontext_struct* context = qxalcGetCurrentContext();
    ALCdevice_struct* device = context ? qxalcGetContextsDevice(context) : nullptr;
    if (!device) return format;
    format.sampleRate = device->Frequency;
    format.channels = uint32_t(device->NumChan);
    return format;
}

AudioEffect::AudioEffect() : id_(audio_effect::g_nextEffectId.fetch_add(1)) {}

void AudioEffect::SetDeviceFormat(AudioDeviceFormat format) { format_ = format; }

void AudioEffect::SetParam(uint32_t index, double value) {
    if (index == 0) SetBypass(this, value);
}

void AudioEffect::SetBypass(AudioEffect* effect, double value) {
    // NaN compares false both ways and so clamps to 0.
    const double clamped = value > 1.0 ? 1.0 : (value > 0.0 ? value : 0.0);
    effect->bypass_.store(clamped != 0.0 ? 1 : 0, std::memory_order_relaxed);
}

PassThroughEffect::PassThroughEffect(int32_t type, uint32_t paramCount, const double* values,
                                     AudioDeviceFormat format)
    : type_(type), count_(paramCount > 8 ? 8 : paramCount) {
    AudioEffect::SetDeviceFormat(format);
    if (values)
        for (uint32_t i = 0; i < count_; ++i) SetParam(i, values[i]);
}

void PassThroughEffect::Process(float*, uint32_t, uint32_t) {}

void PassThroughEffect::SetParam(uint32_t index, double value) {
    if (index >= count_) return;
    if (index == 0) {
        SetBypass(this, value);
        params_[0] = Bypassed() ? 1.0 : 0.0;
        return;
    }
    params_[index] = value;
}

double PassThroughEffect::Param(uint32_t index) const { return index < count_ ? params_[index] : 0.0; }

GainEffect::GainEffect() = default;

GainEffect::GainEffect(const double* values) {
    if (!values) {
        SetGainNow(0.0);
        return;
    }
    SetBypass(this, values[0]);
    SetGainNow(values[1]);
}

void GainEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    if (Bypassed() || !samples) return;
    const float gain = GetGain();
    const size_t count = size_t(channels) * size_t(frames);
    for (size_t i = 0; i < count; ++i) samples[i] *= gain;
}

void GainEffect::SetParam(uint32_t index, double value) {
    if (index == 0) SetBypass(this, value);
    if (index == 1) SetGainNow(value);
}

void GainEffect::SetGainNow(double value) {
    const double v = value > 0.0 ? value : 0.0;
    gain_.store(std::isfinite(v) ? float(v) : 3.4028235e38f, std::memory_order_relaxed);
}

uint32_t AudioEffect_ParamCount(int32_t type) {
    if (type < 0 || type > 11) return 0;
    return audio_effect::kParamCounts[type];
}

std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* values, AudioDeviceFormat format) {
    if (type < 0 || type > 11) return nullptr;
    if (type == 2) return std::make_shared<GainEffect>(values);
    // The bitcrusher takes no format; the stand-in keeps what it is given.
    const AudioDeviceFormat used = type == 0 ? AudioDeviceFormat{} : format;
    return std::make_shared<PassThroughEffect>(type, AudioEffect_ParamCount(type), values, used);
}
