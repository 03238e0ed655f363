// The emitter and listener functions of the library's C API.
#include <cfloat>

#include "qxal/Audio_Api.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Emitter.h"
#include "qxal/Audio_Listener.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Result.h"
#include "qxal/Audio_Voice.h"

namespace audio_api_emitters {

constexpr const char* kFile = "QXAL/src/Audio_Main";
constexpr const char* kNoEmitter = "Index did not map to an existing audio emitter\n";
constexpr const char* kNoBus = "Handle did not map to an existing audio bus\n";
constexpr const char* kNoMixer = "Audio mixer has not been initialised\n";
constexpr const char* kNoListener = "Audio listener has not been initialised\n";
constexpr const char* kNoListenerIndex = "Index did not map to an existing audio listener\n";

#define EMITTER_CHECK(step, function) CheckALError(step, audio_api_emitters::kFile, function, __LINE__)

uint32_t NoEmitter() { return QXAL_SetLastErrorNoSuchObject(kNoEmitter); }

ALuint SourceOf(const Voice* voice) { return Audio_SourceNameAt(voice->sourceIndex); }

// Every voice of the emitter that is active, not stopping and has a source.
template <typename F>
void ForLiveVoices(AudioEmitter* emitter, F f) {
    const std::vector<Voice*> voices = emitter->voices;  // a stop empties slots
    for (Voice* voice : voices)
        if (voice && voice->emitter == emitter && voice->IsLive()) f(voice);
}

// The handle scripts know a bus by: 0 for the main bus.
uint32_t HandleOf(AudioMixer* mixer, const AudioMixerBus* bus) {
    return mixer && bus == mixer->MainBus() ? 0u : bus->Id();
}

AudioListener* Listener() { return *AudioListener::Get(); }

// Code 2 without a listener, 5 for an index other than 0.
uint32_t CheckListener(int32_t index) {
    if (!Listener()) return QXAL_SetLastError(QXAL_NOT_INITIALISED, "%s", kNoListener);
    if (index != 0) return QXAL_SetLastErrorNoSuchObject(kNoListenerIndex);
    return QXAL_OK;
}

}  // namespace audio_api_emitters


// Emitters.

uint32_t QXAL_EmitterCreate(int32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    std::vector<AudioEmitter*>& emitters = Audio_Emitters();
    for (size_t i = 0; i < emitters.size(); ++i) {
        AudioEmitter* emitter = emitters[i];
        if (emitter && emitter->active) continue;
        if (emitter)
            AudioEmitter::Reset(emitter);
        else
            emitters[i] = emitter = new AudioEmitter;
        emitter->active = 1;
        *out = int32_t(i);
        return QXAL_OK;
    }
    if (emitters.size() >= size_t(INT32_MAX))
        return QXAL_SetLastError(QXAL_FAILED, "No free slot for a new audio emitter\n");
    AudioEmitter* emitter = new AudioEmitter;
    emitter->active = 1;
    emitters.push_back(emitter);
    *out = int32_t(emitters.size() - 1);
    return QXAL_OK;
}

uint32_t QXAL_EmitterExists(int32_t index, bool* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = Audio_GetEmitter(index) != nullptr;
    return QXAL_OK;
}

uint32_t QXAL_EmitterFree(int32_t index) {
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    audio_api_emitters::ForLiveVoices(emitter, [](Voice* voice) { Audio_StopSoundNoise(voice, true); });
    if (AudioMixer* mixer = Audio_GetBusGraph())
        mixer->AttachEmitterToMain(emitter);
    else
        emitter->bus = nullptr;
    emitter->active = 0;
    return QXAL_OK;
}

uint32_t QXAL_EmitterGetBus(int32_t index, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    if (!emitter->bus) return QXAL_SetLastErrorNoSuchObject(audio_api_emitters::kNoBus);
    *out = audio_api_emitters::HandleOf(Audio_GetBusGraph(), emitter->bus);
    return QXAL_OK;
}

