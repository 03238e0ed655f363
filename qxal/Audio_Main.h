// The library's public C functions on sounds and voices: queries, control,
// setters, play, and the sounds made at run time (buffer sounds, play
// queues, streams). Each returns a result code (Audio_Result.h) and writes
// its answer through its output pointer; a failure also sets the last-error
// text. Ids below 400000 name sounds, 400000 and above voices.
#pragma once

#include <cstdint>

#include "qxal/Audio_Voice.h"

// Each run-time list holds at most this many slots.
constexpr int32_t AUDIO_LIST_SLOTS = 100000;

// Queries.
uint32_t QXAL_AudioExists(int32_t id, bool* out);
uint32_t QXAL_AudioGetCount(uint32_t* out);
// Writes at most capacity ids; *written (may be null) gets how many.
uint32_t QXAL_AudioList(uint32_t* out, uint32_t capacity, uint32_t* written);
uint32_t QXAL_Find(const char* name, int32_t* out);
uint32_t QXAL_AudioGetName(int32_t id, const char** out);
uint32_t QXAL_AudioGetFilePath(int32_t sound, const char** out);
uint32_t QXAL_AudioGetType(int32_t sound, uint32_t* out);
uint32_t QXAL_AudioGetDuration(int32_t id, float* out);
uint32_t QXAL_AudioGetGroupId(int32_t id, uint32_t* out);
uint32_t QXAL_AudioGetIdFromVoice(int32_t voice, int32_t* out);
uint32_t QXAL_AudioGetGain(int32_t id, float* out);
uint32_t QXAL_AudioGetPitch(int32_t id, float* out);
uint32_t QXAL_AudioGetListenerMask(int32_t id, uint32_t* out);
uint32_t QXAL_AudioIsPlaying(int32_t id, bool* out);
uint32_t QXAL_AudioIsPaused(int32_t id, bool* out);
uint32_t QXAL_LoopGetStart(int32_t id, double* out);
uint32_t QXAL_LoopGetEnd(int32_t id, double* out);
uint32_t QXAL_LoopGetState(int32_t voice, bool* out);

// Control.
uint32_t QXAL_AudioPause(int32_t id);
uint32_t QXAL_AudioResume(int32_t id);
uint32_t QXAL_AudioStop(int32_t id);
uint32_t QXAL_AudioStopAll(bool immediate);
uint32_t QXAL_AudioPauseAll();
uint32_t QXAL_AudioResumeAll();

// Setters.
uint32_t QXAL_AudioSetGain(int32_t id, float gain, int32_t milliseconds);
uint32_t QXAL_AudioSetPitch(int32_t id, float pitch);
uint32_t QXAL_AudioSetListenerMask(int32_t voice, uint32_t mask);
uint32_t QXAL_AudioSetPlaybackPosition(int32_t id, float seconds);
uint32_t QXAL_AudioGetPlaybackPosition(int32_t id, float* out);
uint32_t QXAL_LoopSetStart(int32_t id, double seconds);
uint32_t QXAL_LoopSetEnd(int32_t id, double seconds);
uint32_t QXAL_LoopSetState(int32_t voice, bool loop);

// Play: *out is the voice id, or -1 (code 0) when nothing plays.
uint32_t QXAL_AudioPlay(const SoundPlayParams* params, int32_t* out);

// Buffer sounds: format 1 8-bit, 2 16-bit; channels 0 mono, 1 stereo, 2
// three-dimensional (mono). The samples stay in the caller's memory.
uint32_t QXAL_BufferSoundCreate(const void* data, int32_t bufferIndex, uint32_t format, uint32_t rate, uint32_t offset,
                                uint32_t length, uint32_t channels, int32_t* out);
uint32_t QXAL_BufferSoundFree(int32_t id, int32_t* outBufferIndex);

// Play queues.
uint32_t QXAL_QueueCreate(uint32_t format, uint32_t rate, uint32_t channels, bool postEvents, int32_t* out);
uint32_t QXAL_QueueBuffer(int32_t queue, const void* data, int32_t bufferIndex, uint32_t offset, uint32_t length,
                          int32_t* outVoice);
uint32_t QXAL_QueueGetNumBuffers(int32_t queue, uint32_t* out);
uint32_t QXAL_QueueFree(int32_t queue);
uint32_t QXAL_QueueGetNumEvents(uint32_t* out);
// Copies at most capacity events in order and removes those copied.
uint32_t QXAL_QueueGetEvents(QueueEvent* out, uint32_t capacity, uint32_t* written);

// Streams.
uint32_t QXAL_StreamCreate(const char* path, bool compressed, int32_t* out);
uint32_t QXAL_StreamFree(int32_t id, bool flag);
