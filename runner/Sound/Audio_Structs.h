// The script faces of the audio library's buses and effects.
//
// An AudioBus struct wraps one library bus: "bypass", "gain" and the eight
// "effects" slots. An effect struct (twelve classes, one per effect type)
// holds a description of an effect (its parameters, clamped on every write)
// and the library instances made from it: each placement in a bus slot makes
// one, each removal releases it, and every parameter write reaches all of
// them. The equaliser holds eight band structs of the filter types.
//
// The collector may free these structs on its own thread; there they only
// queue their library handles, released by the next Audio_Tick.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "qxal/Audio_Effect.h"
#include "runner/Variable/QXObjectBase.h"

struct RValue;

// One parameter: clamped to [minimum, maximum]; kind 1 is floored after.
struct AudioParamInfo {
    const char* name;
    double minimum;
    double maximum;
    double defaultValue;
    int32_t kind;
};

// The effect types (AudioEffectType) are the library's factory numbers.
constexpr int32_t kAudioEffectTypeCount = 12;

// The parameter table of a type (row 0 "bypass"), null outside 0..11.
const AudioParamInfo* AudioEffect_GetParamTable(int32_t type, int32_t* count);

class AudioEffectStruct : public QXObjectBase {
public:
    // Null for a type outside 0..11. params (or null) supplies members read
    // by parameter name.
    static AudioEffectStruct* Create(int32_t type, QXObjectBase* params);

    ~AudioEffectStruct() override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;

    // A new library instance, recorded; -1 when the library refused.
    virtual uint32_t CreateEffectInstance();
    virtual void SetParam(int32_t index, double value);
    const AudioParamInfo* GetParamNames(int32_t* count) const { return AudioEffect_GetParamTable(type, count); }
    const std::vector<double>& GetParams() const { return params; }
    const std::vector<uint32_t>& GetInstances() const { return instances; }
    // Releases the instance when it is one of this struct's.
    virtual void ReleaseInstance(uint32_t handle);

    uint32_t type;
    std::vector<double> params;
    std::vector<uint32_t> instances;

protected:
    explicit AudioEffectStruct(uint32_t effectType);
    // The collector thread's path: handles are queued, not released.
    virtual void QueueHandles();
    bool deferRelease = false;
};

// The equaliser: eight bands (locut, loshelf, eq1..eq4, hishelf, hicut).
class EQEffectStruct : public AudioEffectStruct {
public:
    explicit EQEffectStruct(QXObjectBase* params);
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    uint32_t CreateEffectInstance() override;
    void ReleaseInstance(uint32_t handle) override;

    AudioEffectStruct* bands[8] = {};

private:
    // The band instances made for each equaliser instance, released with it.
    struct Placement {
        uint32_t equaliser;
        uint32_t bands[8];
    };
    std::vector<Placement> placements;
};

class AudioBusStruct : public QXObjectBase {
public:
    explicit AudioBusStruct(uint32_t handle);
    ~AudioBusStruct() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;
    // The collector condemned it (main thread): its handle leaves the map.
    void PreFree() override;

    uint32_t GetHandle() const { return handle; }
    const std::vector<double>& GetParams() const { return params; }
    AudioEffectStruct* GetEffect(uint32_t slot) const { return slot > 7 ? nullptr : effects[slot]; }
    void SetEffect(uint32_t slot, AudioEffectStruct* effect);
    void SetParam(int32_t index, double value);

    uint32_t handle;
    std::vector<double> params;
    AudioEffectStruct* effects[8] = {};

private:
    bool deferRelease = false;
};

// The bus parameter table ("bypass", "gain").
const AudioParamInfo* AudioBus_GetParamTable(int32_t* count);
AudioBusStruct* AudioBus_Create();
// The main bus's struct, kept alive for the run; Audio_Init makes it last.
void AudioBus_CreateMain();
AudioBusStruct* AudioBus_GetMain();
// "audio_bus_main": the main bus's struct, undefined while there is none;
// always true. The core hooks make it the row's source.
bool AudioBus_MainValue(RValue* out);
AudioBusStruct* AudioBus_FromHandle(uint32_t handle);
void AudioBus_Forget(uint32_t handle);
size_t AudioBus_MapSize();

// Releases the handles the collector thread queued (called by Audio_Tick);
// without the library running the queue is only emptied.
void AudioStructs_ReleaseQueued();
size_t AudioStructs_QueuedCount();
// Forgets the shared prototypes and the main bus (with the other roots).
void AudioStructs_ForgetPrototypes();

// The interface functions on buses and effects (guarded like the others).
AudioBusStruct* Audio_BusCreate();
void Audio_BusDestroy(AudioBusStruct* bus);
void Audio_BusClearEmitters(AudioBusStruct* bus);
std::vector<int32_t> Audio_BusGetEmitterIds(AudioBusStruct* bus);
double Audio_BusGetParameter(AudioBusStruct* bus, uint32_t parameter);
void Audio_BusSetParameter(AudioBusStruct* bus, uint32_t parameter, double value);
AudioEffectStruct* Audio_EffectStructCreate(int32_t type, QXObjectBase* params);
AudioBusStruct* Audio_EmitterGetBus(int32_t emitter);
void Audio_EmitterSetBus(int32_t emitter, AudioBusStruct* bus);
