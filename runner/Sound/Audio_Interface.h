// The runner's only door to the audio library: every runner-side use of
// sound goes through one of these functions. Each checks that audio is on
// and initialised (else it returns its default: quietly under "-noaudio",
// with the "Prevented call" warning otherwise), forwards to one library
// function, reports the library's result code and converts the values.
// Once a frame Audio_Tick drives the library and turns its records into
// asynchronous events. The chunk readers and the group files are in
// Audio_Load.cpp, the library's platform hooks in Audio_Hooks.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "qxal/Audio_Api.h"    // AudioDebugSignal, AudioDebugSourceInfo
#include "qxal/Audio_Noise.h"  // SoundPlayParams

class QXObjectBase;

// 0 not initialised, 1 initialised, 2 shut down. Only 1 lets calls through.
extern uint32_t g_AudioInterfaceState;
// Errors of kinds 4, 5 and 7 and the interface's own argument errors raise
// a script error while set (else they are warnings). On at start.
extern bool g_AudioThrowOnError;

// Asynchronous event kinds (sub-types of the Other event).
enum : int32_t {
    kAudioEventSaveLoad = 72,
    kAudioEventRecording = 73,
    kAudioEventPlayback = 74,
    kAudioEventSystem = 75,
    kAudioEventPlaybackEnded = 80,
};

// The play parameters with the interface's defaults: mode 0, sound -1,
// priority 0, no loop, gain 1, offset -1, pitch 1, listener mask 1, the
// position and the falloff reference and maximum 0, factor 1, emitter -1.
SoundPlayParams SoundPlayParams_Default();
// Starts from the defaults and reads the struct's members by name ("sound",
// "priority", "loop", "gain", "offset", "pitch", then "emitter" or
// "position", then "listener_mask"); absent members leave their fields.
void SoundPlayParams_FromStruct(SoundPlayParams* params, QXObjectBase* object);

// The library's result: 0 and 8 silent; 1, 2, 3, 6 a warning with the
// last-error text; 4, 5, 7 through Audio_Error; others the "Unknown qxal
// error" text. Returns code.
uint32_t Audio_ReportResult(uint32_t code);
// printf-style into 1024 bytes; a script error while throw-on-error is set,
// else the warning "Error: %s".
void Audio_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Audio_SetThrowOnError(bool on);
// Once the game's options are read (chunkRead): audio errors are runtime
// errors unless option bit 33 is set. A reset leaves the switch.
void Audio_TakeOptions(bool chunkRead);
int32_t Audio_GetSystem();

// Sounds and voices.
bool Audio_SoundExists(int32_t id);
float Audio_SoundGetDuration(int32_t id);
float Audio_SoundGetGain(int32_t id);
int32_t Audio_SoundGetGroupId(int32_t id);
int32_t Audio_SoundGetIdFromVoice(int32_t voice);
uint32_t Audio_SoundGetListenerMask(int32_t id);
const char* Audio_SoundGetName(int32_t id);
float Audio_SoundGetPitch(int32_t id);
float Audio_SoundGetPlaybackPosition(int32_t id);
int32_t Audio_SoundGetType(int32_t id);
bool Audio_SoundIsPaused(int32_t id);
bool Audio_SoundIsPlaying(int32_t id);
void Audio_SoundList(std::vector<int32_t>& list);
int32_t Audio_SoundPlay(const SoundPlayParams& params);
void Audio_SoundPause(int32_t id);
void Audio_SoundResume(int32_t id);
void Audio_SoundPauseAll();
void Audio_SoundResumeAll();
void Audio_SoundSetGain(int32_t id, float gain, int32_t milliseconds);
void Audio_SoundSetListenerMask(int32_t voice, uint32_t mask);
void Audio_SoundSetPitch(int32_t id, float pitch);
void Audio_SoundSetPlaybackPosition(int32_t id, float seconds);
void Audio_SoundStop(int32_t id);
void Audio_SoundStopAll(bool immediate);
int32_t Audio_Find(const char* name);
double Audio_LoopGetStart(int32_t id);
double Audio_LoopGetEnd(int32_t id);
bool Audio_LoopGetState(int32_t voice);
void Audio_LoopSetStart(int32_t id, double seconds);
void Audio_LoopSetEnd(int32_t id, double seconds);
void Audio_LoopSetState(int32_t voice, bool loop);

