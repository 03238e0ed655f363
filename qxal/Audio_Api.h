// The library's C functions on emitters, the listener, buses and effects,
// engine-wide settings and diagnostics, sync groups and capture. The same
// conventions as the sound and voice functions (Audio_Main.h): each returns
// a result code, writes its answer through its output pointers (a null one
// gives code 3) and leaves the last-error text on failure.
#pragma once

#include <cstdint>

// Emitters (index into the emitter table).
uint32_t QXAL_EmitterCreate(int32_t* out);
uint32_t QXAL_EmitterExists(int32_t emitter, bool* out);
uint32_t QXAL_EmitterFree(int32_t emitter);
uint32_t QXAL_EmitterGetBus(int32_t emitter, uint32_t* out);
uint32_t QXAL_EmitterGetGain(int32_t emitter, float* out);
uint32_t QXAL_EmitterGetPitch(int32_t emitter, float* out);
uint32_t QXAL_EmitterGetListenerMask(int32_t emitter, uint32_t* out);
uint32_t QXAL_EmitterGetPosition(int32_t emitter, float* x, float* y, float* z);
uint32_t QXAL_EmitterGetVelocity(int32_t emitter, float* x, float* y, float* z);
uint32_t QXAL_EmitterSetBus(int32_t emitter, uint32_t bus);
uint32_t QXAL_EmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor);
uint32_t QXAL_EmitterSetGain(int32_t emitter, double gain, int32_t milliseconds);
uint32_t QXAL_EmitterSetPitch(int32_t emitter, double pitch);
uint32_t QXAL_EmitterSetListenerMask(int32_t emitter, uint32_t mask);
// Stored only: the library tick hands them to the voices' sources.
uint32_t QXAL_EmitterSetPosition(int32_t emitter, double x, double y, double z);
uint32_t QXAL_EmitterSetVelocity(int32_t emitter, double x, double y, double z);

// The listener (only index 0 exists).
struct AudioListenerInfo {
    const char* name;
    uint32_t mask;
    uint32_t index;
};
uint32_t QXAL_ListenerGetCount(uint32_t* out);
// Twelve floats: position, velocity, look-at, up.
uint32_t QXAL_ListenerGetData(int32_t listener, float* out);
uint32_t QXAL_ListenerGetGain(int32_t listener, float* out);
uint32_t QXAL_ListenerSetGain(int32_t listener, float gain);
uint32_t QXAL_ListenerSetPosition(int32_t listener, double x, double y, double z);
uint32_t QXAL_ListenerSetVelocity(int32_t listener, double x, double y, double z);
uint32_t QXAL_ListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                     double upZ);
uint32_t QXAL_ListenerGetInfo(int32_t listener, AudioListenerInfo* out);
uint32_t QXAL_ListenerGetGlobalMask(uint32_t* out);
uint32_t QXAL_ListenerSetGlobalMask(uint32_t mask);

// Buses (handle 0 is the main bus) and effects.
uint32_t QXAL_BusCreate(uint32_t* out);
uint32_t QXAL_BusDestroy(uint32_t bus);
uint32_t QXAL_BusClearEmitters(uint32_t bus);
uint32_t QXAL_BusGetNumEmitters(uint32_t bus, uint32_t* out);
// Writes at most capacity indices; *written (may be null) gets how many.
uint32_t QXAL_BusGetEmitterIds(uint32_t bus, uint32_t* out, uint32_t capacity, uint32_t* written);
// Parameter 0 bypass, 1 gain.
uint32_t QXAL_BusGetParameter(uint32_t bus, uint32_t param, double* out);
uint32_t QXAL_BusSetParameter(uint32_t bus, uint32_t param, double value);
uint32_t QXAL_BusSetEffect(uint32_t bus, uint32_t slot, uint32_t effect);
// -1 for an empty slot.
uint32_t QXAL_BusGetEffect(uint32_t bus, uint32_t slot, int64_t* out);
uint32_t QXAL_BusClearEffect(uint32_t bus, uint32_t slot);
// values: the type's initial parameters (AudioEffect_ParamCount of them),
// null for all zero.
uint32_t QXAL_EffectCreate(int32_t type, const double* values, uint32_t* out);
uint32_t QXAL_EffectRelease(uint32_t effect);
uint32_t QXAL_EffectSetParameter(uint32_t effect, uint32_t param, double value);
uint32_t QXAL_EffectSetSubEffect(uint32_t equaliser, uint32_t band, uint32_t effect);
uint32_t QXAL_EngineGetSampleRate(uint32_t* out);

// Engine settings and diagnostics.
struct AudioDebugSignal {
    const float* samples;
    uint32_t frames;
    uint32_t channels;
};
struct AudioDebugSourceInfo {
    uint32_t sourceName;
    int32_t bufferName;  // -1 none
    const char* bufferLabel;
    int32_t syncSource;  // -1 none
    uint32_t buffersQueued;
    int32_t gain;  // x 65535, truncated
    uint32_t sampleOffset;
    float progress;
    uint32_t state;  // 0 initial, 1 pending, 2 playing, 3 paused, 4 stopping, 5 stopped
};
// The voice count QXAL_EngineSetNumVoices accepts at most.
constexpr int32_t AUDIO_MAX_VOICES = 4096;

uint32_t QXAL_EngineSetFalloffModel(int32_t model);
uint32_t QXAL_EngineSetNumVoices(int32_t count);
uint32_t QXAL_EngineSetDebugMode(bool on);
uint32_t QXAL_EngineAcquireDebugSignal(AudioDebugSignal* out);
uint32_t QXAL_EngineReleaseDebugSignal();
uint32_t QXAL_EngineGetDebugInfoCount(uint32_t* out);
// Fills at most capacity records; *written (may be null) gets how many. The
// labels stay valid until the next call.
uint32_t QXAL_EngineGetDebugInfo(AudioDebugSourceInfo* out, uint32_t capacity, uint32_t* written);
uint32_t QXAL_EngineGetNumEmitters(int32_t* highest, uint32_t* slots, uint32_t* active);
uint32_t QXAL_EngineIsAvailable(bool* out);
uint32_t QXAL_DbToLin(double db, double* out);
uint32_t QXAL_LinToDb(double gain, double* out);

// Sync groups.
uint32_t QXAL_SyncGroupCreate(bool loop, int32_t* out);
uint32_t QXAL_SyncGroupAddSound(int32_t group, int32_t sound, int32_t* outTrack);
uint32_t QXAL_SyncGroupFree(int32_t group);
uint32_t QXAL_SyncGroupPlay(int32_t group);
uint32_t QXAL_SyncGroupPause(int32_t group);
uint32_t QXAL_SyncGroupResume(int32_t group);
uint32_t QXAL_SyncGroupStop(int32_t group);
uint32_t QXAL_SyncGroupGetPlaybackPosition(int32_t group, float* out);
uint32_t QXAL_SyncGroupIsPlaying(int32_t group, bool* out);
uint32_t QXAL_SyncGroupIsPaused(int32_t group, bool* out);

// Capture (16000 Hz, mono, signed 16-bit).
uint32_t QXAL_InputGetCount(uint32_t* out);
// The name stays valid until the device list changes.
uint32_t QXAL_InputGetName(int32_t index, const char** out);
uint32_t QXAL_InputStart(int32_t index, uint32_t* outHandle);
uint32_t QXAL_InputStop(uint32_t handle);
uint32_t QXAL_InputGetActiveCount(uint32_t* out);
uint32_t QXAL_InputGetAvailable(uint32_t handle, uint32_t* out);
uint32_t QXAL_InputRead(uint32_t handle, void* buffer, int32_t bytes);
