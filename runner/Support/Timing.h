// The engine's clock and sleep. Every source of time in the engine reads
// Timing_GetMicroseconds, which tests can redirect to a clock of their own.
#pragma once

#include <cstdint>

// Starts the clock: later readings count microseconds from this call. A
// reading taken before the first call starts the clock itself.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_GetMicroseconds();
// The counter reading taken by Timing_Init (the tick count in microseconds
// without a performance counter); starts the clock when it has not started.
int64_t Timing_GetOriginReading();
// Sleeps the calling thread, at most 3,000,000 µs; nothing below 1 µs. A sleep
// that is not precise sleeps the whole time on the thread's timer; a precise
// one sleeps whole milliseconds above the sleep margin on the timer and spins
// on the clock for the rest.
void Timing_Sleep(int64_t microseconds, bool precise);

// Sleep margin in milliseconds (default 10). A negative margin counts as 0.
extern int32_t g_SleepMargin;

// Converts a count of a counter running at frequency counts per second to
// microseconds, without the overflow of ticks × 1,000,000.
int64_t Timing_TicksToMicroseconds(int64_t ticks, int64_t frequency);

// Test hook: replaces the clock with fn (null restores the real clock).
using TimingClockFn = int64_t (*)();
void Timing_SetClockOverride(TimingClockFn fn);

// Test hook: replaces the sleep on the thread's timer with fn, called with the
// time to sleep in microseconds (null restores the real timer). With a clock
// override, fn can advance that clock to step time deterministically.
using TimingTimerSleepFn = void (*)(int64_t microseconds);
void Timing_SetTimerSleepOverride(TimingTimerSleepFn fn);
