// Clock and timer services standing in for the Win32 performance counter,
// tick count and waitable timers, on Linux CLOCK_MONOTONIC.
#pragma once

#include <cstdint>

namespace win32 {

// The performance counter: nanoseconds of CLOCK_MONOTONIC. Both return false
// when the clock cannot be read.
bool QueryPerformanceCounter(int64_t* count);
// Counts per second of the performance counter (1,000,000,000).
bool QueryPerformanceFrequency(int64_t* frequency);
// Milliseconds of CLOCK_MONOTONIC.
uint64_t GetTickCount64();

// Waitable timer for the thread that owns it: arming it sets a due time,
// waiting sleeps until that time has passed. A manual-reset timer stays
// signalled once due until it is armed again; an auto-reset timer is
// unsignalled again by the wait that saw it due. The struct is plain data, so
// that a thread-local record can hold one without construction work.
struct WaitableTimer {
    int64_t dueNs = 0;  // CLOCK_MONOTONIC time at which it becomes signalled
    bool created = false;
    bool manualReset = false;
    bool armed = false;
};

void CreateWaitableTimer(WaitableTimer* timer, bool manualReset);
// dueTime in 100-ns units: negative is relative to now, 0 or more an absolute
// CLOCK_MONOTONIC time. Returns false for a timer that was not created.
bool SetWaitableTimer(WaitableTimer* timer, int64_t dueTime);
// Sleeps until the timer is due (without a time-out); interrupted sleeps are
// resumed, so it never returns early. Returns false for a timer that was not
// created or is not armed.
bool WaitForWaitableTimer(WaitableTimer* timer);
void CloseWaitableTimer(WaitableTimer* timer);

}  // namespace win32