namespace audio_api_emitters {
template <typename T, typename F>
uint32_t Read(int32_t index, T* out, F read) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    *out = read(emitter);
    return QXAL_OK;
}

uint32_t ReadVector(int32_t index, float* x, float* y, float* z, bool velocity) {
    if (!x || !y || !z) return QXAL_SetLastErrorNullArgument();
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    const float* v = velocity ? emitter->velocity : emitter->position;
    *x = v[0];
    *y = v[1];
    *z = v[2];
    return QXAL_OK;
}

uint32_t StoreVector(int32_t index, double x, double y, double z, bool velocity) {
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    float* v = velocity ? emitter->velocity : emitter->position;
    v[0] = float(x);
    v[1] = float(y);
    v[2] = float(z);
    return QXAL_OK;
}
}  // namespace audio_api_emitters

uint32_t QXAL_EmitterGetGain(int32_t index, float* out) {
    return audio_api_emitters::Read(index, out, [](const AudioEmitter* e) { return e->gain.value; });
}
uint32_t QXAL_EmitterGetPitch(int32_t index, float* out) {
    return audio_api_emitters::Read(index, out, [](const AudioEmitter* e) { return e->pitch; });
}
uint32_t QXAL_EmitterGetListenerMask(int32_t index, uint32_t* out) {
    return audio_api_emitters::Read(index, out, [](const AudioEmitter* e) { return e->listenerMask; });
}
uint32_t QXAL_EmitterGetPosition(int32_t index, float* x, float* y, float* z) {
    return audio_api_emitters::ReadVector(index, x, y, z, false);
}
uint32_t QXAL_EmitterGetVelocity(int32_t index, float* x, float* y, float* z) {
    return audio_api_emitters::ReadVector(index, x, y, z, true);
}

uint32_t QXAL_EmitterSetBus(int32_t index, uint32_t handle) {
    AudioMixer* mixer = Audio_GetBusGraph();
    if (!mixer) return QXAL_SetLastError(QXAL_NOT_INITIALISED, "%s", audio_api_emitters::kNoMixer);
    AudioMixerBus* bus = handle == 0 ? mixer->MainBus() : mixer->FindBus(handle);
    if (!bus) return QXAL_SetLastErrorNoSuchObject(audio_api_emitters::kNoBus);
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    mixer->SetEmitterBus(emitter, bus);
    return QXAL_OK;
}

uint32_t QXAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor) {
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    emitter->falloffReference = float(reference);
    emitter->falloffMax = float(maximum);
    emitter->falloffFactor = float(factor);
    audio_api_emitters::ForLiveVoices(emitter, [emitter](Voice* voice) {
        const ALuint source = audio_api_emitters::SourceOf(voice);
        qxalSourcef(source, AL_REFERENCE_DISTANCE, emitter->falloffReference);
        EMITTER_CHECK("Setting source reference distance", "QXAL_EmitterSetFalloff");
        qxalSourcef(source, AL_MAX_DISTANCE, emitter->falloffMax);
        EMITTER_CHECK("Setting source max distance", "QXAL_EmitterSetFalloff");
        qxalSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
        EMITTER_CHECK("Setting source rolloff factor", "QXAL_EmitterSetFalloff");
    });
    return QXAL_OK;
}

uint32_t QXAL_EmitterSetGain(int32_t index, double gain, int32_t milliseconds) {
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    if (!(gain > 0.0)) gain = 0.0;  // NaN too
    if (milliseconds < 0) milliseconds = 0;
    GainRamp::Set(&emitter->gain, float(gain), milliseconds);
    audio_api_emitters::ForLiveVoices(emitter, [](Voice* voice) {
        qxalSourcef(audio_api_emitters::SourceOf(voice), AL_GAIN, ComputeSourceGain(voice));
        EMITTER_CHECK("Setting source gain", "QXAL_EmitterSetGain");
    });
    return QXAL_OK;
}

