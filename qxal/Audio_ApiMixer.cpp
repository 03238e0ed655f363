// The bus, effect, engine-setting, sync-group and capture functions of the
// library's C API.
#include <cmath>
#include <string>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_Api.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Effects.h"
#include "qxal/Audio_Emitter.h"
#include "qxal/Audio_Input.h"
#include "qxal/Audio_Main.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Result.h"
#include "qxal/Audio_Voice.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/SyncGroup.h"

namespace audio_api_mixer {

constexpr const char* kFile = "QXAL/src/Audio_Main";
constexpr const char* kNoMixer = "Audio mixer has not been initialised\n";
constexpr const char* kNoBus = "Handle did not map to an existing audio bus\n";
constexpr const char* kNoEffect = "Handle did not map to an existing audio effect\n";
constexpr const char* kNoSyncGroup = "Index did not map to an existing audio sync group\n";

#define MIXER_CHECK(step, function) CheckALError(step, audio_api_mixer::kFile, function, __LINE__)

uint32_t NoMixer() { return QXAL_SetLastError(QXAL_NOT_INITIALISED, "%s", kNoMixer); }
uint32_t NoBus() { return QXAL_SetLastErrorNoSuchObject(kNoBus); }
uint32_t NoEffect() { return QXAL_SetLastErrorNoSuchObject(kNoEffect); }

// Handle 0 is always the main bus; the others are the buses of the list.
AudioMixerBus* FindBus(AudioMixer* mixer, uint32_t handle) {
    if (handle == 0) return mixer->MainBus();
    AudioMixerBus* bus = mixer->FindBus(handle);
    return bus == mixer->MainBus() ? nullptr : bus;
}

// The mixer and the bus a handle names: code 2 without a mixer, 5 for a
// missing bus.
uint32_t MixerAndBus(uint32_t handle, AudioMixer** mixer, AudioMixerBus** bus) {
    *mixer = Audio_GetBusGraph();
    if (!*mixer) return NoMixer();
    *bus = FindBus(*mixer, handle);
    return *bus ? QXAL_OK : NoBus();
}

AudioEngine* Engine() { return *AudioEngine::Get(); }

// The engine and the sync group an id names: code 2 without an engine, 5
// for a missing group.
uint32_t EngineAndGroup(int32_t id, SyncGroup** group) {
    AudioEngine* engine = Engine();
    if (!engine) return QXAL_SetLastErrorNotInitialised();
    *group = engine->GetSyncGroup(id);
    return *group ? QXAL_OK : QXAL_SetLastErrorNoSuchObject(kNoSyncGroup);
}

// The labels handed out by the last debug-info call.
std::vector<std::string> g_debugLabels;

}  // namespace audio_api_mixer


// Buses.

uint32_t QXAL_BusCreate(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioMixer* mixer = Audio_GetBusGraph();
    if (!mixer) return audio_api_mixer::NoMixer();
    *out = mixer->CreateBus();
    return QXAL_OK;
}

uint32_t QXAL_BusDestroy(uint32_t handle) {
    AudioMixer* mixer = Audio_GetBusGraph();
    if (!mixer) return QXAL_OK;
    if (handle == 0) return QXAL_SetLastError(QXAL_INVALID_STATE, "Cannot free main audio bus\n");
    AudioMixerBus* bus = audio_api_mixer::FindBus(mixer, handle);
    if (!bus) return audio_api_mixer::NoBus();
    mixer->FreeBus(bus);
    return QXAL_OK;
}

uint32_t QXAL_BusClearEmitters(uint32_t handle) {
    AudioMixer* mixer = Audio_GetBusGraph();
    if (!mixer) return audio_api_mixer::NoMixer();
    if (handle == 0)
        return QXAL_SetLastError(QXAL_INVALID_STATE, "Cannot clear emitters on the main audio bus\n");
    AudioMixerBus* bus = audio_api_mixer::FindBus(mixer, handle);
    if (!bus) return audio_api_mixer::NoBus();
    const std::vector<AudioEmitter*> routed = bus->Emitters();
    for (AudioEmitter* emitter : routed) mixer->AttachEmitterToMain(emitter);
    return QXAL_OK;
}

uint32_t QXAL_BusGetNumEmitters(uint32_t handle, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioMixer* mixer;
    AudioMixerBus* bus;
    if (const uint32_t code = audio_api_mixer::MixerAndBus(handle, &mixer, &bus)) return code;
    mixer->Lock();
    *out = uint32_t(bus->Emitters().size());
    mixer->Unlock();
    return QXAL_OK;
}