// Buffer sounds, play queues and streams. format 1 unsigned 8-bit, 4 signed
// 16-bit; channels 0 mono, 1 stereo, 2 three-dimensional.
int32_t Audio_BufferSoundCreate(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
bool Audio_BufferSoundFree(int32_t id);
int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, bool postEvents);
int32_t Audio_QueueBuffer(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
bool Audio_QueueFree(int32_t queue);
int32_t Audio_QueueGetNumBuffers(int32_t queue);
int32_t Audio_StreamCreate(const char* path);
int32_t Audio_StreamFree(int32_t id);
// Posts one playback event (74) for each buffer the queues have finished
// with and gives the buffer's use count back.
void Audio_GenerateQueueEvents();

// Emitters and the listener.
struct AudioVector3 {
    float x, y, z;
};
int32_t Audio_EmitterCreate();
bool Audio_EmitterExists(int32_t e);
void Audio_EmitterFree(int32_t e);
float Audio_EmitterGetGain(int32_t e);
uint32_t Audio_EmitterGetListenerMask(int32_t e);
float Audio_EmitterGetPitch(int32_t e);
AudioVector3 Audio_EmitterGetPosition(int32_t e);
AudioVector3 Audio_EmitterGetVelocity(int32_t e);
void Audio_EmitterSetFalloff(int32_t e, double reference, double maximum, double factor);
void Audio_EmitterSetGain(int32_t e, double gain, int32_t milliseconds);
void Audio_EmitterSetListenerMask(int32_t e, uint32_t mask);
void Audio_EmitterSetPitch(int32_t e, double pitch);
void Audio_EmitterSetPosition(int32_t e, double x, double y, double z);
void Audio_EmitterSetVelocity(int32_t e, double x, double y, double z);
int32_t Audio_ListenerGetCount();
// New ds_maps ("x" ... "up_z"; "name", "mask", "index"), -1 on failure.
int32_t Audio_ListenerGetData(int32_t i);
float Audio_ListenerGetGain(int32_t i);
uint32_t Audio_ListenerGetGlobalMask();
int32_t Audio_ListenerGetInfo(int32_t i);
void Audio_ListenerSetGain(int32_t i, float gain);
void Audio_ListenerSetGlobalMask(uint32_t mask);
void Audio_ListenerSetOrientation(int32_t i, double atX, double atY, double atZ, double upX, double upY, double upZ);
void Audio_ListenerSetPosition(int32_t i, double x, double y, double z);
void Audio_ListenerSetVelocity(int32_t i, double x, double y, double z);

// Engine and decibels.
double Audio_DbToLin(double db);
double Audio_LinToDb(double gain);  // minus infinity by default
AudioDebugSignal Audio_EngineAcquireDebugSignal();
void Audio_EngineReleaseDebugSignal();
// A memory-manager block of *count records (the caller frees it), or null.
AudioDebugSourceInfo* Audio_EngineGetDebugInfo(uint32_t* count);
int32_t Audio_EngineGetNumEmitters(int32_t* highest, uint32_t* slots);
bool Audio_EngineIsAvailable();
void Audio_EngineSetFalloffModel(uint32_t model);
// Shows (on) or closes the debug overlay's audio window, then tells the library.
void Audio_EngineSetDebugMode(bool on);
void Audio_EngineSetNumVoices(uint32_t count);

// Sync groups and capture.
int32_t Audio_SyncGroupCreate(bool loop);
int32_t Audio_SyncGroupAddSound(int32_t group, int32_t sound);
void Audio_SyncGroupFree(int32_t group);
void Audio_SyncGroupPlay(int32_t group);
void Audio_SyncGroupPause(int32_t group);
void Audio_SyncGroupResume(int32_t group);
void Audio_SyncGroupStop(int32_t group);
float Audio_SyncGroupGetPlaybackPosition(int32_t group);
bool Audio_SyncGroupIsPaused(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
int32_t Audio_InputGetCount();
int32_t Audio_InputGetInfo(int32_t i);  // a new ds_map, -1 on failure
int32_t Audio_InputStart(int32_t i);
int32_t Audio_InputStop(int32_t handle);

// Audio groups.
std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group);
float Audio_GroupGetGain(int32_t group);
double Audio_GroupGetLoadProgress(int32_t group);
const char* Audio_GroupGetName(int32_t group);
bool Audio_GroupIsLoaded(int32_t group);
bool Audio_GroupLoad(int32_t group);
bool Audio_GroupUnload(int32_t group);
void Audio_GroupSetGain(int32_t group, float gain, int32_t milliseconds);
void Audio_GroupStopAll(int32_t group);

// Lifecycle and the frame.
void Audio_Init();
void Audio_Quit();
void Audio_Tick();
void Audio_SubTick();
void Audio_PostSystemStatus();

// --- Audio_Load.cpp: the game file's sound chunks and the group files ---

// SOND, AGRP and AUDO of the game file (body and size of the chunk, the
// whole image). True under "-noaudio" without reading; false, with a load
// message naming the chunk and entry, when the chunk does not hold together.
bool Audio_LoadSoundChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
bool Audio_LoadGroupChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
// The audio table of group (its offsets count from base, a file of
// baseSize bytes that holds the table).
bool Audio_LoadAudioChunk(const uint8_t* body, uint32_t size, const uint8_t* base, size_t baseSize, uint32_t group);
// Hands every read group file waiting to its group.
void Audio_ProcessGroupLoads();
// Frees every group file still waiting (shut-down and tests).
void Audio_FreePendingGroupLoads();
size_t Audio_PendingGroupLoadCount();
// An image the library handed back (QXAL_GroupPopReleasedData) is freed.
void Audio_FreeGroupImage(void* image);
// Frees the images the library still holds: only once it is shut down.
void Audio_FreeHeldGroupImages();

// --- Audio_Hooks.cpp: the library's platform hooks ---
void* Audio_HookAlloc(size_t size);
void* Audio_HookAllocAligned(size_t alignment, size_t size);
void Audio_HookFree(void* block);
void Audio_HookLog(int level, const char* text);
void* Audio_HookMutexCreate();
void Audio_HookMutexDestroy(void* mutex);
void Audio_HookMutexLock(void* mutex);
void Audio_HookMutexUnlock(void* mutex);
void Audio_HookThreadCreate(void** thread, void (*function)(void*), void* argument);
void Audio_HookThreadDestroy(void* thread);
void Audio_HookThreadSleep(uint32_t milliseconds);
bool Audio_HookThreadShouldQuit(void* thread);
// Installs the five hook sets in order, reporting each result; false when
// one was refused.
bool Audio_InstallHooks();