uint32_t QXAL_EmitterSetPitch(int32_t index, double pitch) {
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    if (!(pitch >= DBL_MIN)) pitch = DBL_MIN;  // 0, negatives and NaN
    emitter->pitch = float(pitch);
    audio_api_emitters::ForLiveVoices(emitter, [](Voice* voice) {
        qxalSourcef(audio_api_emitters::SourceOf(voice), AL_PITCH, ComputeSourcePitch(voice));
        EMITTER_CHECK("Setting source pitch", "QXAL_EmitterSetPitch");
    });
    return QXAL_OK;
}

uint32_t QXAL_EmitterSetListenerMask(int32_t index, uint32_t mask) {
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return audio_api_emitters::NoEmitter();
    emitter->listenerMask = mask;
    audio_api_emitters::ForLiveVoices(emitter, [mask](Voice* voice) {
        voice->listenerMask = mask;
        qxalSourceSetListenerMask(audio_api_emitters::SourceOf(voice), mask);
        EMITTER_CHECK("Setting source listener mask", "QXAL_EmitterSetListenerMask");
    });
    return QXAL_OK;
}

uint32_t QXAL_EmitterSetPosition(int32_t index, double x, double y, double z) {
    return audio_api_emitters::StoreVector(index, x, y, z, false);
}
uint32_t QXAL_EmitterSetVelocity(int32_t index, double x, double y, double z) {
    return audio_api_emitters::StoreVector(index, x, y, z, true);
}

// The listener.

uint32_t QXAL_ListenerGetCount(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = 1;
    return QXAL_OK;
}

uint32_t QXAL_ListenerGetData(int32_t index, float* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (const uint32_t code = audio_api_emitters::CheckListener(index)) return code;
    const AudioListener* listener = audio_api_emitters::Listener();
    const float* parts[4] = {listener->position, listener->velocity, listener->at, listener->up};
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 3; ++i) out[p * 3 + i] = parts[p][i];
    return QXAL_OK;
}

uint32_t QXAL_ListenerGetGain(int32_t index, float* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (const uint32_t code = audio_api_emitters::CheckListener(index)) return code;
    *out = AudioListener::GetGain(audio_api_emitters::Listener());
    return QXAL_OK;
}

uint32_t QXAL_ListenerSetGain(int32_t index, float gain) {
    if (const uint32_t code = audio_api_emitters::CheckListener(index)) return code;
    AudioListener::SetGain(audio_api_emitters::Listener(), gain);
    return QXAL_OK;
}

uint32_t QXAL_ListenerSetPosition(int32_t index, double x, double y, double z) {
    if (const uint32_t code = audio_api_emitters::CheckListener(index)) return code;
    AudioListener::SetPosition(audio_api_emitters::Listener(), float(x), float(y), float(z));
    return QXAL_OK;
}

uint32_t QXAL_ListenerSetVelocity(int32_t index, double x, double y, double z) {
    if (const uint32_t code = audio_api_emitters::CheckListener(index)) return code;
    AudioListener::SetVelocity(audio_api_emitters::Listener(), float(x), float(y), float(z));
    return QXAL_OK;
}

uint32_t QXAL_ListenerSetOrientation(int32_t index, double atX, double atY, double atZ, double upX, double upY,
                                     double upZ) {
    if (const uint32_t code = audio_api_emitters::CheckListener(index)) return code;
    AudioListener::SetOrientation(audio_api_emitters::Listener(), float(atX), float(atY), float(atZ), float(upX), float(upY), float(upZ));
    return QXAL_OK;
}

uint32_t QXAL_ListenerGetInfo(int32_t index, AudioListenerInfo* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (index != 0) return QXAL_SetLastErrorNoSuchObject(audio_api_emitters::kNoListenerIndex);
    out->name = "default";
    out->mask = 1u << uint32_t(index);
    out->index = uint32_t(index);
    return QXAL_OK;
}

uint32_t QXAL_ListenerGetGlobalMask(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = Audio_DefaultListenerMask();
    return QXAL_OK;
}

uint32_t QXAL_ListenerSetGlobalMask(uint32_t mask) {
    Audio_DefaultListenerMask() = mask;
    return QXAL_OK;
}

#undef EMITTER_CHECK
