/*
 * Holds the library's five current hook sets, which start out as C and C++ library defaults, and
 * sends the memory, mutex, thread and log wrappers through them. File wrappers go instead to the
 * running engine's file object, which is told of a newly installed file set. A handle is passed to
 * whichever set is installed when it is used, so a set should be replaced only while no handle it
 * made is alive. Below the wrappers sit two atomic device flags, a replaceable steady clock and
 * the pacing arithmetic, where Audio_PacingStart sets the base time that Audio_PacingWait measures
 * from.
 */
#include "qxal/Audio_Platform.h"

#include <time.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "qxal/AudioEngine.h"

namespace audio_platform {

// Defaults.
void* DefaultAllocate(size_t size) { return std::calloc(1, size ? size : 1); }
// Size 0 becomes 1 because realloc with 0 may free the block and return null, which looks like a
// failure. On a real failure null comes back and the old block stays valid. Bytes added by growing
// are not zeroed, unlike those from DefaultAllocate.
void* DefaultReallocate(void* pointer, size_t size) { return std::realloc(pointer, size ? size : 1); }
void DefaultFree(void* pointer) { std::free(pointer); }

// Paths are UTF-8 on Linux and fopen takes them as they are.
int DefaultOpen(const char* path, void* context, AudioFileOpened onOpened, AudioFileFailed onFailed) {
    // A null path takes the same route as a file that cannot be opened. On success the FILE passes
    // to onOpened and is not closed here.
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return onFailed(context);
    return onOpened(file, context);
}
int DefaultClose(void* file) { return std::fclose(static_cast<FILE*>(file)); }
// The result counts whole items of the given size, not bytes, as fread does.
size_t DefaultRead(void* buffer, size_t size, size_t count, void* file) {
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}
int DefaultSeek(void* file, int64_t offset, int origin) {
    return fseeko(static_cast<FILE*>(file), off_t(offset), origin);
}
int64_t DefaultTell(void* file) { return int64_t(ftello(static_cast<FILE*>(file))); }

// The level is ignored by this default. Flushing after each text keeps the log complete up to the
// last call if the process then dies.
void DefaultLog(int, const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Recursive, so a thread that already holds the mutex may lock it again; each lock then needs its
// own unlock.
void* DefaultMutexCreate() { return new std::recursive_mutex; }
void DefaultMutexDestroy(void* handle) { delete static_cast<std::recursive_mutex*>(handle); }
void DefaultMutexLock(void* handle) { static_cast<std::recursive_mutex*>(handle)->lock(); }
void DefaultMutexUnlock(void* handle) { static_cast<std::recursive_mutex*>(handle)->unlock(); }

// What a default thread handle points to. The stop flag is atomic because the joining thread sets
// it while the worker polls it through DefaultShouldStop. DefaultThreadJoin deletes the record, so
// the handle is dead afterwards.
struct ThreadRecord {
    std::thread thread;
    std::thread::id id;
    std::atomic<bool> stop{false};
};

void DefaultThreadCreate(void** handleOut, void (*entry)(void*), void* argument) {
    ThreadRecord* record = new ThreadRecord;
    try {
        record->thread = std::thread(entry, argument);
    } catch (const std::system_error&) {  // no thread could be made: the handle stays null
        delete record;
        return;
    }
    record->id = record->thread.get_id();
    *handleOut = record;
}

// The stop flag is raised before the join, since a worker that loops until DefaultShouldStop
// returns true would otherwise never end and the join would block forever. A thread joining itself
// could never finish, so that case aborts with a message.
void DefaultThreadJoin(void* handle) {
    ThreadRecord* record = static_cast<ThreadRecord*>(handle);
    record->stop.store(true);
    if (record->id == std::this_thread::get_id()) {
        std::fputs("Fatal error: an audio thread tried to join itself\n", stderr);
        std::abort();
    }
    if (record->thread.joinable()) record->thread.join();
    delete record;
}

// The deadline is fixed once and checked again after each wake, so an early wake-up cannot shorten
// the sleep.
void DefaultSleep(uint32_t milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

bool DefaultShouldStop(void* handle) { return static_cast<ThreadRecord*>(handle)->stop.load(); }

// These sets are filled by position, so the order here must follow the field order of the structs
// in the header.
AudioAllocatorHooks g_allocator = {DefaultAllocate, DefaultReallocate, DefaultFree};
AudioFileHooks g_files = {DefaultOpen, DefaultClose, DefaultRead, DefaultSeek, DefaultTell};
AudioLogHooks g_log = {DefaultLog};
AudioMutexHooks g_mutex = {DefaultMutexCreate, DefaultMutexDestroy, DefaultMutexLock, DefaultMutexUnlock};
AudioThreadHooks g_thread = {DefaultThreadCreate, DefaultThreadJoin, DefaultSleep, DefaultShouldStop};

// Device flags.
std::atomic<int32_t> g_deviceValid{1};
std::atomic<uint8_t> g_devicePresent{1};

// Clock and pacing.
int64_t MonotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
std::atomic<AudioClockFn> g_clock{MonotonicNow};
// Steady time at which the audio mixed so far ends, in nanoseconds.
int64_t g_baseTime = 0;
// Part of a frame left over from the last completed wait. It is added to the next one, so rounding
// down does not build up into drift.
double g_carriedFraction = 0.0;
std::atomic<int64_t> g_audioClockNow{0};

}  // namespace audio_platform

// Built from the default functions, not from g_allocator, so a host that wraps the defaults gets
// them even after installing its own set.
AudioAllocatorHooks Audio_DefaultAllocatorHooks() {
    using namespace audio_platform;
    return {DefaultAllocate, DefaultReallocate, DefaultFree};
}
AudioFileHooks Audio_DefaultFileHooks() {
    using namespace audio_platform;
    return {DefaultOpen, DefaultClose, DefaultRead, DefaultSeek, DefaultTell};
}
AudioLogHooks Audio_DefaultLogHooks() { return {audio_platform::DefaultLog}; }
AudioMutexHooks Audio_DefaultMutexHooks() {
    using namespace audio_platform;
    return {DefaultMutexCreate, DefaultMutexDestroy, DefaultMutexLock, DefaultMutexUnlock};
}
AudioThreadHooks Audio_DefaultThreadHooks() {
    using namespace audio_platform;
    return {DefaultThreadCreate, DefaultThreadJoin, DefaultSleep, DefaultShouldStop};
}

uint32_t QXAL_SetAllocatorHooks(const AudioAllocatorHooks* hooks) {
    if (!hooks) {
        audio_platform::g_allocator = Audio_DefaultAllocatorHooks();
        return QXAL_OK;
    }
    if (!hooks->allocate || !hooks->reallocate || !hooks->free)
        return QXAL_SetLastError(QXAL_NULL_ARGUMENT, "Required allocator function was not supplied\n");
    audio_platform::g_allocator = *hooks;
    return QXAL_OK;
}

uint32_t QXAL_SetFileHooks(const AudioFileHooks* hooks) {
    // Null is resolved to the defaults first, unlike in the other setters, because the chosen set
    // must also reach AudioFileSystem_InstallHostFunctions below.
    AudioFileHooks set = hooks ? *hooks : Audio_DefaultFileHooks();
    if (!set.open || !set.close || !set.read || !set.seek || !set.tell)
        return QXAL_SetLastError(QXAL_NULL_ARGUMENT, "Required filesystem function was not supplied\n");
    audio_platform::g_files = set;
    AudioFileSystem_InstallHostFunctions(set);
    return QXAL_OK;
}

uint32_t QXAL_SetLogHooks(const AudioLogHooks* hooks) {
    if (!hooks) {
        audio_platform::g_log = Audio_DefaultLogHooks();
        return QXAL_OK;
    }
    if (!hooks->log) return QXAL_SetLastError(QXAL_NULL_ARGUMENT, "Required logging function was not supplied\n");
    audio_platform::g_log = *hooks;
    return QXAL_OK;
}

uint32_t QXAL_SetMutexHooks(const AudioMutexHooks* hooks) {
    if (!hooks) {
        audio_platform::g_mutex = Audio_DefaultMutexHooks();
        return QXAL_OK;
    }
    if (!hooks->create || !hooks->destroy || !hooks->lock || !hooks->unlock)
        return QXAL_SetLastError(QXAL_NULL_ARGUMENT, "Required mutex function was not supplied\n");
    audio_platform::g_mutex = *hooks;
    return QXAL_OK;
}

uint32_t QXAL_SetThreadHooks(const AudioThreadHooks* hooks) {
    if (!hooks) {
        audio_platform::g_thread = Audio_DefaultThreadHooks();
        return QXAL_OK;
    }
    if (!hooks->create || !hooks->join || !hooks->sleep || !hooks->shouldStop)
        return QXAL_SetLastError(QXAL_NULL_ARGUMENT, "Required thread function was not supplied\n");
    audio_platform::g_thread = *hooks;
    return QXAL_OK;
}

uint32_t QXAL_GetUtf8FileHooks(AudioFileHooks* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = Audio_DefaultFileHooks();
    return QXAL_OK;
}

// Only the default hook promises zeroed memory and a block for size 0; with a host's allocator
// both are up to the host.
void* AudioAlloc(size_t size) { return audio_platform::g_allocator.allocate(size); }
// Null is stopped here, so a host's free hook need not handle it.
void AudioFree(void* pointer) {
    if (pointer) audio_platform::g_allocator.free(pointer);
}

void Audio_MutexCreate(void** handle) { *handle = audio_platform::g_mutex.create(); }
void Audio_MutexDestroy(void* handle) {
    if (handle) audio_platform::g_mutex.destroy(handle);
}
void Audio_MutexLock(void* handle) { audio_platform::g_mutex.lock(handle); }
void Audio_MutexUnlock(void* handle) { audio_platform::g_mutex.unlock(handle); }

void Audio_ThreadInit(void** handle) { *handle = nullptr; }
void Audio_ThreadSwap(void** a, void** b) {
    void* t = *a;
    *a = *b;
    *b = t;
}
// Cleared first because the default hook leaves the handle untouched when no thread can be made.
// Null then means "no thread", which joining and stop polling both accept.
void Audio_ThreadCreate(void** handle, void (*entry)(void*), void* argument) {
    *handle = nullptr;
    audio_platform::g_thread.create(handle, entry, argument);
}
// Clearing the handle after the join makes a second call harmless.
void Audio_ThreadJoinAndClear(void** handle) {
    if (!*handle) return;
    audio_platform::g_thread.join(*handle);
    *handle = nullptr;
}
bool Audio_ThreadShouldStop(void* handle) { return handle && audio_platform::g_thread.shouldStop(handle); }
void AudioSleep(uint32_t milliseconds) { audio_platform::g_thread.sleep(milliseconds); }

namespace audio_platform {
// Looked up on each call, so the file wrappers follow the engine as it comes and goes; null while
// there is none.
AudioFileSystem* FileSystem() {
    AudioEngine* engine = *AudioEngine::Get();
    return engine ? engine->Files() : nullptr;
}
}  // namespace audio_platform

int Audio_FileOpen(const char* path, void* context, AudioFileOpened onOpened, AudioFileFailed onFailed) {
    AudioFileSystem* fs = audio_platform::FileSystem();
    if (!fs) return onFailed(context);
    return fs->OpenFile(path, context, onOpened, onFailed);
}
// The handle is cast to AudioFile, here and in the wrappers below, so a plain FILE pointer must
// not be passed in.
int Audio_FileClose(void* file) {
    AudioFileSystem* fs = audio_platform::FileSystem();
    return fs ? fs->CloseFile(static_cast<AudioFile*>(file)) : -1;
}
size_t Audio_FileRead(void* buffer, size_t size, size_t count, void* file) {
    AudioFileSystem* fs = audio_platform::FileSystem();
    return fs ? fs->ReadFile(buffer, size, count, static_cast<AudioFile*>(file)) : 0;
}
int Audio_FileSeek(void* file, int64_t offset, int origin) {
    AudioFileSystem* fs = audio_platform::FileSystem();
    return fs ? fs->SeekFile(static_cast<AudioFile*>(file), offset, origin) : -1;
}
int64_t Audio_FileTell(void* file) {
    AudioFileSystem* fs = audio_platform::FileSystem();
    return fs ? fs->TellFile(static_cast<AudioFile*>(file)) : -1;
}

void Audio_Log(int level, const char* format, ...) {
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (audio_platform::g_log.log) audio_platform::g_log.log(level, text);
}

bool Audio_DevicePresent() { return audio_platform::g_devicePresent.load() != 0; }

// Returns 1 for the first notification and 0 while one is still waiting to be taken, so several
// changes between two ticks lead to one reopening.
int Audio_InvalidateDevice() {
    const int old = audio_platform::g_deviceValid.exchange(0);
    audio_platform::g_devicePresent.store(0);
    return old;
}

// Reading and re-arming are one step: a change that arrives just after the exchange sets the flag
// to 0 again and is seen by the next call.
bool Audio_CheckDeviceValid() { return audio_platform::g_deviceValid.exchange(1) == 0; }

int64_t Audio_SteadyNow() { return audio_platform::g_clock.load()(); }

// Null is replaced before the store, so Audio_SteadyNow can call the pointer without a test.
void Audio_SetSteadyClock(AudioClockFn clock) {
    audio_platform::g_clock.store(clock ? clock : audio_platform::MonotonicNow);
}

// frames x 10^9 / rate in integers, split so that no product overflows.
void Audio_PacingStart(int64_t startTime, uint64_t frames, uint32_t rate) {
    int64_t ns = 0;
    // 72000 frames at 48000 give 1 whole second plus 24000 x 10^9 / 48000, so 1500000000 ns. The
    // remainder is below the rate, which keeps its product within 64 bits. Rate 0 adds nothing.
    if (rate > 0) ns = int64_t(frames / rate) * 1000000000 + int64_t((frames % rate) * 1000000000 / rate);
    audio_platform::g_baseTime = startTime + ns;
}

int32_t Audio_PacingWait(int32_t framesDone, uint32_t rate) {
    if (rate == 0) return 0;  // no time passes at rate 0
    double due = 0.0;
    int64_t n = 0;
    // At 44100, 10.1 ms past the base time is 445.41 frames; with framesDone 441 and nothing
    // carried, the call returns 4 and carries 0.41. Before the base time the count is negative, so
    // a positive framesDone keeps waiting. The loop ends only if the clock advances, which a
    // replacement clock must ensure.
    for (;;) {
        due = double(Audio_SteadyNow() - audio_platform::g_baseTime) / 1e9 * double(rate) +
              audio_platform::g_carriedFraction;
        n = int64_t(due);
        if (n >= framesDone) break;
        AudioSleep(1);
    }
    audio_platform::g_carriedFraction = due - double(n);
    const int64_t beyond = n - framesDone;
    // Clamped because a long pause can exceed 32 bits: at 48000 that takes about 12.4 hours.
    return beyond > INT32_MAX ? INT32_MAX : int32_t(beyond);
}

// Gives the stored time, not a fresh reading, so all calls between two stores agree.
int64_t Audio_ClockNow() { return audio_platform::g_audioClockNow.load(); }
void Audio_SetClockNow(int64_t nanoseconds) { audio_platform::g_audioClockNow.store(nanoseconds); }
