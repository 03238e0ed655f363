// The audio library's only contact with the platform: five hook sets the host
// installs (allocator, file, log, mutex, thread), the wrappers every part of
// the library calls, the log routine, the output-device validity flags and
// the frame pacing of the software output device.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes (0 success, 3 a required argument or hook was null...).
#include "qxal/Audio_Result.h"

struct AudioAllocatorHooks {
    void* (*allocate)(size_t size);
    void* (*reallocate)(void* pointer, size_t size);  // kept, never called
    void (*free)(void* pointer);
};

struct AudioFileHooks {
    // Runs onOpened(file, context) or onFailed(context) and returns its result.
    int (*open)(const char* path, void* context, int (*onOpened)(void* file, void* context),
                int (*onFailed)(void* context));
    int (*close)(void* file);
    size_t (*read)(void* buffer, size_t size, size_t count, void* file);
    int (*seek)(void* file, int64_t offset, int origin);
    int64_t (*tell)(void* file);
};

struct AudioLogHooks {
    void (*log)(int level, const char* text);
};

struct AudioMutexHooks {
    void* (*create)();
    void (*destroy)(void* handle);
    void (*lock)(void* handle);
    void (*unlock)(void* handle);
};

struct AudioThreadHooks {
    void (*create)(void** handleOut, void (*entry)(void* argument), void* argument);
    void (*join)(void* handle);
    void (*sleep)(uint32_t milliseconds);
    bool (*shouldStop)(void* handle);
};

using AudioFileOpened = int (*)(void* file, void* context);
using AudioFileFailed = int (*)(void* context);

// Installation: a set with every function present, or null for the defaults.
// A set with a null function is refused with code 3 and the old set stays.
uint32_t QXAL_SetAllocatorHooks(const AudioAllocatorHooks* hooks);
uint32_t QXAL_SetFileHooks(const AudioFileHooks* hooks);
uint32_t QXAL_SetLogHooks(const AudioLogHooks* hooks);
uint32_t QXAL_SetMutexHooks(const AudioMutexHooks* hooks);
uint32_t QXAL_SetThreadHooks(const AudioThreadHooks* hooks);

// A file set whose open takes the path as UTF-8 (as Linux paths are) and opens
// it for binary reading; close, read, seek and tell are the C library's.
uint32_t QXAL_GetUtf8FileHooks(AudioFileHooks* out);

// The default sets, for hosts that wrap them.
AudioAllocatorHooks Audio_DefaultAllocatorHooks();
AudioFileHooks Audio_DefaultFileHooks();
AudioLogHooks Audio_DefaultLogHooks();
AudioMutexHooks Audio_DefaultMutexHooks();
AudioThreadHooks Audio_DefaultThreadHooks();

// Wrappers over the installed sets.
void* AudioAlloc(size_t size);
void AudioFree(void* pointer);

void Audio_MutexCreate(void** handle);
void Audio_MutexDestroy(void* handle);
void Audio_MutexLock(void* handle);
void Audio_MutexUnlock(void* handle);

void Audio_ThreadInit(void** handle);                    // a handle starts null
void Audio_ThreadSwap(void** a, void** b);
void Audio_ThreadCreate(void** handle, void (*entry)(void*), void* argument);
void Audio_ThreadJoinAndClear(void** handle);             // nothing for null
bool Audio_ThreadShouldStop(void* handle);                // false for null
void AudioSleep(uint32_t milliseconds);

// The same wrappers under the names the device and decoder code use.
namespace AudioThread {
inline void* Create(void (*entry)(void*), void* argument) {
    void* handle;
    Audio_ThreadCreate(&handle, entry, argument);
    return handle;
}
inline void Stop(void** handle) { Audio_ThreadJoinAndClear(handle); }
inline bool StopRequested(void* handle) { return Audio_ThreadShouldStop(handle); }
}  // namespace AudioThread

// File wrappers: routed to the engine's file object; without one, open runs
// onFailed at once, close, seek and tell give -1 and read gives 0.
int Audio_FileOpen(const char* path, void* context, AudioFileOpened onOpened, AudioFileFailed onFailed);
int Audio_FileClose(void* file);
size_t Audio_FileRead(void* buffer, size_t size, size_t count, void* file);
int Audio_FileSeek(void* file, int64_t offset, int origin);
int64_t Audio_FileTell(void* file);

// printf-style log into a 1024-byte buffer (longer texts are cut to 1023
// characters), handed to the log hook with its level: 1 unsupported queries,
// 2 errors, 3 warnings, 4 and 5 traces.
void Audio_Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline constexpr auto* AudioLog = &Audio_Log;

// Output-device validity. The device's change notifications invalidate it
// (from a system thread); the library tick takes the change with an atomic
// exchange, so a change between two ticks is never lost.
bool Audio_DevicePresent();
int Audio_InvalidateDevice();       // -> the old validity
bool Audio_CheckDeviceValid();      // true once per invalidation: reopen the device
inline bool IsOutputDeviceCurrent() { return Audio_DevicePresent(); }
inline void MarkOutputDeviceStale() { Audio_InvalidateDevice(); }
inline bool ConsumeOutputDeviceChange() { return Audio_CheckDeviceValid(); }

// The steady clock in nanoseconds (CLOCK_MONOTONIC unless a test replaced it).
int64_t Audio_SteadyNow();
inline int64_t NowNanoseconds() { return Audio_SteadyNow(); }
using AudioClockFn = int64_t (*)();
// Replaces the clock (null restores CLOCK_MONOTONIC).
void Audio_SetSteadyClock(AudioClockFn clock);

// Pacing of the software output device: the time the audio mixed so far ends
// at, and how many frames of time have passed beyond it (waiting in 1 ms
// sleeps until at least framesDone frames have).
void Audio_PacingStart(int64_t startTime, uint64_t frames, uint32_t rate);
int32_t Audio_PacingWait(int32_t framesDone, uint32_t rate);
inline void RecordMixEnd(int64_t now, uint64_t frames, uint32_t rate) { Audio_PacingStart(now, frames, rate); }
inline int32_t FramesSinceMixEnd(int32_t frames, uint32_t rate) { return Audio_PacingWait(frames, rate); }

// The audio clock: the steady time stored at each library tick, read by the
// play stamps of sources.
int64_t Audio_ClockNow();
void Audio_SetClockNow(int64_t nanoseconds);
