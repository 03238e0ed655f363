#include "runner/Support/Timing.h"

#include <atomic>
#include <mutex>

#include "platform/win32/Clock.h"
#include "runner/Support/ThreadRecord.h"

int32_t g_SleepMargin = 10;

namespace {

constexpr int64_t kMaxSleepMicroseconds = 3000000;

// Counter origin and frequency; a frequency of 0 means there is no
// performance counter and the origin is in microseconds of the tick count.
std::atomic<int64_t> s_origin{0};
std::atomic<int64_t> s_frequency{0};
std::atomic<bool> s_started{false};
std::once_flag s_firstStart;

std::atomic<TimingClockFn> s_clockOverride{nullptr};
std::atomic<TimingTimerSleepFn> s_timerSleepOverride{nullptr};

// Sleeps on the calling thread's own timer (relative due time in 100-ns
// units), waiting without a time-out.
void TimerSleep(int64_t microseconds) {
    if (TimingTimerSleepFn fn = s_timerSleepOverride.load(std::memory_order_acquire)) {
        fn(microseconds);
        return;
    }
    win32::WaitableTimer* timer = &Runner_GetThreadRecord()->sleepTimer;
    if (!timer->created) win32::CreateWaitableTimer(timer, true);
    if (win32::SetWaitableTimer(timer, -microseconds * 10)) win32::WaitForWaitableTimer(timer);
}

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

void Timing_Init() {
    int64_t frequency = 0;
    int64_t counter = 0;
    if (win32::QueryPerformanceFrequency(&frequency) && frequency > 0 &&
        win32::QueryPerformanceCounter(&counter)) {
        s_origin.store(counter, std::memory_order_relaxed);
        s_frequency.store(frequency, std::memory_order_relaxed);
    } else {
        s_origin.store(static_cast<int64_t>(win32::GetTickCount64()) * 1000, std::memory_order_relaxed);
        s_frequency.store(0, std::memory_order_relaxed);
    }
    s_started.store(true, std::memory_order_release);
}

int64_t Timing_GetOriginReading() {
    // A replaced clock makes runs repeatable: its origin reading is fixed,
    // so that a seed taken from the clock is the same on every run.
    if (s_clockOverride.load(std::memory_order_acquire) != nullptr) return 0;
    if (!s_started.load(std::memory_order_acquire)) {
        std::call_once(s_firstStart, [] {
            if (!s_started.load(std::memory_order_acquire)) Timing_Init();
        });
    }
    return s_origin.load(std::memory_order_relaxed);
}

int64_t Timing_TicksToMicroseconds(int64_t ticks, int64_t frequency) {
    if (frequency <= 0) return 0;
    // Whole seconds and the remainder separately: ticks × 1,000,000 would
    // overflow after 2.5 hours of a nanosecond counter.
    return (ticks / frequency) * 1000000 + (ticks % frequency) * 1000000 / frequency;
}

namespace timing_cpp {
// The counter itself, whatever clock is installed.
int64_t RealMicroseconds() {
    if (!s_started.load(std::memory_order_acquire)) {
        std::call_once(s_firstStart, [] {
            if (!s_started.load(std::memory_order_acquire)) Timing_Init();
        });
    }
    const int64_t frequency = s_frequency.load(std::memory_order_relaxed);
    const int64_t origin = s_origin.load(std::memory_order_relaxed);
    if (frequency > 0) {
        int64_t counter = 0;
        win32::QueryPerformanceCounter(&counter);
        return Timing_TicksToMicroseconds(counter - origin, frequency);
    }
    return static_cast<int64_t>(win32::GetTickCount64()) * 1000 - origin;
}

}  // namespace timing_cpp

int64_t Timing_GetMicroseconds() {
    if (TimingClockFn fn = s_clockOverride.load(std::memory_order_acquire)) return fn();
    return timing_cpp::RealMicroseconds();
}

void Timing_Sleep(int64_t microseconds, bool precise) {
    if (microseconds < 1) return;
    if (microseconds > kMaxSleepMicroseconds) microseconds = kMaxSleepMicroseconds;

    if (!precise) {
        TimerSleep(microseconds);
        return;
    }

    const int64_t start = Timing_GetMicroseconds();
    // A replaced clock may stand still while the program waits (a fixed
    // step a frame): the wait also ends once the real time has passed.
    const int64_t realStart = timing_cpp::RealMicroseconds();
    // A negative margin would make the timer sleep past the whole time.
    const int64_t margin = g_SleepMargin > 0 ? g_SleepMargin : 0;
    int64_t milliseconds = (microseconds - margin * 1000) / 1000;
    if (milliseconds < 0) milliseconds = 0;
    if (milliseconds > 0) TimerSleep(milliseconds * 1000);

    for (;;) {
        const int64_t now = Timing_GetMicroseconds();
        if (now < start || now - start >= microseconds) break;
        if (timing_cpp::RealMicroseconds() - realStart >= microseconds) break;
        SpinPause();
    }
}

void Timing_SetClockOverride(TimingClockFn fn) { s_clockOverride.store(fn, std::memory_order_release); }

void Timing_SetTimerSleepOverride(TimingTimerSleepFn fn) {
    s_timerSleepOverride.store(fn, std::memory_order_release);
}