uint32_t QXAL_BusGetEmitterIds(uint32_t handle, uint32_t* out, uint32_t capacity, uint32_t* written) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioMixer* mixer;
    AudioMixerBus* bus;
    if (const uint32_t code = audio_api_mixer::MixerAndBus(handle, &mixer, &bus)) return code;
    const std::vector<AudioEmitter*>& emitters = Audio_Emitters();
    uint32_t n = 0;
    mixer->Lock();
    for (size_t i = 0; i < emitters.size() && n < capacity; ++i)
        if (emitters[i] && emitters[i]->active && emitters[i]->bus == bus) out[n++] = uint32_t(i);
    mixer->Unlock();
    if (written) *written = n;
    return QXAL_OK;
}

uint32_t QXAL_BusGetParameter(uint32_t handle, uint32_t param, double* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioMixer* mixer;
    AudioMixerBus* bus;
    if (const uint32_t code = audio_api_mixer::MixerAndBus(handle, &mixer, &bus)) return code;
    if (param == 0)
        *out = bus->Bypassed() ? 1.0 : 0.0;
    else if (param == 1)
        *out = double(bus->GetGain());
    else
        return QXAL_SetLastError(QXAL_INVALID_STATE, "Attempted to get unknown bus parameter\n");
    return QXAL_OK;
}

uint32_t QXAL_BusSetParameter(uint32_t handle, uint32_t param, double value) {
    AudioMixer* mixer;
    AudioMixerBus* bus;
    if (const uint32_t code = audio_api_mixer::MixerAndBus(handle, &mixer, &bus)) return code;
    if (param == 0)
        bus->SetBypass(value != 0.0);
    else if (param == 1)
        bus->SetGain(double(float(value)));
    else
        return QXAL_SetLastError(QXAL_INVALID_STATE, "Attempted to set unknown bus parameter\n");
    return QXAL_OK;
}

uint32_t QXAL_BusSetEffect(uint32_t handle, uint32_t slot, uint32_t effectHandle) {
    AudioMixer* mixer = Audio_GetBusGraph();
    if (!mixer) return audio_api_mixer::NoMixer();
    std::shared_ptr<AudioEffect> effect = mixer->FindEffect(effectHandle);
    if (!effect) return audio_api_mixer::NoEffect();
    AudioMixerBus* bus = audio_api_mixer::FindBus(mixer, handle);
    if (!bus) return audio_api_mixer::NoBus();
    bus->SetEffect(slot, std::move(effect));  // a slot of 8 or more: nothing
    return QXAL_OK;
}

uint32_t QXAL_BusGetEffect(uint32_t handle, uint32_t slot, int64_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioMixer* mixer;
    AudioMixerBus* bus;
    if (const uint32_t code = audio_api_mixer::MixerAndBus(handle, &mixer, &bus)) return code;
    mixer->Lock();
    const std::shared_ptr<AudioEffect> effect = bus->GetEffect(slot);
    mixer->Unlock();
    *out = effect ? int64_t(effect->Id()) : -1;
    return QXAL_OK;
}

uint32_t QXAL_BusClearEffect(uint32_t handle, uint32_t slot) {
    if (slot >= AudioMixerBus::kSlots)
        return QXAL_SetLastError(QXAL_OUT_OF_RANGE, "Attempted to clear a non-existent effect slot\n");
    AudioMixer* mixer;
    AudioMixerBus* bus;
    if (const uint32_t code = audio_api_mixer::MixerAndBus(handle, &mixer, &bus)) return code;
    mixer->Lock();
    const bool empty = !bus->GetEffect(slot);
    mixer->Unlock();
    if (empty) return QXAL_SetLastError(QXAL_INVALID_STATE, "Attempted to clear an empty bus slot\n");
    bus->SetEffect(slot, nullptr);
    return QXAL_OK;
}

// Effects.

uint32_t QXAL_EffectCreate(int32_t type, const double* values, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioMixer* mixer = Audio_GetBusGraph();
    if (!mixer) return audio_api_mixer::NoMixer();
    const int64_t id = mixer->CreateEffect(type, values);
    if (id < 0) return QXAL_SetLastError(QXAL_OUT_OF_RANGE, "Value does not map to an audio effect type\n");
    *out = uint32_t(id);
    return QXAL_OK;
}

