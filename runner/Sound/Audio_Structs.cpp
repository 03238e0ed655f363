/*
 * Gives scripts effect and bus objects that stand for handles in the audio library. A property
 * write reaches SetParam, which limits the value, stores it in the struct and passes it on to the
 * library. Putting an effect in a bus slot makes a new library instance for that placement, so one
 * effect struct can serve several slots, and emptying the slot releases it. Structs may be deleted
 * on the collector thread, which must not call the library: their handles wait in queues under a
 * mutex until AudioStructs_ReleaseQueued runs on the main thread, at each tick and before
 * shut-down. Handle lookups answer the main bus for a bus struct already condemned.
 */
#include "runner/Sound/Audio_Structs.h"

#include <cfloat>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "qxal/Audio_Api.h"
#include "qxal/Audio_Result.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/CommandLine.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Variable/JSObject.h"

namespace audio_structs {

// Stands for no practical upper limit; an infinite value is still brought down to a finite one by
// Clamp.
constexpr double kMax = DBL_MAX;

// Rows hold name, minimum, maximum, default and kind. A row's position is the parameter index used
// in params, in the accessors and in the library calls, so rows must not be reordered; bypass is
// at index 0 in every table.
const AudioParamInfo kBitcrusher[] = {{"bypass", 0, 1, 0, 1},      {"gain", 0, kMax, 1, 0},
                                      {"factor", 1, 100, 20, 1},   {"resolution", 2, 16, 8, 1},
                                      {"mix", 0, 1, 0.8, 0}};
const AudioParamInfo kDelay[] = {{"bypass", 0, 1, 0, 1}, {"time", 0, 5, 0.2, 0}, {"feedback", 0, 1, 0.5, 0},
                                 {"mix", 0, 1, 0.35, 0}};
const AudioParamInfo kGain[] = {{"bypass", 0, 1, 0, 1}, {"gain", 0, kMax, 0.5, 0}};
// The cutoff limits here are not what SetParam applies: for parameter 1 of a filter it works out
// the range from the sample rate. The 21600 equals 0.45 times 48000.
const AudioParamInfo kHPF2[] = {{"bypass", 0, 1, 0, 1}, {"cutoff", 10, 21600, 1500, 0}, {"q", 1, 100, 1.5, 0}};
const AudioParamInfo kLPF2[] = {{"bypass", 0, 1, 0, 1}, {"cutoff", 10, 21600, 500, 0}, {"q", 1, 100, 1.5, 0}};
const AudioParamInfo kReverb1[] = {{"bypass", 0, 1, 0, 1}, {"size", 0, 1, 0.7, 0}, {"damp", 0, 1, 0.1, 0},
                                   {"mix", 0, 1, 0.35, 0}};
const AudioParamInfo kTremolo[] = {{"bypass", 0, 1, 0, 1},   {"rate", 0, 20, 5, 0},  {"intensity", 0, 1, 1, 0},
                                   {"offset", 0, 1, 0, 0},   {"shape", 0, 4, 0, 1}};
// Gain is linear, and its default of 0.01 is -40 dB; the equaliser therefore sets the gain of its
// own default bands explicitly.
const AudioParamInfo kPeakEQ[] = {{"bypass", 0, 1, 0, 1}, {"freq", 10, 21600, 1500, 0}, {"q", 1, 100, 1, 0},
                                  {"gain", 0.000001, kMax, 0.01, 0}};
const AudioParamInfo kHiShelf[] = {{"bypass", 0, 1, 0, 1}, {"freq", 10, 21600, 5000, 0}, {"q", 1, 100, 1, 0},
                                   {"gain", 0.000001, kMax, 0.01, 0}};
const AudioParamInfo kLoShelf[] = {{"bypass", 0, 1, 0, 1}, {"freq", 10, 21600, 500, 0}, {"q", 1, 100, 1, 0},
                                   {"gain", 0.000001, kMax, 0.01, 0}};
// The equaliser has bypass as its sole parameter; the rest of its sound lies in its eight band
// effects.
const AudioParamInfo kEQ[] = {{"bypass", 0, 1, 0, 1}};
// The longest table, with indices 0 to 6; the accessor arrays below are sized for it.
const AudioParamInfo kCompressor[] = {{"bypass", 0, 1, 0, 1},         {"ingain", 0, kMax, 1, 0},
                                      {"threshold", 0.001, 1, 0.125, 0}, {"ratio", 1, kMax, 4, 0},
                                      {"attack", 0.001, 0.1, 0.05, 0},  {"release", 0.01, 1, 0.25, 0},
                                      {"outgain", 0, kMax, 1, 0}};

struct TypeInfo {
    const char* className;
    const char* prototypeName;
    const AudioParamInfo* table;
    int32_t count;
};
// Needs the name as a literal, since "Prototype" is joined to it by the preprocessor's string
// concatenation, and the table as a true array, since sizeof counts its rows.
#define VN_TYPE(name, table) {name, name "Prototype", table, int32_t(sizeof(table) / sizeof(table[0]))}
// Indexed directly by effect type, so the order must match the AUDIO_EFFECT constants.
const TypeInfo kTypes[kAudioEffectTypeCount] = {
    VN_TYPE("BitcrusherEffect", kBitcrusher), VN_TYPE("DelayEffect", kDelay),
    VN_TYPE("GainEffect", kGain),             VN_TYPE("HPF2Effect", kHPF2),
    VN_TYPE("LPF2Effect", kLPF2),             VN_TYPE("Reverb1Effect", kReverb1),
    VN_TYPE("TremoloEffect", kTremolo),       VN_TYPE("PeakEQEffect", kPeakEQ),
    VN_TYPE("HiShelfEffect", kHiShelf),       VN_TYPE("LoShelfEffect", kLoShelf),
    VN_TYPE("EQEffect", kEQ),                 VN_TYPE("CompressorEffect", kCompressor),
};
#undef VN_TYPE

const AudioParamInfo kBusParams[] = {{"bypass", 0, 1, 0, 1}, {"gain", 0, kMax, 1, 0}};

// One prototype per effect type, passed by address to InitNativeClass and cleared by
// AudioStructs_ForgetPrototypes.
QXObjectBase* g_effectPrototypes[kAudioEffectTypeCount] = {};
QXObjectBase* g_busPrototype = nullptr;
// The main bus struct is kept here and not in g_busMap, so lookups have to test it separately.
AudioBusStruct* g_mainBus = nullptr;
// Plain pointers that keep no struct alive: a struct has to leave the map before it is deleted,
// which PreFree sees to.
std::unordered_map<uint32_t, AudioBusStruct*> g_busMap;
// Handles of bus structs the collector condemned whose library bus is not
// released yet (main thread only): they answer the main bus struct.
std::unordered_set<uint32_t> g_condemnedBuses;

// Handles the collector thread left for the main thread.
std::mutex g_queueMutex;
// Both lists are touched only with g_queueMutex held.
std::vector<uint32_t> g_queuedBuses;
std::vector<uint32_t> g_queuedEffects;

// These are the types whose parameter 1 is a frequency (cutoff or freq), which SetParam limits by
// the sample rate.
bool IsFilter(uint32_t type) {
    return type == AUDIO_EFFECT_HPF2 || type == AUDIO_EFFECT_LPF2 || type == AUDIO_EFFECT_PEAKEQ ||
           type == AUDIO_EFFECT_HISHELF || type == AUDIO_EFFECT_LOSHELF;
}

// Above the maximum gives the maximum; not above the minimum (NaN included)
// the minimum; kind 1 floors.
double Clamp(const AudioParamInfo& row, double value) {
    // For the bitcrusher's resolution (2 to 16, kind 1), 20 gives 16, 7.9 gives 7 and NaN gives 2.
    double v = value > row.maximum ? row.maximum : value;
    if (!(v > row.minimum)) v = row.minimum;
    return row.kind == 1 ? std::floor(v) : v;
}

double ToNumber(const RValue* v) { return RValue_Kind(v) == VALUE_NUMBER ? v->val : RValue_ToReal(v); }
// Makes stored values match single precision: 0.1 becomes about 0.1000000015.
double RoundToFloat(double v) { return double(float(v)); }
// The low 32 bits of the argument carry the array index; INT32_MIN there means that the property
// was accessed without one.
bool IsWhole(RValue** args, int32_t slot) { return int32_t(args[slot]->v64) == INT32_MIN; }
int32_t IndexOf(RValue** args, int32_t slot) { return int32_t(args[slot]->v64); }

// --- effect property accessors ---------------------------------------------------

void GetType(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue**) {
    result->v64 = 0;
    result->v32 = int32_t(static_cast<AudioEffectStruct*>(self)->type);
    result->flags = 0;
    result->kind = VALUE_INT32;
}
// Answered from the struct's own copy, so it works with no library instance and no running
// library.
void GetBypass(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue**) {
    RValue_FromBool(result, static_cast<AudioEffectStruct*>(self)->params[0] != 0.0);
}
void SetBypass(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    static_cast<AudioEffectStruct*>(self)->SetParam(0, RValue_ToBool(args[0]) ? 1.0 : 0.0);
}
// An accessor is a plain function pointer and isn't told which property it serves, so the index is
// built in as a template argument.
template <int I>
void GetParamAt(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue**) {
    auto* e = static_cast<AudioEffectStruct*>(self);
    RValue_FromReal(result, size_t(I) < e->params.size() ? e->params[I] : 0.0);
}
template <int I>
void SetParamAt(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    auto* e = static_cast<AudioEffectStruct*>(self);
    // Rounded first, then limited by SetParam; an index past the effect's own parameters is
    // ignored.
    if (size_t(I) < e->params.size()) e->SetParam(I, RoundToFloat(ToNumber(args[0])));
}
template <int I>
void GetBand(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue**) {
    // The cast holds because BuildPropertyRows installs these getters for the equaliser type
    // alone.
    AudioEffectStruct* band = static_cast<EQEffectStruct*>(self)->bands[I];
    if (band != nullptr) {
        RValue_FromObject(result, band);
    } else {
        result->v64 = 0;
        result->flags = 0;
        result->kind = VALUE_UNDEFINED;
    }
}

// Entry 0 is null because bypass has its own accessors, which convert to and from a boolean.
const PropertyAccessorFn kParamGetters[7] = {nullptr,          GetParamAt<1>, GetParamAt<2>, GetParamAt<3>,
                                             GetParamAt<4>,    GetParamAt<5>, GetParamAt<6>};
const PropertyAccessorFn kParamSetters[7] = {nullptr,          SetParamAt<1>, SetParamAt<2>, SetParamAt<3>,
                                             SetParamAt<4>,    SetParamAt<5>, SetParamAt<6>};
// The position is the band index shared by kBandTypes, kBandGetters, the bands array and the
// library's sub-effect slots; all must keep one order.
const char* const kBandNames[8] = {"locut", "loshelf", "eq1", "eq2", "eq3", "eq4", "hishelf", "hicut"};
const int32_t kBandTypes[8] = {AUDIO_EFFECT_HPF2,   AUDIO_EFFECT_LOSHELF, AUDIO_EFFECT_PEAKEQ, AUDIO_EFFECT_PEAKEQ,
                               AUDIO_EFFECT_PEAKEQ, AUDIO_EFFECT_PEAKEQ,  AUDIO_EFFECT_HISHELF, AUDIO_EFFECT_LPF2};
const PropertyAccessorFn kBandGetters[8] = {GetBand<0>, GetBand<1>, GetBand<2>, GetBand<3>,
                                            GetBand<4>, GetBand<5>, GetBand<6>, GetBand<7>};

// "type", "bypass", then one row per further parameter (or the eight bands).
int32_t BuildPropertyRows(uint32_t type, NativeClassProperty* rows) {
    // Returns the number of rows written. The compressor's 7 parameters give 8 rows and the
    // equaliser gives 10, the size of the caller's array. Type and the bands have no setter.
    rows[0] = {"type", GetType, nullptr};
    rows[1] = {"bypass", GetBypass, SetBypass};
    if (type == AUDIO_EFFECT_EQ) {
        for (int32_t i = 0; i < 8; ++i) rows[2 + i] = {kBandNames[i], kBandGetters[i], nullptr};
        return 10;
    }
    const TypeInfo& t = kTypes[type];
    // Shifted by one because "type" takes row 0: parameter 1 goes to row 2.
    for (int32_t i = 1; i < t.count; ++i) rows[1 + i] = {t.table[i].name, kParamGetters[i], kParamSetters[i]};
    return t.count + 1;
}

// Reads e->type, so the base constructor must have run first.
void InitEffectClass(AudioEffectStruct* e) {
    NativeClassProperty rows[10];
    const int32_t n = BuildPropertyRows(e->type, rows);
    QXObjectBase::InitNativeClass(e, &g_effectPrototypes[e->type], kTypes[e->type].className,
                                  kTypes[e->type].prototypeName, rows, n);
}

// The value of a parameter from params: the member when it has one, else the
// default; rounded to single precision either way.
double ParamFromStruct(QXObjectBase* params, const AudioParamInfo& row) {
    double value = row.defaultValue;
    if (params != nullptr && JS_HasProperty(params, row.name)) {
        RValue member;
        member.v64 = 0;
        member.flags = 0;
        member.kind = VALUE_UNDEFINED;
        JS_GetProperty(params, &member, row.name);
        value = ToNumber(&member);
    }
    return RoundToFloat(value);
}

// --- bus property accessors --------------------------------------------------------

void GetBusBypass(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue**) {
    // Bus values are read back from the library, unlike effect values; when audio is not running
    // the answer is 0, so bypass reads as false.
    RValue_FromBool(result, Audio_BusGetParameter(static_cast<AudioBusStruct*>(self), 0) != 0.0);
}
void SetBusBypass(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    static_cast<AudioBusStruct*>(self)->SetParam(0, RValue_ToBool(args[0]) ? 1.0 : 0.0);
}
void GetBusGain(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue**) {
    RValue_FromReal(result, Audio_BusGetParameter(static_cast<AudioBusStruct*>(self), 1));
}
void SetBusGain(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    // Not rounded to single precision, unlike the effect parameters.
    static_cast<AudioBusStruct*>(self)->SetParam(1, ToNumber(args[0]));
}
void SetEffectValue(RValue* v, AudioEffectStruct* e) {
    if (e != nullptr) {
        RValue_FromObject(v, e);
    } else {
        v->v64 = 0;
        v->flags = 0;
        v->kind = VALUE_UNDEFINED;
    }
}
// Without an index the script gets a new array built from the eight slots; with one it gets that
// slot's effect, or undefined for an empty slot.
void GetBusEffects(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t argc, RValue** args) {
    auto* bus = static_cast<AudioBusStruct*>(self);
    if (argc < 1 || IsWhole(args, 0)) {
        // The result is about to be overwritten, so a counted value it still holds has to be let
        // go first.
        RValue_FreeIfCounted(result);
        result->pRefArray = Array_Create();
        result->flags = 0;
        result->kind = VALUE_ARRAY;
        for (int32_t i = 0; i < 8; ++i) {
            RValue item;
            SetEffectValue(&item, bus->effects[i]);
            Array_SetElement(result, &item, nullptr, i);
        }
        return;
    }
    const int32_t index = IndexOf(args, 0);
    if (index >= 8) {
        Error_Raise("Invalid index %d for array of size %d.", index, 8);
        return;
    }
    // A negative index raises no error and leaves the result as the caller set it.
    if (index < 0) return;
    SetEffectValue(result, bus->effects[index]);
}
// The setter's count is 1 (the value); the index follows it.
void SetBusEffects(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    auto* bus = static_cast<AudioBusStruct*>(self);
    if (IsWhole(args, 1)) {
        Error_Raise("Cannot overwrite Struct.AudioBus.effects - access elements by index.");
        return;
    }
    // Negative indices are not refused here: -1 becomes 4294967295 as a slot, which SetEffect
    // ignores as above 7.
    const int32_t index = IndexOf(args, 1);
    if (index >= 8) {
        Error_Raise("Invalid index %d for array of size %d.", index, 8);
        return;
    }
    const RValue* v = args[0];
    const uint32_t k = RValue_Kind(v);
    // The object's kind must be checked before the cast, since a script can assign any struct.
    if (k == VALUE_OBJECT && v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_AUDIO_EFFECT) {
        bus->SetEffect(uint32_t(index), static_cast<AudioEffectStruct*>(v->pObj));
    } else if (k == VALUE_UNDEFINED) {
        bus->SetEffect(uint32_t(index), nullptr);
    } else {
        Error_Raise("Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined.");
    }
}
const NativeClassProperty kBusRows[] = {
    {"bypass", GetBusBypass, SetBusBypass}, {"gain", GetBusGain, SetBusGain}, {"effects", GetBusEffects, SetBusEffects}};

// Like Step in the life-cycle code, but silent when audio is switched off; the warning is kept for
// calls outside the running state.
bool Pass(const char* name) {
    if (!g_AudioEnabled) return false;
    if (g_AudioInterfaceState != 1) {
        Error_Warning("Warning: Prevented call into an uninitialised qxal from %s\n", name);
        return false;
    }
    return true;
}

}  // namespace audio_structs

