// The audio library's platform hooks, made from the runner's services: the
// memory manager, the console and warnings, Mutex and CThread.
#include <cstdio>

#include "qxal/Audio_Platform.h"
#include "runner/Code/Console.h"
#include "runner/Code/Exception.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Platform/Thread.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Win32/Win32_Process.h"
#include "platform/win32/Thread.h"

namespace audio_hooks {

// Carries a function and its argument through the single pointer a thread entry takes.
// Audio_HookThreadCreate allocates the block, and from a successful start on it belongs to
// ThreadEntry.
struct ThreadClosure {
    void (*function)(void*);
    void* argument;
};

// Runs on the new thread. The closure is copied out and freed before the call, because the
// function may run as long as the thread does and nobody else would free the block afterwards.
uint32_t ThreadEntry(void* parameter) {
    ThreadClosure* closure = static_cast<ThreadClosure*>(parameter);
    const ThreadClosure copy = *closure;
    VN_FREE(closure);
    copy.function(copy.argument);
    return 0;
}

// Kept for the allocator set, which the library never asks to grow a block.
void* Reallocate(void* block, size_t size) { return VN_REALLOC(block, size, false); }

// While g_MainThreadId is still 0, any thread counts as the main one.
bool OnMainThread() { return g_MainThreadId == 0 || win32::GetCurrentThreadId() == g_MainThreadId; }

}  // namespace audio_hooks

void* Audio_HookAlloc(size_t size) { return VN_ALLOC(size, true); }
// The library passes the alignment first and the memory manager takes the size first, so the
// arguments change places here.
void* Audio_HookAllocAligned(size_t alignment, size_t size) { return VN_ALLOC_ALIGNED(size, alignment); }
void Audio_HookFree(void* block) { VN_FREE(block); }

// Levels 2 and 3 are warnings, and the rest goes to the debug console. The text goes through "%s"
// so that a percent sign in it is not read as a format.
void Audio_HookLog(int level, const char* text) {
    if (!text) return;
    if (level == 2 || level == 3) {
        // A warning names the script position, which only the main thread
        // may read.
        if (audio_hooks::OnMainThread())
            Error_Warning("%s", text);
        else
            g_ReleaseConsole->Output("%s", text);
    } else {
        g_DebugConsole->Output("%s", text);
    }
}

// The library holds the mutex as a plain pointer, so the other three hooks must be given a pointer
// that came from here.
void* Audio_HookMutexCreate() { return new Mutex("qxal"); }
void Audio_HookMutexDestroy(void* mutex) { delete static_cast<Mutex*>(mutex); }
void Audio_HookMutexLock(void* mutex) { static_cast<Mutex*>(mutex)->Lock(); }
void Audio_HookMutexUnlock(void* mutex) { static_cast<Mutex*>(mutex)->Unlock(); }

// The caller's pointer is cleared first and set only after a successful start, so it reads null
// after a failure.
void Audio_HookThreadCreate(void** thread, void (*function)(void*), void* argument) {
    if (!thread) return;
    *thread = nullptr;
    if (!function) return;
    auto* closure = static_cast<audio_hooks::ThreadClosure*>(VN_ALLOC(sizeof(audio_hooks::ThreadClosure), true));
    if (!closure) return;
    closure->function = function;
    closure->argument = argument;
    CThread* t = new CThread;  // its lock is the "TermMutex"
    // When the start fails, ThreadEntry will not free the closure, so it is freed here. After a
    // success this function must not touch it again.
    if (!t->Start(audio_hooks::ThreadEntry, closure, "qxal", 1)) {
        VN_FREE(closure);
        delete t;
        return;
    }
    *thread = t;
}

void Audio_HookThreadDestroy(void* thread) {
    if (!thread) return;
    CThread* t = static_cast<CThread*>(thread);
    t->RequestStop();  // the flag under its lock, and a wake
    // The wait has to come before the delete, since the running function may still ask
    // Audio_HookThreadShouldQuit about this object.
    t->WaitForExit();
    t->ReleaseHandles();
    delete t;
}

void Audio_HookThreadSleep(uint32_t milliseconds) { Thread_Sleep(milliseconds); }

// A null thread reads as not asked to quit.
bool Audio_HookThreadShouldQuit(void* thread) { return thread && static_cast<CThread*>(thread)->StopRequested(); }

// The &= does not short-circuit, so each set is still offered after an earlier one was refused.
bool Audio_InstallHooks() {
    bool ok = true;
    const AudioAllocatorHooks allocator{Audio_HookAlloc, audio_hooks::Reallocate, Audio_HookFree};
    ok &= Audio_ReportResult(QXAL_SetAllocatorHooks(&allocator)) == QXAL_OK;
    // The library's own file functions, handed back unchanged.
    AudioFileHooks files{};
    ok &= Audio_ReportResult(QXAL_GetUtf8FileHooks(&files)) == QXAL_OK;
    ok &= Audio_ReportResult(QXAL_SetFileHooks(&files)) == QXAL_OK;
    const AudioLogHooks log{Audio_HookLog};
    ok &= Audio_ReportResult(QXAL_SetLogHooks(&log)) == QXAL_OK;
    const AudioMutexHooks mutexes{Audio_HookMutexCreate, Audio_HookMutexDestroy, Audio_HookMutexLock,
                                  Audio_HookMutexUnlock};
    ok &= Audio_ReportResult(QXAL_SetMutexHooks(&mutexes)) == QXAL_OK;
    const AudioThreadHooks threads{Audio_HookThreadCreate, Audio_HookThreadDestroy, Audio_HookThreadSleep,
                                   Audio_HookThreadShouldQuit};
    ok &= Audio_ReportResult(QXAL_SetThreadHooks(&threads)) == QXAL_OK;
    return ok;
}