uint32_t QXAL_EffectRelease(uint32_t handle) {
    AudioMixer* mixer = Audio_GetBusGraph();
    if (!mixer) return QXAL_OK;
    if (!mixer->FindEffect(handle)) return audio_api_mixer::NoEffect();
    mixer->ReleaseEffect(handle);
    return QXAL_OK;
}

uint32_t QXAL_EffectSetParameter(uint32_t handle, uint32_t param, double value) {
    AudioMixer* mixer = Audio_GetBusGraph();
    if (!mixer) return audio_api_mixer::NoMixer();
    const std::shared_ptr<AudioEffect> effect = mixer->FindEffect(handle);
    if (!effect) return audio_api_mixer::NoEffect();
    effect->SetParam(param, value);
    return QXAL_OK;
}

uint32_t QXAL_EffectSetSubEffect(uint32_t equaliser, uint32_t band, uint32_t effectHandle) {
    AudioMixer* mixer = Audio_GetBusGraph();
    if (!mixer) return audio_api_mixer::NoMixer();
    const std::shared_ptr<AudioEffect> target = mixer->FindEffect(equaliser);
    if (!target) return audio_api_mixer::NoEffect();
    const std::shared_ptr<AudioEffect> effect = mixer->FindEffect(effectHandle);
    if (!effect) return audio_api_mixer::NoEffect();
    EQEffect* eq = dynamic_cast<EQEffect*>(target.get());
    if (!eq) return QXAL_SetLastError(QXAL_INVALID_STATE, "Effect is not an equaliser\n");
    eq->SetSlot(band, effect);  // a band of 8 or more, or the equaliser itself: nothing
    return QXAL_OK;
}

uint32_t QXAL_EngineGetSampleRate(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    ALCcontext_struct* context = qxalcGetCurrentContext();
    ALCdevice_struct* device = context ? qxalcGetContextsDevice(context) : nullptr;
    if (!device)
        return QXAL_SetLastError(QXAL_NOT_INITIALISED, "Audio output device has not been initialised\n");
    *out = device->Frequency;
    return QXAL_OK;
}

// audio_api_mixer::Engine settings and diagnostics.

uint32_t QXAL_EngineSetFalloffModel(int32_t model) {
    static constexpr ALenum kModels[9] = {AL_NONE, 0xD001, 0xD002, 0xD003, 0xD004, 0xD005, 0xD006, 0xD007, 0xD008};
    if (model < 0 || model > 8)
        return QXAL_SetLastError(QXAL_OUT_OF_RANGE, "Value does not map to an audio falloff model\n");
    qxalDistanceModel(kModels[model]);
    MIXER_CHECK("Setting distance model", "QXAL_EngineSetFalloffModel");
    Audio_SetFalloffModel(model);
    return QXAL_OK;
}

uint32_t QXAL_EngineSetNumVoices(int32_t count) {
    AudioEngine* engine = audio_api_mixer::Engine();
    if (!engine) return QXAL_SetLastErrorNotInitialised();
    if (count < 0) count = 0;
    // Checked before anything stops: a refused count changes nothing.
    if (count > AUDIO_MAX_VOICES)
        return QXAL_SetLastError(QXAL_OUT_OF_RANGE, "Audio channel count cannot be greater than %d\n",
                                 AUDIO_MAX_VOICES);
    if (count == AudioEngine::GetNumVoices(engine)) return QXAL_OK;
    Audio_Log(4, "Setting audio channel count to %d\n", int(count));
    QXAL_AudioStopAll(true);
    // Sync groups and queues point at the voices about to be deleted.
    for (size_t i = 0; i < engine->SyncGroupSlots(); ++i) {
        SyncGroup* group = engine->GetSyncGroup(int32_t(i));
        if (group && group->GetState() != SyncGroup::kStopped) group->ForceStop();
    }
    for (SoundAsset* queue : Audio_SoundTables().queues)
        if (queue) queue->queueVoice = nullptr;
    engine->SetNumVoices(count);
    std::vector<ALuint>& sources = Audio_SourceNames();
    if (!sources.empty()) {
        qxalDeleteSources(int32_t(sources.size()), sources.data());
        MIXER_CHECK("Deleting sources", "QXAL_EngineSetNumVoices");
    }
    std::vector<ALuint>().swap(sources);
    Audio_DeleteVoices();
    PlaybackEventQueue::Get().Clear();
    Audio_CreateSources(count);
    return QXAL_OK;
}

uint32_t QXAL_EngineSetDebugMode(bool on) {
    AudioEngine* engine = audio_api_mixer::Engine();
    if (!engine) return QXAL_SetLastErrorNotInitialised();
    engine->SetDebugCapture(on);
    return QXAL_OK;
}