using namespace audio_structs;

// Gives undefined until Audio_Init has made the main bus, and again once that struct is destroyed.
bool AudioBus_MainValue(RValue* out) {
    if (g_mainBus == nullptr) {
        out->v64 = 0;
        out->flags = 0;
        out->kind = VALUE_UNDEFINED;
    } else {
        RValue_FromObject(out, g_mainBus);
    }
    return true;
}

// An unknown type gives null and a count of 0; the count pointer may be null.
const AudioParamInfo* AudioEffect_GetParamTable(int32_t type, int32_t* count) {
    if (type < 0 || type >= kAudioEffectTypeCount) {
        if (count != nullptr) *count = 0;
        return nullptr;
    }
    if (count != nullptr) *count = kTypes[type].count;
    return kTypes[type].table;
}

// --- effect structs ----------------------------------------------------------------

AudioEffectStruct::AudioEffectStruct(uint32_t effectType)
    : QXObjectBase(0, kDefaultMemberKindUnset), type(effectType) {
    EnterObjectTable(OBJECT_KIND_AUDIO_EFFECT);
    // The size fixes which indices SetParam accepts. The zeros are placeholders: Create, or the
    // equaliser's constructor, fills in the real starting values.
    params.assign(size_t(kTypes[effectType].count), 0.0);
}

