#include "platform/win32/Thread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(win32::ERROR_INVALID_PARAMETER == EINVAL);

namespace win32 {

namespace {

thread_local uint32_t t_lastError = 0;
std::atomic<ThreadLogFn> s_logSink{nullptr};

int CurrentTid() { return static_cast<int>(syscall(SYS_gettid)); }

// Nice offsets of the levels, from the nice value the thread started with.
int NiceOffset(int level) {
    switch (level) {
        case THREAD_PRIORITY_BELOW_NORMAL: return 5;
        case THREAD_PRIORITY_TIME_CRITICAL: return -20;
        default: return 0;
    }
}

}  // namespace

// Shared by the handle and the running thread; the last of the two to let go
// frees it. Everything below the refs is guarded by mutex.
struct ThreadHandle {
    pthread_t thread{};
    ThreadStartRoutine routine = nullptr;
    void* parameter = nullptr;
    std::atomic<int> refs{2};
    pthread_mutex_t mutex;
    pthread_cond_t changed;  // the thread id became known, or the thread ended
    int tid = 0;             // 0 until the thread runs
    int baseNice = 0;
    int level = THREAD_PRIORITY_NORMAL;
    bool levelSet = false;
    bool finished = false;
    bool joined = false;  // joined or detached: pthread owns nothing more
    uint32_t exitCode = 0;

    ThreadHandle() {
        pthread_mutex_init(&mutex, nullptr);
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&changed, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~ThreadHandle() {
        pthread_cond_destroy(&changed);
        pthread_mutex_destroy(&mutex);
    }
};

namespace {

void Release(ThreadHandle* h) {
    if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete h;
}

void Log(const char* text) {
    if (ThreadLogFn sink = s_logSink.load(std::memory_order_acquire)) sink(text);
}

// Applies h's level to its thread. Called with h->mutex held, once the thread
// id is known. Only the first refusal is logged: without privileges every
// raise is refused and one line says all there is to say.
void ApplyLevel(ThreadHandle* h) {
    static std::atomic<bool> s_refusalLogged{false};
    int nice = h->baseNice + NiceOffset(h->level);
    if (nice < -20) nice = -20;
    if (nice > 19) nice = 19;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(h->tid), nice) == 0) return;
    int err = errno;
    if (!s_refusalLogged.exchange(true)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Thread priority %d not applied (%s); threads keep their default priority\n",
                      h->level, std::strerror(err));
        Log(text);
    }
}

void* Trampoline(void* parameter) {
    auto* h = static_cast<ThreadHandle*>(parameter);
    pthread_mutex_lock(&h->mutex);
    h->tid = CurrentTid();
    errno = 0;
    h->baseNice = getpriority(PRIO_PROCESS, static_cast<id_t>(h->tid));
    if (errno != 0) h->baseNice = 0;
    if (h->levelSet) ApplyLevel(h);
    pthread_cond_broadcast(&h->changed);
    pthread_mutex_unlock(&h->mutex);

    uint32_t result = h->routine(h->parameter);

    pthread_mutex_lock(&h->mutex);
    h->finished = true;
    h->exitCode = result;
    pthread_cond_broadcast(&h->changed);
    pthread_mutex_unlock(&h->mutex);
    Release(h);
    return nullptr;
}

}  // namespace

ThreadHandle* CreateThread(ThreadStartRoutine routine, void* parameter, uint32_t* threadId) {
    if (!routine) {
        t_lastError = EINVAL;
        return nullptr;
    }
    auto* h = new (std::nothrow) ThreadHandle;
    if (!h) {
        t_lastError = ENOMEM;
        return nullptr;
    }
    h->routine = routine;
    h->parameter = parameter;
    int rc = pthread_create(&h->thread, nullptr, Trampoline, h);
    if (rc != 0) {
        t_lastError = static_cast<uint32_t>(rc);
        delete h;
        return nullptr;
    }
    if (threadId) {
        pthread_mutex_lock(&h->mutex);
        while (h->tid == 0) pthread_cond_wait(&h->changed, &h->mutex);
        *threadId = static_cast<uint32_t>(h->tid);
        pthread_mutex_unlock(&h->mutex);
    }
    return h;
}

bool SetThreadPriority(ThreadHandle* h, int level) {
    if (!h || (level != THREAD_PRIORITY_BELOW_NORMAL && level != THREAD_PRIORITY_NORMAL &&
               level != THREAD_PRIORITY_TIME_CRITICAL)) {
        t_lastError = EINVAL;
        return false;
    }
    pthread_mutex_lock(&h->mutex);
    h->level = level;
    h->levelSet = true;
    // Before the thread runs, its start applies the level.
    if (h->tid != 0 && !h->finished) ApplyLevel(h);
    pthread_mutex_unlock(&h->mutex);
    return true;
}

int GetThreadPriority(ThreadHandle* h) {
    if (!h) return THREAD_PRIORITY_NORMAL;
    pthread_mutex_lock(&h->mutex);
    int level = h->level;
    pthread_mutex_unlock(&h->mutex);
    return level;
}

uint32_t WaitForSingleObject(ThreadHandle* h, uint32_t timeoutMs) {
    if (!h) {
        t_lastError = EINVAL;
        return WAIT_FAILED;
    }
    pthread_mutex_lock(&h->mutex);
    if (timeoutMs == INFINITE) {
        while (!h->finished) pthread_cond_wait(&h->changed, &h->mutex);
    } else {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        while (!h->finished) {
            if (pthread_cond_timedwait(&h->changed, &h->mutex, &deadline) == ETIMEDOUT) break;
        }
    }
    bool finished = h->finished;
    bool join = finished && !h->joined;
    if (join) h->joined = true;
    pthread_mutex_unlock(&h->mutex);
    // The routine has returned; the join only waits for the thread's last
    // instructions and frees what pthread keeps of it.
    if (join) pthread_join(h->thread, nullptr);
    return finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

bool GetExitCodeThread(ThreadHandle* h, uint32_t* exitCode) {
    if (!h) return false;
    pthread_mutex_lock(&h->mutex);
    bool finished = h->finished;
    if (finished && exitCode) *exitCode = h->exitCode;
    pthread_mutex_unlock(&h->mutex);
    return finished;
}

void CloseHandle(ThreadHandle* h) {
    if (!h) return;
    pthread_mutex_lock(&h->mutex);
    bool detach = !h->joined;
    h->joined = true;
    pthread_mutex_unlock(&h->mutex);
    if (detach) pthread_detach(h->thread);
    Release(h);
}

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(CurrentTid()); }

uint32_t GetLogicalProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

void Sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

void SetThreadLogSink(ThreadLogFn sink) { s_logSink.store(sink, std::memory_order_release); }

}  // namespace win32