namespace audio_api_mixer {
uint32_t DebugEngine(AudioEngine** engine) {
    *engine = audio_api_mixer::Engine();
    if (!*engine) return QXAL_SetLastErrorNotInitialised();
    if (!(*engine)->GetDebugCapture()) return QXAL_SetLastError(QXAL_INVALID_STATE, "Debug mode is not enabled\n");
    return QXAL_OK;
}
}  // namespace audio_api_mixer

uint32_t QXAL_EngineAcquireDebugSignal(AudioDebugSignal* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioEngine* engine;
    if (const uint32_t code = audio_api_mixer::DebugEngine(&engine)) return code;
    const AudioBuffer& block = engine->outputSnapshot.Acquire();
    out->samples = block.Samples();
    out->frames = uint32_t(block.Frames());
    out->channels = uint32_t(block.Channels());
    return QXAL_OK;
}

uint32_t QXAL_EngineReleaseDebugSignal() {
    AudioEngine* engine;
    if (const uint32_t code = audio_api_mixer::DebugEngine(&engine)) return code;
    engine->outputSnapshot.Release();
    return QXAL_OK;
}

uint32_t QXAL_EngineGetDebugInfoCount(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    ALContextLock hold;
    if (!hold.context())
        return QXAL_SetLastError(QXAL_NOT_INITIALISED, "Audio context has not been initialised\n");
    *out = uint32_t(hold.context()->sources.size());
    return QXAL_OK;
}

namespace audio_api_mixer {
uint32_t DebugState(ALenum state) {
    switch (state) {
        case AL_INITIAL: return 0;
        case AL_PENDING: return 1;
        case AL_PLAYING: return 2;
        case AL_PAUSED: return 3;
        case AL_STOPPING: return 4;
        default: return 5;
    }
}
}  // namespace audio_api_mixer

uint32_t QXAL_EngineGetDebugInfo(AudioDebugSourceInfo* out, uint32_t capacity, uint32_t* written) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return QXAL_SetLastError(QXAL_NOT_INITIALISED, "The audio context has not been initialised\n");
    const size_t n = context->sources.size() < capacity ? context->sources.size() : capacity;
    std::vector<std::string>& labels = audio_api_mixer::g_debugLabels;
    labels.assign(n, std::string());
    for (size_t i = 0; i < n; ++i) {
        const ALsource* source = context->sources[i];
        const ALbuffer* buffer = source->currentBuffer;
        AudioDebugSourceInfo& info = out[i];
        info.sourceName = source->name;
        info.bufferName = buffer ? int32_t(buffer->name) : -1;
        labels[i] = buffer && !buffer->label.empty() ? buffer->label : "none";
        info.bufferLabel = labels[i].c_str();
        info.syncSource = source->syncParent ? int32_t(source->syncParent->name) : -1;
        info.buffersQueued = source->queued;
        info.gain = int32_t(source->gain * 65535.0f);
        info.sampleOffset = source->sampleOffset;
        info.progress = buffer && buffer->length ? float(source->sampleOffset) / float(buffer->length) : 0.0f;
        info.state = audio_api_mixer::DebugState(source->state);
    }
    if (written) *written = uint32_t(n);
    return QXAL_OK;
}

uint32_t QXAL_EngineGetNumEmitters(int32_t* highest, uint32_t* slots, uint32_t* active) {
    if (!highest || !slots || !active) return QXAL_SetLastErrorNullArgument();
    const std::vector<AudioEmitter*>& emitters = Audio_Emitters();
    int32_t last = -1;
    uint32_t count = 0;
    for (size_t i = 0; i < emitters.size(); ++i)
        if (emitters[i] && emitters[i]->active) {
            last = int32_t(i);
            ++count;
        }
    *highest = last;
    *slots = uint32_t(emitters.size());
    *active = count;
    return QXAL_OK;
}

uint32_t QXAL_EngineIsAvailable(bool* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = true;
    return QXAL_OK;
}

uint32_t QXAL_DbToLin(double db, double* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = std::pow(10.0, db / 20.0);
    return QXAL_OK;
}

uint32_t QXAL_LinToDb(double gain, double* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = 20.0 * std::log10(gain);
    return QXAL_OK;
}

// Sync groups.

uint32_t QXAL_SyncGroupCreate(bool loop, int32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioEngine* engine = audio_api_mixer::Engine();
    if (!engine) return QXAL_SetLastErrorNotInitialised();
    *out = engine->CreateSyncGroup(loop);
    return QXAL_OK;
}