AudioEffectStruct* AudioEffectStruct::Create(int32_t type, QXObjectBase* params) {
    // The unsigned comparison also turns away negative types: -1 becomes 4294967295.
    if (uint32_t(type) > 11u) return nullptr;
    if (type == AUDIO_EFFECT_EQ) return new EQEffectStruct(params);
    auto* e = new AudioEffectStruct(uint32_t(type));
    InitEffectClass(e);
    const TypeInfo& t = kTypes[type];
    // Defaults take the same path as script values and are limited too. There are no instances
    // yet, so this just fills params.
    for (int32_t i = 0; i < t.count; ++i) e->SetParam(i, ParamFromStruct(params, t.table[i]));
    return e;
}

// With deferRelease set this may be the collector thread, so the handles are queued; otherwise
// they are released at once.
AudioEffectStruct::~AudioEffectStruct() {
    if (deferRelease) {
        QueueHandles();
    } else {
        for (uint32_t h : instances) QXAL_EffectRelease(h);
    }
    instances.clear();
}

void AudioEffectStruct::QueueHandles() {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queuedEffects.insert(g_queuedEffects.end(), instances.begin(), instances.end());
}

void AudioEffectStruct::Free(bool keepTable) {
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

// The flag must be set before the delete, because the destructor reads it to choose between
// queueing and releasing.
void AudioEffectStruct::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    deferRelease = true;
    delete this;
}

