// The date builtins on a fixed wall clock, with the time zone pinned: UTC
// and central Europe (with its daylight-saving switches).
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "runner/Function/Function_Date.h"
#include "tests/runner/Function/BuiltinCallSupport.h"

namespace {

// Calls the date builtins by name through the fixture and compares their numbers and texts with
// fixed values or with separate civil-calendar arithmetic. SetUp pins the clock, the time zone and
// the time locale, and TearDown puts back the process-wide state, so results do not depend on the
// machine. Tests build a date with Create, pass that number to other builtins through N or S, and
// switch between local time and UTC with Zone and SetZone. The clock override is a plain function,
// so the time it returns has to live in a global that tests change directly.
int64_t g_fixedNow = 0;
int64_t FixedNow() { return g_fixedNow; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back:
// the oracle the date arithmetic is checked against.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its shifted year and needs no special case.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, which keeps yoe
    // within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day within the year that starts on 1 March: March 1 gives 0, and February 29 gives (153 * 11
    // + 2) / 5 + 28 = 365.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year cycle has 146097 days, and 719468 moves day 0 to 1970-01-01. For that date era is
    // 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}
// Inverse of DaysFromCivil: undoes the shift to 1970, finds the 400-year cycle, then the
// March-based year, month and day. The month has to be known before the year, because January and
// February belong to the next calendar year.
void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last day of a cycle, doe 146096, gives
    // 145999 / 365 = 399 rather than spilling into year 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 306 gives 1532 / 153 = 10, which becomes January, and the
    // day formula then gives 1.
    const int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp + (mp < 10 ? 3 : -9);
    *y = yoe + era * 400 + (*m <= 2);
}

// Both zones are written as POSIX rules, so they carry their own offsets and switch dates. The
// sign counts hours west of Greenwich, so CET-1 is one hour ahead of UTC.
constexpr const char* kUtc = "UTC0";
// Summer time runs from the last Sunday in March, at the default 02:00, to the last Sunday in
// October at 03:00.
constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";

class DateBuiltins : public BuiltinTest {
protected:
    // The base SetUp must run first: it empties the function table, so date builtins registered
    // before it would be lost.
    void SetUp() override {
        BuiltinTest::SetUp();
        Builtins_RegisterDate();
        // The old values are copied into strings because later setenv and setlocale calls may
        // overwrite or invalidate the returned pointers.
        const char* tz = std::getenv("TZ");
        hadTz = tz != nullptr;
        if (hadTz) savedTz = tz;
        const char* time = std::setlocale(LC_TIME, nullptr);
        savedTimeLocale = time != nullptr ? time : "C";
        // The expected date texts use the C locale's day names, month names and field order.
        std::setlocale(LC_TIME, "C");
        Date_SetClockOverride(FixedNow);
        g_DateUseLocalTime = true;
        Zone(kUtc);
    }
    // Undoes the global changes before the base class frees the function table. Error suppression
    // is cleared here too, since a test may end with it still on.
    void TearDown() override {
        Date_SetClockOverride(nullptr);
        g_DateUseLocalTime = true;
        // An unset TZ and an empty one mean different things to the C library, so a variable that
        // was absent is removed rather than set to nothing.
        if (hadTz) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
        tzset();
        std::setlocale(LC_TIME, savedTimeLocale.c_str());
        g_ErrorsSuppressed = 0;
        BuiltinTest::TearDown();
    }
    // Changing the variable alone is not enough; tzset makes the C library read it again.
    static void Zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Calls a builtin that must return a number. A wrong kind marks the test as failed but does
    // not stop it.
    double N(const char* name, std::initializer_list<RValue> args) {
        const RValue& r = Call(name, args);
        EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << name;
        return r.val;
    }
    void SetZone(double zone) {
        const RValue& r = Call("date_set_timezone", {Num(zone)});
        EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED);
    }
    // Gives a recognisable text for a result of another kind, so the comparison in the test fails
    // and shows the cause.
    std::string S(const char* name, double date) {
        const RValue& r = Call(name, {Num(date)});
        return RValue_Kind(&r) == VALUE_STRING ? RValue_StringText(&r) : "<not a string>";
    }
    // Builds a date in the current zone mode; leaving out the time means midnight.
    double Create(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return N("date_create_datetime", {Num(y), Num(mo), Num(d), Num(h), Num(mi), Num(s)});
    }
    bool hadTz = false;
    std::string savedTz;
    std::string savedTimeLocale;
};