uint32_t QXAL_SyncGroupAddSound(int32_t id, int32_t sound, int32_t* outTrack) {
    if (!outTrack) return QXAL_SetLastErrorNullArgument();
    SyncGroup* group;
    if (const uint32_t code = audio_api_mixer::EngineAndGroup(id, &group)) return code;
    const SoundAsset* asset = sound >= 0 && sound < AUDIO_VOICE_BASE ? Audio_GetSoundFromId(sound) : nullptr;
    if (!asset) return QXAL_SetLastErrorNoSuchObject("Index did not map to an existing audio asset\n");
    if (!Audio_IsGroupLoaded(asset->groupId))
        return QXAL_SetLastError(QXAL_INVALID_STATE, "Audio group for asset has not been loaded\n");
    group->AddTrack(uint32_t(sound));  // refused (and logged) unless stopped
    *outTrack = group->TrackCount() - 1;
    return QXAL_OK;
}

uint32_t QXAL_SyncGroupFree(int32_t id) {
    SyncGroup* group;
    if (const uint32_t code = audio_api_mixer::EngineAndGroup(id, &group)) return code;
    audio_api_mixer::Engine()->DestroySyncGroup(id);
    return QXAL_OK;
}

namespace audio_api_mixer {
uint32_t OnGroup(int32_t id, void (SyncGroup::*operation)()) {
    SyncGroup* group;
    if (const uint32_t code = audio_api_mixer::EngineAndGroup(id, &group)) return code;
    (group->*operation)();  // state errors are the group's log lines
    return QXAL_OK;
}
}  // namespace audio_api_mixer

uint32_t QXAL_SyncGroupPlay(int32_t id) { return audio_api_mixer::OnGroup(id, &SyncGroup::Play); }
uint32_t QXAL_SyncGroupPause(int32_t id) { return audio_api_mixer::OnGroup(id, &SyncGroup::Pause); }
uint32_t QXAL_SyncGroupResume(int32_t id) { return audio_api_mixer::OnGroup(id, &SyncGroup::Resume); }
uint32_t QXAL_SyncGroupStop(int32_t id) { return audio_api_mixer::OnGroup(id, &SyncGroup::Stop); }

uint32_t QXAL_SyncGroupGetPlaybackPosition(int32_t id, float* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    SyncGroup* group;
    if (const uint32_t code = audio_api_mixer::EngineAndGroup(id, &group)) return code;
    *out = group->GetPlaybackPosition();
    return QXAL_OK;
}

uint32_t QXAL_SyncGroupIsPlaying(int32_t id, bool* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    SyncGroup* group;
    if (const uint32_t code = audio_api_mixer::EngineAndGroup(id, &group)) return code;
    *out = group->GetState() == SyncGroup::kPlaying || group->GetState() == SyncGroup::kPaused;
    return QXAL_OK;
}

uint32_t QXAL_SyncGroupIsPaused(int32_t id, bool* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    SyncGroup* group;
    if (const uint32_t code = audio_api_mixer::EngineAndGroup(id, &group)) return code;
    *out = group->GetState() == SyncGroup::kPaused;
    return QXAL_OK;
}

// Capture.

uint32_t QXAL_InputGetCount(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = Audio_EnumerateInputDevices();
    return QXAL_OK;
}

uint32_t QXAL_InputGetName(int32_t index, const char** out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    Audio_EnumerateInputDevices();
    const std::vector<std::string>& names = Audio_InputDeviceNames();
    if (index < 0 || size_t(index) >= names.size())
        return QXAL_SetLastErrorNoSuchObject("Index did not map to an existing audio input device\n");
    *out = names[size_t(index)].c_str();
    return QXAL_OK;
}

uint32_t QXAL_InputStart(int32_t index, uint32_t* outHandle) { return Audio_InputStart(index, outHandle); }
uint32_t QXAL_InputStop(uint32_t handle) { return Audio_InputStop(handle); }

uint32_t QXAL_InputGetActiveCount(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = uint32_t(AudioInputRegistry::Get().CapturingCount());
    return QXAL_OK;
}

uint32_t QXAL_InputGetAvailable(uint32_t handle, uint32_t* out) { return Audio_InputAvailable(handle, out); }
uint32_t QXAL_InputRead(uint32_t handle, void* buffer, int32_t bytes) { return Audio_InputRead(handle, buffer, bytes); }

#undef MIXER_CHECK