void AudioEffectStruct::SetParam(int32_t index, double value) {
    if (index < 0 || size_t(index) >= params.size()) return;
    double result;
    if (index == 1 && IsFilter(type)) {
        uint32_t rate = 48000;
        if (Audio_ReportResult(QXAL_EngineGetSampleRate(&rate)) != QXAL_OK) rate = 48000;
        // The upper limit follows the output rate: 44100 gives 19845 and 48000 gives 21600. If the
        // rate can't be read, 48000 is assumed.
        const double upper = double(rate) * 0.45;
        result = value > upper ? upper : value;
        // Phrased so that NaN, which fails every comparison, also ends at 10.
        if (!(result > 10.0)) result = 10.0;
    } else {
        result = Clamp(kTypes[type].table[index], value);
    }
    // Kept in the struct as well as sent to the instances, because CreateEffectInstance starts
    // later instances from params.
    params[size_t(index)] = result;
    for (uint32_t h : instances) QXAL_EffectSetParameter(h, uint32_t(index), result);
}

// Each call makes a further library instance with the current parameters. The handle is recorded
// so that SetParam can reach it; on failure nothing is recorded and the result is uint32_t(-1).
uint32_t AudioEffectStruct::CreateEffectInstance() {
    uint32_t handle = uint32_t(-1);
    if (Audio_ReportResult(QXAL_EffectCreate(int32_t(type), params.data(), &handle)) != QXAL_OK) {
        return uint32_t(-1);
    }
    instances.push_back(handle);
    return handle;
}

