/*
 * Describes the parameters of the twelve effect types, creates effects by type number and
 * implements the shared bypass and the gain effect. Parameter changes are limited by the tables
 * and then handed to the processing side through atomics, so Process takes no lock. For the gain,
 * a setter stores the target and raises a flag, and the next Process call picks both up. Index 0
 * is bypass for every type, in the tables as well as in SetParam.
 */
#include "qxal/Audio_Effect.h"

#include <cfloat>
#include <cmath>

#include "qxal/Audio_Effects.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace audio_effect {
// Shared by every effect constructed, including the gain effect inside each bus, so the ids of
// effects made through the factory need not be consecutive. The atomic increment keeps ids
// distinct across threads until the 32-bit counter wraps.
std::atomic<uint32_t> g_nextEffectId{0};

// Stands for no practical upper limit, yet still finite: clamping turns positive infinity into
// this value.
constexpr double kMax = DBL_MAX;
// Must stay the first row of each table, because index 0 is treated as bypass by SetParam and
// exempted from truncation in AudioEffect_ClampParam.
#define BYPASS_ROW {"bypass", 0.0, 1.0, 0.0, true}
const AudioEffectParamInfo kBitcrusher[] = {BYPASS_ROW,
                                            {"gain", 0.0, kMax, 1.0, false},
                                            {"factor", 1.0, 100.0, 20.0, true},
                                            {"resolution", 2.0, 16.0, 8.0, true},
                                            {"mix", 0.0, 1.0, 0.8, false}};
const AudioEffectParamInfo kDelay[] = {BYPASS_ROW,
                                       {"time", 0.0, 5.0, 0.2, false},
                                       {"feedback", 0.0, 1.0, 0.5, false},
                                       {"mix", 0.0, 1.0, 0.35, false}};
const AudioEffectParamInfo kGain[] = {BYPASS_ROW, {"gain", 0.0, kMax, 0.5, false}};
const AudioEffectParamInfo kHpf[] = {BYPASS_ROW, {"cutoff", 10.0, 21600.0, 1500.0, false}, {"q", 1.0, 100.0, 1.5, false}};
const AudioEffectParamInfo kLpf[] = {BYPASS_ROW, {"cutoff", 10.0, 21600.0, 500.0, false}, {"q", 1.0, 100.0, 1.5, false}};
const AudioEffectParamInfo kReverb[] = {BYPASS_ROW,
                                        {"size", 0.0, 1.0, 0.7, false},
                                        {"damp", 0.0, 1.0, 0.1, false},
                                        {"mix", 0.0, 1.0, 0.35, false}};
const AudioEffectParamInfo kTremolo[] = {BYPASS_ROW,
                                         {"rate", 0.0, 20.0, 5.0, false},
                                         {"intensity", 0.0, 1.0, 1.0, false},
                                         {"offset", 0.0, 1.0, 0.0, false},
                                         {"shape", 0.0, 4.0, 0.0, true}};
// The gain's minimum lies just above zero, here and in both shelf tables, so a request for 0
// becomes 1e-06.
const AudioEffectParamInfo kPeak[] = {BYPASS_ROW,
                                      {"freq", 10.0, 21600.0, 1500.0, false},
                                      {"q", 1.0, 100.0, 1.0, false},
                                      {"gain", 1e-06, kMax, 0.01, false}};
const AudioEffectParamInfo kHiShelf[] = {BYPASS_ROW,
                                         {"freq", 10.0, 21600.0, 5000.0, false},
                                         {"q", 1.0, 100.0, 1.0, false},
                                         {"gain", 1e-06, kMax, 0.01, false}};
const AudioEffectParamInfo kLoShelf[] = {BYPASS_ROW,
                                         {"freq", 10.0, 21600.0, 500.0, false},
                                         {"q", 1.0, 100.0, 1.0, false},
                                         {"gain", 1e-06, kMax, 0.01, false}};
// With bypass as its only row, any index from 1 up is out of range and AudioEffect_ClampParam
// returns its value unchanged.
const AudioEffectParamInfo kEq[] = {BYPASS_ROW};
const AudioEffectParamInfo kCompressor[] = {BYPASS_ROW,
                                            {"ingain", 0.0, kMax, 1.0, false},
                                            {"threshold", 0.001, 1.0, 0.125, false},
                                            {"ratio", 1.0, kMax, 4.0, false},
                                            {"attack", 0.001, 0.1, 0.05, false},
                                            {"release", 0.01, 1.0, 0.25, false},
                                            {"outgain", 0.0, kMax, 1.0, false}};
#undef BYPASS_ROW

struct Table {
    const AudioEffectParamInfo* rows;
    uint32_t count;
};
// The count comes from the array's size, so the argument must be one of the arrays above and not a
// pointer. Adding a row needs no other change here.
#define TABLE(t) {t, uint32_t(sizeof(t) / sizeof(t[0]))}
// Indexed directly by type number, so the order has to match the AUDIO_EFFECT constants. A new
// type also needs the bound in AudioEffect_ParamTable raised and a case in AudioEffect_Create.
const Table kTables[12] = {TABLE(kBitcrusher), TABLE(kDelay),   TABLE(kGain),    TABLE(kHpf),
                           TABLE(kLpf),        TABLE(kReverb),  TABLE(kTremolo), TABLE(kPeak),
                           TABLE(kHiShelf),    TABLE(kLoShelf), TABLE(kEq),      TABLE(kCompressor)};
#undef TABLE
}  // namespace audio_effect

