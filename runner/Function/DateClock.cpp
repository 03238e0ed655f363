/*
 * Reads the wall clock and converts between date-times, seconds and broken-down fields. Break-down
 * and build consult one shared flag, so fields broken down under one setting and built under the
 * other give different seconds. The current record goes from the override, or else the system
 * clock, through the break-down into storage of the calling thread.
 */
#include "runner/Function/DateClock.h"

#include <cmath>
#include <cstring>

bool g_DateUseLocalTime = true;

namespace date_clock {

DateClockFn g_clockOverride = nullptr;

constexpr double kEpochDays = 25569.0;  // 1 January 1970 in days since 30 December 1899
constexpr double kSecondsPerDay = 86400.0;

}  // namespace date_clock

using namespace date_clock;

void Date_SetClockOverride(DateClockFn fn) { g_clockOverride = fn; }

int64_t Date_NowSeconds() {
    if (g_clockOverride != nullptr) return g_clockOverride();
    return static_cast<int64_t>(std::time(nullptr));
}

bool Date_ToSeconds(double date, int64_t* seconds) {
    const double s = std::trunc((date - kEpochDays) * kSecondsPerDay);
    // NaN fails both comparisons; the bounds are the 64-bit range.
    if (!(s >= -9223372036854775808.0 && s < 9223372036854775808.0)) return false;
    *seconds = static_cast<int64_t>(s);
    return true;
}

// The half second keeps rounding from losing a second when Date_ToSeconds truncates: 10 is stored
// as 10.5 seconds and comes back as 10.
double Date_FromSeconds(int64_t seconds) { return (static_cast<double>(seconds) + 0.5) / kSecondsPerDay + kEpochDays; }

bool Date_Break(int64_t seconds, struct tm* out) {
    const time_t t = static_cast<time_t>(seconds);
    std::memset(out, 0, sizeof *out);
    return (g_DateUseLocalTime ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

int64_t Date_Build(struct tm* fields) {
    return static_cast<int64_t>(g_DateUseLocalTime ? mktime(fields) : timegm(fields));
}

const struct tm* Date_GetNowTm() {
    static thread_local struct tm now;
    return Date_Break(Date_NowSeconds(), &now) ? &now : nullptr;
}