// Releases one placement and leaves the others sounding; a handle this struct doesn't own is
// ignored.
void AudioEffectStruct::ReleaseInstance(uint32_t handle) {
    for (size_t i = 0; i < instances.size(); ++i) {
        if (instances[i] == handle) {
            QXAL_EffectRelease(handle);
            instances.erase(instances.begin() + long(i));
            return;
        }
    }
}

EQEffectStruct::EQEffectStruct(QXObjectBase* params) : AudioEffectStruct(AUDIO_EFFECT_EQ) {
    InitEffectClass(this);
    // Parameter 0 is set here because Create returns this object without running its own parameter
    // loop.
    SetParam(0, ParamFromStruct(params, kEQ[0]));
    QXObjectBase* bandParams[8] = {};
    if (params != nullptr) {
        for (int32_t i = 0; i < 8; ++i) {
            RValue member;
            member.v64 = 0;
            member.flags = 0;
            member.kind = VALUE_UNSET;
            // Only a member that holds a struct counts as given; a missing band or one of another
            // kind leaves null and gets the defaults below.
            JS_GetOwnProperty(params, &member, kBandNames[i]);
            if (RValue_Kind(&member) == VALUE_OBJECT && member.pObj != nullptr) bandParams[i] = member.pObj;
        }
    }
    for (int32_t i = 0; i < 8; ++i) bands[i] = AudioEffectStruct::Create(kBandTypes[i], bandParams[i]);
    // Band defaults where no band struct was given; with no struct at all
    // the shelves and the first peak get the equaliser's own shape.
    const bool none = params == nullptr;
    // Starting frequencies by band index. The last is the low-pass table's maximum, which SetParam
    // lowers further at smaller sample rates, to 19845 at 44100.
    const double freqs[8] = {10, 200, 500, 1000, 2000, 3000, 5000, kLPF2[1].maximum};
    // In decibels. With no struct at all the low shelf gets +12, the first peak -24 and the high
    // shelf +18; with a struct that merely omits a band, that band gets 0 dB and is flat.
    const double gainsDb[8] = {0, none ? 12.0 : 0.0, none ? -24.0 : 0.0, 0, 0, 0, none ? 18.0 : 0.0, 0};
    for (int32_t i = 0; i < 8; ++i) {
        // A band with its own struct was filled by Create, defaults for its missing members
        // included, and is left alone.
        if (bandParams[i] != nullptr || bands[i] == nullptr) continue;
        bands[i]->SetParam(1, freqs[i]);
        // The outer bands are high-pass and low-pass filters: they have no gain row, so parameter
        // 2, their q, is set to 1 in place of the table's 1.5.
        if (i == 0 || i == 7) {
            bands[i]->SetParam(2, 1.0);
        } else {
            // Needed even for 0 dB, which is a linear gain of 1: the table's default would leave
            // the band at -40 dB.
            bands[i]->SetParam(3, Audio_DbToLin(gainsDb[i]));
        }
    }
    for (AudioEffectStruct* b : bands) GC_WriteBarrier(this, b);
}

