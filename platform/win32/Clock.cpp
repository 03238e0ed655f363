/*
 * Everything here rests on one nanosecond reading of CLOCK_MONOTONIC: the counter hands it out,
 * the tick count divides it, and the timers compare with it. A timer is plain caller-owned data
 * that must be created, then armed, then waited on; arming only stores an absolute due time, and
 * the sleeping happens in the waiting thread.
 */
#include "platform/win32/Clock.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace win32 {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

bool MonotonicNs(int64_t* out) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    *out = static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
    return true;
}

}  // namespace

bool QueryPerformanceCounter(int64_t* count) { return MonotonicNs(count); }

bool QueryPerformanceFrequency(int64_t* frequency) {
    *frequency = kNsPerSecond;
    return true;
}

uint64_t GetTickCount64() {
    int64_t ns = 0;
    // A failed reading leaves ns at 0, so the function then returns 0.
    MonotonicNs(&ns);
    return static_cast<uint64_t>(ns / 1000000);
}

void CreateWaitableTimer(WaitableTimer* timer, bool manualReset) {
    timer->dueNs = 0;
    timer->created = true;
    timer->manualReset = manualReset;
    timer->armed = false;
}

bool SetWaitableTimer(WaitableTimer* timer, int64_t dueTime) {
    if (!timer->created) return false;
    // Units are 100 ns, so -5,000,000 becomes 500,000,000 ns, half a second after now. If the
    // clock cannot be read, the timer keeps its earlier due time and armed state.
    if (dueTime < 0) {
        int64_t now = 0;
        if (!MonotonicNs(&now)) return false;
        // Capped so that neither the negation nor the sum can overflow.
        int64_t relNs = dueTime < -(INT64_MAX / 100) ? INT64_MAX : -dueTime * 100;
        timer->dueNs = now > INT64_MAX - relNs ? INT64_MAX : now + relNs;
    } else {
        timer->dueNs = dueTime > INT64_MAX / 100 ? INT64_MAX : dueTime * 100;
    }
    timer->armed = true;
    return true;
}

bool WaitForWaitableTimer(WaitableTimer* timer) {
    if (!timer->created || !timer->armed) return false;
    timespec due;
    // A dueNs of 2,500,000,000 splits into 2 s and 500,000,000 ns.
    due.tv_sec = static_cast<time_t>(timer->dueNs / kNsPerSecond);
    due.tv_nsec = static_cast<long>(timer->dueNs % kNsPerSecond);
    // An absolute due time lets an interrupted sleep resume without drift.
    int rc;
    do {
        // clock_nanosleep returns its error code instead of setting errno, hence the test on rc.
        rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    } while (rc == EINTR);
    if (rc != 0) return false;
    if (!timer->manualReset) timer->armed = false;
    return true;
}

void CloseWaitableTimer(WaitableTimer* timer) {
    timer->created = false;
    timer->armed = false;
}

}  // namespace win32