// An unknown type gives null and a count of 0. The count pointer may be null when only the rows
// are wanted.
const AudioEffectParamInfo* AudioEffect_ParamTable(int32_t type, uint32_t* count) {
    const bool known = type >= 0 && type < 12;
    if (count) *count = known ? audio_effect::kTables[type].count : 0;
    return known ? audio_effect::kTables[type].rows : nullptr;
}

uint32_t AudioEffect_ParamCount(int32_t type) {
    uint32_t count = 0;
    AudioEffect_ParamTable(type, &count);
    return count;
}

// Limits first and truncates afterwards. For the bitcrusher's factor (index 2), 250 becomes 100,
// 7.9 becomes 7 and 0.5 becomes 1. An unknown type or index returns the value untouched, even NaN.
double AudioEffect_ClampParam(int32_t type, uint32_t index, double value) {
    uint32_t count = 0;
    const AudioEffectParamInfo* rows = AudioEffect_ParamTable(type, &count);
    if (!rows || index >= count) return value;
    const AudioEffectParamInfo& row = rows[index];
    // NaN fails every comparison and takes the minimum.
    double v = value >= row.minimum ? value : row.minimum;
    if (v > row.maximum) v = row.maximum;
    // Bypass is on for any non-zero value: 0.3 must not truncate to off.
    return row.integer && index != 0 ? std::trunc(v) : v;
}

const double SmoothedValue::kCoefficient = std::exp(-0.02617993950843811);

// Without a current context or device the result keeps the default values of AudioDeviceFormat, so
// callers get a format in every case.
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

// Handles bypass alone and ignores other indices; effects with more parameters have to handle
// theirs in their own version, as GainEffect does.
void AudioEffect::SetParam(uint32_t index, double value) {
    if (index == 0) SetBypass(this, value);
}

void AudioEffect::SetBypass(AudioEffect* effect, double value) {
    // NaN compares false both ways and so clamps to 0.
    const double clamped = value > 1.0 ? 1.0 : (value > 0.0 ? value : 0.0);
    // Relaxed order is enough because the flag announces no other data. A value of 0.3 switches
    // bypass on; -2 switches it off.
    effect->bypass_.store(clamped != 0.0 ? 1 : 0, std::memory_order_relaxed);
}

GainEffect::GainEffect() = default;

// Expects bypass at values[0] and gain at values[1]. A null array gives an active effect with gain
// 0, which silences its input. The gain is set with Reset and needs no snap flag.
GainEffect::GainEffect(const double* values) {
    SetBypass(this, values ? values[0] : 0.0);
    gain_.Reset(AudioEffect_ClampParam(AUDIO_EFFECT_GAIN, 1, values ? values[1] : 0.0));
}

void GainEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    // The acquire pairs with the release in SetGainNow, so a raised flag guarantees that the new
    // target is visible. The exchange consumes the request, even when samples is null.
    if (snap_.exchange(false, std::memory_order_acquire)) gain_.Reset(gain_.Target());
    if (!samples) return;
    // Read once, so a bypass change made during a block takes effect with the next one.
    const bool bypassed = Bypassed();
    for (uint32_t f = 0; f < frames; ++f) {
        // One step per frame, not per sample, gives all channels of a frame the same gain. It also
        // advances while bypassed, so the smoothing does not stand still. In stereo, frame 3
        // starts at sample 6.
        const double g = gain_.Next();
        if (bypassed) continue;
        float* frame = samples + size_t(f) * channels;
        for (uint32_t c = 0; c < channels; ++c) frame[c] = float(frame[c] * g);
    }
}

void GainEffect::SetParam(uint32_t index, double value) {
    if (index == 0) SetBypass(this, value);
    if (index == 1) SetGainNow(value);
}

// The target must be stored before the flag; in the reverse order Process could consume the
// request and snap to the old gain. Of several calls between two blocks the last one wins, and a
// negative value is clamped to 0.
void GainEffect::SetGainNow(double value) {
    gain_.SetTarget(AudioEffect_ClampParam(AUDIO_EFFECT_GAIN, 1, value));
    snap_.store(true, std::memory_order_release);
}

// Each call makes a separate effect with its own id, and an unknown type gives null. Bitcrusher,
// gain and EQ are built without the device format. The values array goes to the constructor
// unchecked, in the order of the type's table.
std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* values, AudioDeviceFormat format) {
    switch (type) {
        case AUDIO_EFFECT_BITCRUSHER: return std::make_shared<BitcrusherEffect>(values);
        case AUDIO_EFFECT_DELAY: return std::make_shared<DelayEffect>(values, format);
        case AUDIO_EFFECT_GAIN: return std::make_shared<GainEffect>(values);
        case AUDIO_EFFECT_HPF2: return std::make_shared<HPF2Effect>(values, format);
        case AUDIO_EFFECT_LPF2: return std::make_shared<LPF2Effect>(values, format);
        case AUDIO_EFFECT_REVERB1: return std::make_shared<Reverb1Effect>(values, format);
        case AUDIO_EFFECT_TREMOLO: return std::make_shared<TremoloEffect>(values, format);
        case AUDIO_EFFECT_PEAKEQ: return std::make_shared<PeakEQEffect>(values, format);
        case AUDIO_EFFECT_HISHELF: return std::make_shared<HiShelfEffect>(values, format);
        case AUDIO_EFFECT_LOSHELF: return std::make_shared<LoShelfEffect>(values, format);
        case AUDIO_EFFECT_EQ: return std::make_shared<EQEffect>(values);
        case AUDIO_EFFECT_COMPRESSOR: return std::make_shared<CompressorEffect>(values, format);
        default: return nullptr;
    }
}