TEST_F(DateBuiltins, CurrentDateFollowsTheWallClockWhateverTheZone) {
    g_fixedNow = 1700000000;  // 2023-11-14 22:13:20 UTC
    const double a = N("date_current_datetime", {});
    g_fixedNow += 1;
    const double b = N("date_current_datetime", {});
    // One second is 1/86400 of a day. The tolerance absorbs rounding in values of about 45000
    // days.
    EXPECT_NEAR(b - a, 1.0 / 86400, 1e-9);
    // The integer division gives 19675 whole days since 1970, so the floor must be 25569 + 19675 =
    // 45244.
    EXPECT_EQ(std::floor(a), 25569.0 + 1700000000 / 86400);
    Zone(kCet);
    // The clock has not moved, so changing the zone must leave the value exactly equal.
    EXPECT_EQ(N("date_current_datetime", {}), b);
    // Time zone 1 breaks the current date down in UTC, 0 in local time.
    SetZone(1);
    EXPECT_EQ(N("date_get_timezone", {}), 1.0);
    EXPECT_EQ(N("date_get_hour", {Num(b)}), 22.0);
    // Stops the test here on a null result, because the next check reads through the pointer.
    ASSERT_NE(Date_GetNowTm(), nullptr);
    EXPECT_EQ(Date_GetNowTm()->tm_hour, 22);
    SetZone(0);
    EXPECT_EQ(N("date_get_timezone", {}), 0.0);
    // Central Europe is on winter time in November, one hour ahead of UTC, so the same value now
    // reads 23.
    EXPECT_EQ(N("date_get_hour", {Num(b)}), 23.0);
    EXPECT_EQ(Date_GetNowTm()->tm_hour, 23);
}

TEST_F(DateBuiltins, CreateAndReadFieldsInUtc) {
    // Day 25569 is 1970-01-01. Created dates sit half a second into their second, so a tiny
    // rounding error cannot move them into a neighbouring one.
    EXPECT_EQ(Create(1970, 1, 1), 25569.0 + 0.5 / 86400);
    const double d = Create(2024, 2, 29, 13, 14, 15);
    // February 29 is day 60 (31 + 29) with 59 full days before it, so hour of year is 59 * 24 + 13
    // = 1429. Weekday 4 is Thursday, counted from Sunday as 0.
    struct Row { const char* name; double want; } rows[] = {
        {"date_get_year", 2024}, {"date_get_month", 2}, {"date_get_day", 29}, {"date_get_weekday", 4},
        {"date_get_hour", 13}, {"date_get_minute", 14}, {"date_get_second", 15},
        {"date_get_day_of_year", 60}, {"date_get_week", 8},
        {"date_get_hour_of_year", (59 * 24) + 13}, {"date_get_minute_of_year", (59 * 24 + 13) * 60 + 14},
        {"date_get_second_of_year", ((59 * 24 + 13) * 60 + 14) * 60 + 15},
        {"date_days_in_month", 29}, {"date_days_in_year", 366}, {"date_leap_year", 1},
    };
    for (const Row& row : rows) EXPECT_EQ(N(row.name, {Num(d)}), row.want) << row.name;
    EXPECT_EQ(N("date_get_day_of_year", {Num(Create(2023, 1, 1))}), 1.0);
    EXPECT_EQ(N("date_get_hour_of_year", {Num(Create(2023, 1, 1, 0, 59))}), 0.0);
    // The week is the one-based day of the year divided by seven: day 6 gives 0, day 7 gives 1,
    // and day 60 above gives 8.
    EXPECT_EQ(N("date_get_week", {Num(Create(2023, 1, 6))}), 0.0);
    EXPECT_EQ(N("date_get_week", {Num(Create(2023, 1, 7))}), 1.0);
    // 2100 is divisible by 100 but not by 400, so it is a common year, while 2000 is a leap year.
    EXPECT_EQ(N("date_days_in_year", {Num(Create(2100, 6, 1))}), 365.0);
    EXPECT_EQ(N("date_days_in_year", {Num(Create(2000, 6, 1))}), 366.0);
    EXPECT_EQ(N("date_leap_year", {Num(Create(1900 + 200, 1, 1))}), 0.0);
    // Years below 1900 count as 1900; an out-of-range day rolls over.
    EXPECT_EQ(N("date_get_year", {Num(Create(1066, 10, 14))}), 1900.0);
    EXPECT_EQ(N("date_get_month", {Num(Create(2023, 1, 32))}), 2.0);
}

