// The engine's clock and sleep. Every source of time in the engine reads
// Timing_GetMicroseconds, which tests can redirect to a clock of their own.
#pragma once

#include <cstdint>

// Starts the clock: later readings count microseconds from this call.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_GetMicroseconds();
// Sleeps the calling thread. Precise sleeps sleep whole milliseconds above the
// sleep margin and spin for the rest.
void Timing_Sleep(int64_t microseconds, bool precise);

// Sleep margin in milliseconds (default 10).
extern int32_t g_SleepMargin;

// Test hook: replaces the clock with fn (null restores the real clock).
using TimingClockFn = int64_t (*)();
void Timing_SetClockOverride(TimingClockFn fn);
