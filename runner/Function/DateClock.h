// The date core: the wall clock, date-times (days since 30 December 1899
// 00:00, the fraction being the time of day) to and from seconds since 1970
// UTC, and the break-down and build of dates in local time or in UTC. The
// date builtins (Function_Date.h) and the frame's current_* variables read
// it.
#pragma once

#include <cstdint>
#include <ctime>

// True at start: break dates down in local time; false: in UTC.
extern bool g_DateUseLocalTime;

// The wall clock the current date reads: seconds since 1970 UTC. Tests
// replace it (null restores the system clock).
using DateClockFn = int64_t (*)();
void Date_SetClockOverride(DateClockFn fn);
int64_t Date_NowSeconds();

// Conversions between date-times and seconds since 1970 UTC. The first is
// false for a date whose seconds do not fit 64 bits (NaN and infinities too).
bool Date_ToSeconds(double date, int64_t* seconds);
double Date_FromSeconds(int64_t seconds);

// Breaks seconds down by the time-zone rule; false when the library cannot.
bool Date_Break(int64_t seconds, struct tm* out);
// Builds seconds from fields by the time-zone rule, normalising out-of-range
// fields; the library's -1 on failure.
int64_t Date_Build(struct tm* fields);

// The current time broken down by the time-zone rule, or null when it cannot
// be. The record belongs to the calling thread until its next call.
const struct tm* Date_GetNowTm();