TEST_F(DateBuiltins, ValidDatetime) {
    // The last column is the expected answer. The rows cover leap days, the 1970 lower limit and
    // fields just outside their range, such as hour 24 or second 60.
    struct Row { int y, mo, d, h, mi, s; double want; } rows[] = {
        {2024, 2, 29, 0, 0, 0, 1}, {2000, 2, 29, 23, 59, 59, 1}, {2023, 2, 29, 0, 0, 0, 0},
        {1900, 2, 29, 0, 0, 0, 0}, {1969, 12, 31, 0, 0, 0, 0}, {1970, 1, 1, 0, 0, 0, 1},
        {2023, 0, 1, 0, 0, 0, 0}, {2023, 13, 1, 0, 0, 0, 0}, {2023, 4, 31, 0, 0, 0, 0},
        {2023, 4, 0, 0, 0, 0, 0}, {2023, 4, 1, 24, 0, 0, 0}, {2023, 4, 1, 0, 60, 0, 0},
        {2023, 4, 1, 0, 0, 60, 0}, {-5, 1, 1, 0, 0, 0, 0}, {2023, 4, 1, -1, 0, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(N("date_valid_datetime", {Num(r.y), Num(r.mo), Num(r.d), Num(r.h), Num(r.mi), Num(r.s)}), r.want)
            << r.y << "-" << r.mo << "-" << r.d << " " << r.h << ":" << r.mi << ":" << r.s;
}

TEST_F(DateBuiltins, IncrementsNormaliseThroughTheLibrary) {
    const double jan31 = Create(2023, 1, 31, 10, 0, 0);
    // One month after January 31 is February 31, which in a 28-day February runs on to March 3.
    const double mar3 = N("date_inc_month", {Num(jan31), Num(1)});
    EXPECT_EQ(N("date_get_month", {Num(mar3)}), 3.0);
    EXPECT_EQ(N("date_get_day", {Num(mar3)}), 3.0);
    EXPECT_EQ(N("date_inc_year", {Num(jan31), Num(-3)}), Create(2020, 1, 31, 10));
    EXPECT_EQ(N("date_inc_week", {Num(jan31), Num(1)}), Create(2023, 2, 7, 10));
    EXPECT_EQ(N("date_inc_hour", {Num(jan31), Num(15)}), Create(2023, 2, 1, 1));
    // 601 minutes is 10 hours and 1 minute, so 10:00 goes back past midnight to 23:59 the day
    // before.
    EXPECT_EQ(N("date_inc_minute", {Num(jan31), Num(-601)}), Create(2023, 1, 30, 23, 59));
    EXPECT_EQ(N("date_inc_second", {Num(jan31), Num(3600)}), Create(2023, 1, 31, 11));
}

TEST_F(DateBuiltins, IncDayAgreesWithADayCountInBothZones) {
    // The fixed seed gives the same dates on every run, so a failure can be repeated.
    std::mt19937 rng(41);
    for (const char* tz : {kUtc, kCet}) {
        Zone(tz);
        for (int i = 0; i < 300; ++i) {
            // Days stop at 28 so that each month has them.
            const int64_t y = 1971 + rng() % 128, m = 1 + rng() % 12, d = 1 + rng() % 28;
            const int h = 4 + rng() % 18;  // clear of the daylight-saving switch hours
            // The cast comes before the subtraction because the generator's values are unsigned
            // and would wrap below zero. The range of 20000 days either way reaches results from
            // 1916 to 2153.
            const int amount = static_cast<int>(rng() % 40001) - 20000;
            const double start = Create(int(y), int(m), int(d), h, 30, 0);
            const double moved = N("date_inc_day", {Num(start), Num(amount)});
            int64_t wy, wm, wd;
            CivilFromDays(DaysFromCivil(y, m, d) + amount, &wy, &wm, &wd);
            SCOPED_TRACE(std::string(tz) + " " + std::to_string(y) + "-" + std::to_string(m) + "-" +
                         std::to_string(d) + " + " + std::to_string(amount));
            EXPECT_EQ(N("date_get_year", {Num(moved)}), double(wy));
            EXPECT_EQ(N("date_get_month", {Num(moved)}), double(wm));
            EXPECT_EQ(N("date_get_day", {Num(moved)}), double(wd));
            // Adding days keeps the wall-clock hour even when the move crosses a daylight-saving
            // change.
            EXPECT_EQ(N("date_get_hour", {Num(moved)}), double(h));
        }
    }
}

TEST_F(DateBuiltins, RandomFieldsRoundTripInBothModes) {
    std::mt19937 rng(7);
    for (const int zone : {0, 1}) {
        Zone(kCet);
        SetZone(zone);
        for (int i = 0; i < 400; ++i) {
            const int y = 1970 + rng() % 131, mo = 1 + rng() % 12;
            const int d = 1 + rng() % (mo == 2 ? 28 : 30);
            int h = rng() % 24;
            // Hour 2 is replaced on all dates, which also avoids the hour that occurs twice in
            // October.
            if (zone == 0 && h == 2) h = 12;  // the hour skipped in spring does not exist locally
            const int mi = rng() % 60, s = rng() % 60;
            const double date = Create(y, mo, d, h, mi, s);
            SCOPED_TRACE(std::to_string(zone) + ": " + std::to_string(y) + "-" + std::to_string(mo) + "-" +
                         std::to_string(d) + " " + std::to_string(h) + ":" + std::to_string(mi) + ":" +
                         std::to_string(s));
            EXPECT_EQ(N("date_get_year", {Num(date)}), y);
            EXPECT_EQ(N("date_get_month", {Num(date)}), mo);
            EXPECT_EQ(N("date_get_day", {Num(date)}), d);
            EXPECT_EQ(N("date_get_hour", {Num(date)}), h);
            EXPECT_EQ(N("date_get_minute", {Num(date)}), mi);
            EXPECT_EQ(N("date_get_second", {Num(date)}), s);
            if (zone == 1) {  // UTC: the value is the plain day count
                const double seconds = double(DaysFromCivil(y, mo, d)) * 86400 + h * 3600 + mi * 60 + s;
                // The comparison is exact, so the order of operations matters: add the half
                // second, divide, then add 25569. Another order could change the last bit.
                EXPECT_EQ(date, (seconds + 0.5) / 86400 + 25569);
            }
        }
    }
}

TEST_F(DateBuiltins, DaylightSavingGapInLocalTime) {
    Zone(kCet);
    // 31 March 2024: clocks go from 02:00 CET to 03:00 CEST. One hour after
    // 01:30 is 03:30 local, one real hour later.
    const double before = Create(2024, 3, 31, 1, 30, 0);
    const double after = N("date_inc_hour", {Num(before), Num(1)});
    EXPECT_EQ(N("date_get_hour", {Num(after)}), 3.0);
    EXPECT_EQ(N("date_get_minute", {Num(after)}), 30.0);
    // The wall clock moves on two hours, from 01:30 to 03:30, but the span counts the one hour
    // that really passed.
    EXPECT_NEAR(N("date_hour_span", {Num(before), Num(after)}), 1.0, 1e-6);
    // Seen in UTC the same instants are 00:30 and 01:30.
    SetZone(1);
    EXPECT_EQ(N("date_get_hour", {Num(before)}), 0.0);
    EXPECT_EQ(N("date_get_hour", {Num(after)}), 1.0);
}

TEST_F(DateBuiltins, DatesThatCannotBeBrokenDown) {
    g_ErrorsSuppressed = 1;
    const double ok = Create(2023, 5, 6);
    // Besides NaN and the infinities, these are too large for a 64-bit count of seconds: 1e15 days
    // is 8.64e19 seconds, and the limit is about 9.22e18.
    for (const double bad : {kNaN, kInf, -kInf, 1e300, -1e300, 1e15}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(N("date_get_year", {Num(bad)}), -1.0);
        EXPECT_EQ(N("date_get_second", {Num(bad)}), -1.0);
        // The failure value differs by builtin: some give -1, while day of year, second of year
        // and days in month give 0.
        EXPECT_EQ(N("date_get_day_of_year", {Num(bad)}), 0.0);
        EXPECT_EQ(N("date_get_week", {Num(bad)}), -1.0);
        EXPECT_EQ(N("date_get_second_of_year", {Num(bad)}), 0.0);
        EXPECT_EQ(N("date_inc_day", {Num(bad), Num(1)}), -1.0);
        EXPECT_EQ(N("date_date_of", {Num(bad)}), -1.0);
        EXPECT_EQ(N("date_time_of", {Num(bad)}), -1.0);
        EXPECT_EQ(N("date_days_in_month", {Num(bad)}), 0.0);
        // A year that cannot be read counts as a common year, in line with the leap-year answer of
        // 0.
        EXPECT_EQ(N("date_days_in_year", {Num(bad)}), 365.0);
        EXPECT_EQ(N("date_leap_year", {Num(bad)}), 0.0);
        EXPECT_EQ(N("date_is_today", {Num(bad)}), 0.0);
        EXPECT_EQ(S("date_date_string", bad), "invalid time");
        EXPECT_EQ(S("date_time_string", bad), "invalid time");
        EXPECT_EQ(S("date_datetime_string", bad), "invalid time");
    }
    // Amounts that take a field past int are refused instead of wrapping.
    EXPECT_EQ(N("date_inc_year", {Num(ok), Num(INT_MAX)}), -1.0);
    // INT_MAX / 2 fits in an int, but seven days for each of those weeks does not.
    EXPECT_EQ(N("date_inc_week", {Num(ok), Num(INT_MAX / 2)}), -1.0);
    // A date the library cannot build reports it.
    Errors errors;
    N("date_create_datetime", {Num(INT_MAX), Num(INT_MIN), Num(1), Num(0), Num(0), Num(0)});
    // In UTC this is one second before 1970, time -1, the same value the C library returns for a
    // failed conversion.
    N("date_create_datetime", {Num(1969), Num(12), Num(31), Num(23), Num(59), Num(59)});
    EXPECT_EQ(errors.Count(), 2);
    EXPECT_EQ(errors.Last(), "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

TEST_F(DateBuiltins, SpansAndComparisons) {
    const double morning = Create(2023, 5, 6, 8, 0, 0), evening = Create(2023, 5, 6, 20, 0, 0);
    const double later = Create(2023, 5, 9, 8, 0, 0);
    EXPECT_EQ(N("date_compare_date", {Num(morning), Num(evening)}), 0.0);
    EXPECT_EQ(N("date_compare_datetime", {Num(morning), Num(evening)}), -1.0);
    EXPECT_EQ(N("date_compare_datetime", {Num(evening), Num(morning)}), 1.0);
    // A NaN date is ordered before a real one rather than treated as equal.
    EXPECT_EQ(N("date_compare_datetime", {Num(kNaN), Num(morning)}), -1.0);
    EXPECT_EQ(N("date_compare_date", {Num(later), Num(morning)}), 1.0);
    // Only the time of day counts here, so 08:00 three days later still comes before 20:00.
    EXPECT_EQ(N("date_compare_time", {Num(later), Num(evening)}), -1.0);
    EXPECT_EQ(N("date_compare_time", {Num(later), Num(morning)}), 0.0);
    EXPECT_NEAR(N("date_day_span", {Num(morning), Num(later)}), 3.0, 1e-9);
    // The later date comes first, yet the span is positive: spans ignore the order of their
    // arguments.
    EXPECT_NEAR(N("date_hour_span", {Num(later), Num(morning)}), 72.0, 1e-6);
    EXPECT_NEAR(N("date_minute_span", {Num(evening), Num(morning)}), 720.0, 1e-6);
    // The tolerance grows with the unit, since an error in days is multiplied by 86400 here.
    EXPECT_NEAR(N("date_second_span", {Num(evening), Num(morning)}), 43200.0, 1e-4);
    EXPECT_NEAR(N("date_week_span", {Num(morning), Num(later)}), 3.0 / 7, 1e-9);
    // An average month is 365.25 / 12 = 30.4375 days.
    EXPECT_NEAR(N("date_month_span", {Num(morning), Num(later)}), 3.0 / 30.4375, 1e-9);
    EXPECT_NEAR(N("date_year_span", {Num(morning), Num(later)}), 3.0 / 365.25, 1e-9);
}

TEST_F(DateBuiltins, WholeDaysTimesOfDayAndTexts) {
    const double d = Create(2024, 5, 6, 13, 14, 15);
    EXPECT_EQ(N("date_date_of", {Num(d)}), Create(2024, 5, 6));
    // The time of day is returned as a full date value on 1970-01-01.
    EXPECT_EQ(N("date_time_of", {Num(d)}), Create(1970, 1, 1, 13, 14, 15));
    EXPECT_EQ(S("date_date_string", d), "05/06/24");
    EXPECT_EQ(S("date_time_string", d), "13:14:15");
    // A one-digit day is padded with a space, and there is no newline at the end.
    EXPECT_EQ(S("date_datetime_string", d), "Mon May  6 13:14:15 2024");
    g_fixedNow = 1715000000;  // 2024-05-06 12:53:20 UTC
    EXPECT_EQ(N("date_is_today", {Num(d)}), 1.0);
    // Same day and month in another year, so comparing those two fields alone would not be enough.
    EXPECT_EQ(N("date_is_today", {Num(Create(2023, 5, 6))}), 0.0);
    EXPECT_EQ(N("date_is_today", {Num(Create(2024, 5, 7))}), 0.0);
}

}  // namespace
