// The date builtins: a date-time is a real counting days since 30 December
// 1899 00:00, the fraction being the time of day. Dates are broken down and
// built in local time or in UTC as g_DateUseLocalTime says.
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

// Registers the date_* builtins.
void Builtins_RegisterDate();