// The bands are reachable by the collector through here, so they live as long as the equaliser
// does. They are added just when the base call reports a mark.
bool EQEffectStruct::Mark(uint32_t* markBits, int32_t bitCount) {
    const bool marked = QXObjectBase::Mark(markBits, bitCount);
    if (marked) {
        for (AudioEffectStruct* b : bands) GC_AddToMarkStack(b, false);
    }
    return marked;
}

// Every placement gets its own set of band instances, attached to the new equaliser instance by
// slot. The placement record remembers which belong together, so that ReleaseInstance can undo
// exactly this one.
uint32_t EQEffectStruct::CreateEffectInstance() {
    const uint32_t handle = AudioEffectStruct::CreateEffectInstance();
    if (handle == uint32_t(-1)) return handle;
    Placement p{handle, {}};
    for (uint32_t i = 0; i < 8; ++i) {
        p.bands[i] = bands[i] != nullptr ? bands[i]->CreateEffectInstance() : uint32_t(-1);
        QXAL_EffectSetSubEffect(handle, i, p.bands[i]);
    }
    placements.push_back(p);
    return handle;
}

void EQEffectStruct::ReleaseInstance(uint32_t handle) {
    // The equaliser instance goes first, so it no longer exists when the band instances attached
    // to it are released.
    AudioEffectStruct::ReleaseInstance(handle);
    // The band instances made for this placement go with it.
    for (size_t i = 0; i < placements.size(); ++i) {
        if (placements[i].equaliser != handle) continue;
        for (int32_t b = 0; b < 8; ++b) {
            if (bands[b] != nullptr && placements[i].bands[b] != uint32_t(-1)) {
                bands[b]->ReleaseInstance(placements[i].bands[b]);
            }
        }
        placements.erase(placements.begin() + long(i));
        return;
    }
}

// --- bus structs -------------------------------------------------------------------

const AudioParamInfo* AudioBus_GetParamTable(int32_t* count) {
    if (count != nullptr) *count = 2;
    return kBusParams;
}

// Takes over a library bus that already exists; it does not create one, nor enter itself in
// g_busMap.
AudioBusStruct::AudioBusStruct(uint32_t busHandle) : QXObjectBase(3, kDefaultMemberKindUnset), handle(busHandle) {
    InitNativeClass(this, &g_busPrototype, "AudioBus", "AudioBusPrototype", kBusRows, 3);
    EnterObjectTable(OBJECT_KIND_AUDIO_BUS);
    params = {kBusParams[0].defaultValue, kBusParams[1].defaultValue};
}

// On the collector thread the handle is queued. Otherwise Audio_BusDestroy ends the library bus,
// except for the main one, and forgets the handle.
AudioBusStruct::~AudioBusStruct() {
    if (deferRelease) {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queuedBuses.push_back(handle);
    } else {
        Audio_BusDestroy(this);
    }
    if (g_mainBus == this) g_mainBus = nullptr;
}

// Effects in the slots stay alive through their bus, even if the script keeps no other reference.
bool AudioBusStruct::Mark(uint32_t* markBits, int32_t bitCount) {
    const bool marked = QXObjectBase::Mark(markBits, bitCount);
    if (marked) {
        for (AudioEffectStruct* e : effects) GC_AddToMarkStack(e, false);
    }
    return marked;
}

void AudioBusStruct::PreFree() {
    QXObjectBase::PreFree();
    // Condemned, on the main thread: from now on its handle is never mapped
    // to it again, even while the collector thread is still deleting it.
    if (this == g_mainBus) return;
    auto it = g_busMap.find(handle);
    // The entry is removed only if it still points to this struct, so another struct registered
    // under the same handle would keep its place.
    if (it != g_busMap.end() && it->second == this) {
        g_busMap.erase(it);
        g_condemnedBuses.insert(handle);
    }
}

// Calls PreFree itself so that the handle leaves the map before the struct goes; ThreadFree does
// not.
void AudioBusStruct::Free(bool keepTable) {
    PreFree();
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void AudioBusStruct::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    deferRelease = true;
    delete this;
}

// Limits the value by the bus table, so gain is never below 0; indices other than 0 and 1 are
// ignored.
void AudioBusStruct::SetParam(int32_t index, double value) {
    if (index < 0 || index > 1) return;
    const double result = Clamp(kBusParams[index], value);
    params[size_t(index)] = result;
    Audio_BusSetParameter(this, uint32_t(index), result);
}

void AudioBusStruct::SetEffect(uint32_t slot, AudioEffectStruct* effect) {
    if (slot > 7) return;
    // 64 bits wide so that -1, an empty slot, can't be confused with an unsigned 32-bit handle.
    int64_t current = -1;
    if (Pass("AudioBusStruct::SetEffect")) {
        Audio_ReportResult(QXAL_BusGetEffect(handle, slot, &current));
        if (current != -1) {
            // The slot is cleared before the instance is released, so the bus doesn't refer to a
            // released effect.
            Audio_ReportResult(QXAL_BusClearEffect(handle, slot));
            if (effects[slot] != nullptr) effects[slot]->ReleaseInstance(uint32_t(current));
        }
    }
    effects[slot] = effect;
    if (effect != nullptr) {
        // Tells the collector about the new reference from this bus to the effect.
        GC_WriteBarrier(this, effect);
        const uint32_t instance = effect->CreateEffectInstance();
        QXAL_BusSetEffect(handle, slot, instance);
    }
}

AudioBusStruct* AudioBus_Create() {
    uint32_t handle = uint32_t(-1);
    if (Audio_ReportResult(QXAL_BusCreate(&handle)) != QXAL_OK) return nullptr;
    auto* bus = new AudioBusStruct(handle);
    // Registered so that AudioBus_FromHandle can turn an emitter's bus handle back into this
    // struct.
    g_busMap[handle] = bus;
    return bus;
}

// Wraps the library's own bus 0. It is added as a global object, and destroying it leaves the
// library bus alone.
void AudioBus_CreateMain() {
    g_mainBus = new AudioBusStruct(0);
    AddGlobalObject(g_mainBus);
}

AudioBusStruct* AudioBus_GetMain() { return g_mainBus; }

AudioBusStruct* AudioBus_FromHandle(uint32_t handle) {
    if (g_mainBus != nullptr && g_mainBus->handle == handle) return g_mainBus;
    // A condemned struct (maybe being deleted on the collector thread) is
    // never handed out: its emitters go to the main bus when the next tick
    // releases its library bus, and already count as the main bus's.
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        for (uint32_t h : g_queuedBuses)
            if (h == handle) return g_mainBus;
    }
    auto it = g_busMap.find(handle);
    if (it != g_busMap.end()) return it->second;
    // A condemned handle answers the main bus until AudioBus_Forget clears it; an unknown handle
    // gives null.
    return g_condemnedBuses.count(handle) != 0 ? g_mainBus : nullptr;
}

// Clears both records, so that the handle no longer answers for the old struct.
void AudioBus_Forget(uint32_t handle) {
    g_busMap.erase(handle);
    g_condemnedBuses.erase(handle);
}
size_t AudioBus_MapSize() { return g_busMap.size(); }

void AudioStructs_ReleaseQueued() {
    std::vector<uint32_t> buses, effects;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        // The lists are swapped out under the lock and worked through after it is dropped, so the
        // collector thread isn't held up by library calls.
        buses.swap(g_queuedBuses);
        effects.swap(g_queuedEffects);
    }
    const bool running = g_AudioEnabled && g_AudioInterfaceState == 1;
    for (uint32_t h : buses) {
        if (running && h != 0) QXAL_BusDestroy(h);
        // Done even when audio isn't running, and after the library bus is destroyed, so the
        // handle answers the main bus until then.
        AudioBus_Forget(h);
    }
    if (running) {
        // Effects go after the buses, so a bus destroyed in the same batch is gone before the
        // instances it used.
        for (uint32_t h : effects) QXAL_EffectRelease(h);
    }
}

size_t AudioStructs_QueuedCount() {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    return g_queuedBuses.size() + g_queuedEffects.size();
}

void AudioStructs_ForgetPrototypes() {
    for (QXObjectBase*& p : g_effectPrototypes) p = nullptr;
    g_busPrototype = nullptr;
}

// --- interface functions -------------------------------------------------------------

AudioBusStruct* Audio_BusCreate() {
    if (!Pass(__func__)) return nullptr;
    return AudioBus_Create();
}

void Audio_BusDestroy(AudioBusStruct* bus) {
    if (bus == nullptr) return;
    // The library has shut down and its buses with it, so all that remains is to drop the handle
    // from the maps.
    if (g_AudioEnabled && g_AudioInterfaceState == 2) {
        AudioBus_Forget(bus->handle);
        return;
    }
    // Handle 0 is the library's main bus: it is never destroyed from here.
    if (bus != g_mainBus && bus->handle != 0 && Pass(__func__)) Audio_ReportResult(QXAL_BusDestroy(bus->handle));
    // Runs whether or not the library call was made, so a deleted struct isn't left in the map.
    AudioBus_Forget(bus->handle);
}

void Audio_BusClearEmitters(AudioBusStruct* bus) {
    if (bus == nullptr || !Pass(__func__)) return;
    Audio_ReportResult(QXAL_BusClearEmitters(bus->handle));
}

// Asks for the count, then fetches that many ids. A null bus, stopped audio, a failed call or a
// bus without emitters gives an empty list.
std::vector<int32_t> Audio_BusGetEmitterIds(AudioBusStruct* bus) {
    std::vector<int32_t> ids;
    if (bus == nullptr || !Pass(__func__)) return ids;
    uint32_t n = 0;
    if (Audio_ReportResult(QXAL_BusGetNumEmitters(bus->handle, &n)) != QXAL_OK || n == 0) return ids;
    std::vector<uint32_t> raw(n);
    uint32_t written = 0;
    if (Audio_ReportResult(QXAL_BusGetEmitterIds(bus->handle, raw.data(), n, &written)) != QXAL_OK) return ids;
    // Keeps the range below inside raw, whatever count the library reports.
    if (written > n) written = n;
    ids.assign(raw.begin(), raw.begin() + written);
    return ids;
}

// Gives 0 for a null bus, when audio is not running, or if a failed call leaves the value unset.
double Audio_BusGetParameter(AudioBusStruct* bus, uint32_t parameter) {
    if (bus == nullptr || !Pass(__func__)) return 0.0;
    double out = 0.0;
    Audio_ReportResult(QXAL_BusGetParameter(bus->handle, parameter, &out));
    return out;
}

void Audio_BusSetParameter(AudioBusStruct* bus, uint32_t parameter, double value) {
    if (bus == nullptr || !Pass(__func__)) return;
    Audio_ReportResult(QXAL_BusSetParameter(bus->handle, parameter, value));
}

AudioEffectStruct* Audio_EffectStructCreate(int32_t type, QXObjectBase* params) {
    if (!Pass(__func__)) return nullptr;
    return AudioEffectStruct::Create(type, params);
}

// Null means that audio is not running, the library refused the emitter, or its bus handle is
// unknown here.
AudioBusStruct* Audio_EmitterGetBus(int32_t emitter) {
    if (!Pass(__func__)) return nullptr;
    uint32_t handle = 0;
    if (Audio_ReportResult(QXAL_EmitterGetBus(emitter, &handle)) != QXAL_OK) return nullptr;
    return AudioBus_FromHandle(handle);
}

// A null bus changes nothing; to return an emitter to the main bus, pass the main bus struct.
void Audio_EmitterSetBus(int32_t emitter, AudioBusStruct* bus) {
    if (bus == nullptr || !Pass(__func__)) return;
    Audio_ReportResult(QXAL_EmitterSetBus(emitter, bus->handle));
}
