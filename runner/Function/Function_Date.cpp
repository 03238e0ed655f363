/*
 * Implements the script date builtins over a date-time held as a double counted in days, so spans
 * and the two plain comparisons work on the numbers directly. Calendar work takes a longer path:
 * the argument becomes seconds, the seconds are broken into a struct tm, a field is read or
 * changed, and a changed record is built back into seconds and then into a double. The small
 * helpers at the top own that path and its failure result, and the builtins differ mainly in the
 * field, scale or fallback they pass. The one setting written here is g_DateUseLocalTime, which
 * outlives the call. Builtins_RegisterDate makes the bodies known under their script names.
 */
#include "runner/Function/Function_Date.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"

namespace function_date {

// Counts wide characters in one buffer of WideFormat and bytes in the other. The size is not
// passed along, so a caller of WideFormat must supply an output array of this length.
constexpr int kTextLimit = 1024;

// February holds its common-year length; DaysInMonth puts in the leap day, so read the table
// through it.
const int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The century rule makes 1900 a common year, while 2000 is leap through the 400 test and 2024
// through the first.
bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month counts from 0, as tm_mon does. One outside 0 to 11 gives 0 days, which keeps the table
// index in bounds.
int DaysInMonth(int64_t year, int month0) {
    if (month0 < 0 || month0 > 11) return 0;
    return month0 == 1 && IsLeap(year) ? 29 : kDaysPerMonth[month0];
}

// Seconds into the year for (year, month 1-12, day, hour, minute, second);
// a negative year gives 0.
int64_t SecondsIntoYear(int64_t year, int month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    if (year < 0) return 0;
    int64_t days = 0;
    // Adds the full months before the given one. For 1 March 2024 that is 31 + 29 = 60 days.
    for (int m = 0; m < month - 1 && m < 12; ++m) days += DaysInMonth(year, m);
    // The day counts from 1, hence the minus one: 1 March 2024 at midnight gives (60 + 1 - 1) *
    // 86400 = 5184000. The day may lie past the month's end, which YearSeconds relies on when it
    // shifts it.
    return (((days + day - 1) * 24 + hour) * 60 + minute) * 60 + second;
}

// The date argument i broken down; false when it cannot be.
bool BreakArg(int32_t argc, const RValue* args, int32_t i, struct tm* out) {
    int64_t seconds = 0;
    // The break-down runs only after the conversion has succeeded. On false the record may never
    // have been filled, so callers must not read it.
    return Date_ToSeconds(Arg_GetReal(argc, args, i), &seconds) && Date_Break(seconds, out);
}

// Adds amount to one field of the record; false when the sum leaves int.
bool AddToField(int* field, int64_t amount) {
    // Summed in 64 bits because overflow of a signed int is undefined. When the range test fails
    // the field keeps its old value.
    const int64_t sum = static_cast<int64_t>(*field) + amount;
    if (sum < INT_MIN || sum > INT_MAX) return false;
    *field = static_cast<int>(sum);
    return true;
}

// Rebuilds a record and gives its date-time (that of -1 seconds when the
// library cannot build it).
double Rebuild(struct tm* fields) {
    // A negative value marks daylight saving as unknown. Without it the flag from the earlier
    // break-down would be carried to a date that may lie on the other side of a clock change.
    fields->tm_isdst = -1;
    return Date_FromSeconds(Date_Build(fields));
}

// The shared body of date_inc_*: the field picked by its offset in the record
// gains amount * scale.
void IncField(RValue& result, int32_t argc, RValue* args, int tm::*field, int64_t scale) {
    // The pointer to member lets one body serve all seven increments. The new value is not limited
    // to the calendar range here: December plus one month goes to Date_Build as tm_mon 12, and 31
    // January plus one month as 31 February.
    struct tm fields;
    // The order matters, since AddToField reads a field that BreakArg must have filled. The amount
    // is widened before scaling, so even the largest 32-bit count times 7 cannot overflow.
    if (!BreakArg(argc, args, 0, &fields) ||
        !AddToField(&(fields.*field), static_cast<int64_t>(Arg_GetInt32(argc, args, 1)) * scale)) {
        RValue_SetReal(&result, -1.0);
        return;
    }
    RValue_SetReal(&result, Rebuild(&fields));
}

// The wide-character form of a strftime format, converted to at most 1024
// bytes of multibyte text; false when nothing could be formatted.
bool WideFormat(const wchar_t* format, const struct tm* fields, char* out) {
    wchar_t wide[kTextLimit];
    // Zero is returned both for a text that does not fit and for one that is empty, and the buffer
    // may not be used then. Either case counts as success with an empty text, so false comes from
    // the byte conversion alone.
    if (std::wcsftime(wide, kTextLimit, format, fields) == 0) {
        out[0] = 0;
        return true;
    }
    // One byte is held back because wcstombs writes no terminator when it fills its limit; the
    // line after the failure test adds it. The error value means a character has no form in the
    // current locale.
    const size_t n = std::wcstombs(out, wide, kTextLimit - 1);
    if (n == static_cast<size_t>(-1)) return false;
    out[n < kTextLimit ? n : kTextLimit - 1] = 0;
    return true;
}

}  // namespace function_date

using namespace function_date;

namespace function_date {

// --- current date, building and checking ---------------------------------------------

void F_DateCurrentDatetime(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_SetReal(&result, Date_FromSeconds(Date_NowSeconds()));
}

// Builds a date from six numbers without checking them against the calendar; F_DateValidDatetime
// does that check.
void F_DateCreateDatetime(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    struct tm fields;
    // Clears the members not set below, including extra ones a platform may add to the struct.
    std::memset(&fields, 0, sizeof fields);
    const int64_t year = Arg_GetInt32(argc, args, 0);
    // tm_year counts from 1900, so 2024 is stored as 124. Earlier years are clamped to 1900.
    fields.tm_year = static_cast<int>(year < 1900 ? 0 : year - 1900);
    fields.tm_mon = 0;
    fields.tm_mday = 0;
    // Stays at the failure value when a field does not fit, so that case and a failed build share
    // the ending below.
    int64_t seconds = -1;
    // Fields past int once shifted (month 1 is 0) are as unbuildable as
    // the library's own failures.
    if (AddToField(&fields.tm_mon, static_cast<int64_t>(Arg_GetInt32(argc, args, 1)) - 1) &&
        AddToField(&fields.tm_mday, Arg_GetInt32(argc, args, 2))) {
        fields.tm_hour = Arg_GetInt32(argc, args, 3);
        fields.tm_min = Arg_GetInt32(argc, args, 4);
        fields.tm_sec = Arg_GetInt32(argc, args, 5);
        fields.tm_isdst = -1;
        seconds = Date_Build(&fields);
    }
    // The result is stored before the error is raised, so it is set however the raise proceeds.
    RValue_SetReal(&result, Date_FromSeconds(seconds));
    if (seconds == -1) Error_Raise("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

// Works on the numbers alone, without building a date, so the timezone setting has no effect. 29
// February passes for 2024 and fails for 2023, and a leap second of 60 is refused.
void F_DateValidDatetime(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t year = Arg_GetInt32(argc, args, 0);
    const int32_t month = Arg_GetInt32(argc, args, 1);
    const int32_t day = Arg_GetInt32(argc, args, 2);
    const int32_t hour = Arg_GetInt32(argc, args, 3);
    const int32_t minute = Arg_GetInt32(argc, args, 4);
    const int32_t second = Arg_GetInt32(argc, args, 5);
    bool valid = year >= 1970 && month >= 1 && month <= 12;
    // The month range has been tested by now, and the short circuit keeps month - 1 from
    // overflowing on the lowest int.
    valid = valid && day >= 1 && day <= DaysInMonth(year, month - 1);
    valid = valid && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    RValue_SetReal(&result, valid ? 1.0 : 0.0);
}

// Zero selects local time and any other number turns it off. The setting is global and stays until
// the next call.
void F_DateSetTimezone(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    g_DateUseLocalTime = Arg_GetInt32(argc, args, 0) == 0;
    // The old value is released first, because overwriting it would lose a reference it may hold.
    RValue_FreeIfCounted(&result);
    RValue_InitUndefined(&result);
}

// Reports only 0 or 1, so a setting made with 5 reads back as 1.
void F_DateGetTimezone(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_SetReal(&result, g_DateUseLocalTime ? 0.0 : 1.0);
}

// --- adding to a date ---------------------------------------------------------------------

void F_DateIncYear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { IncField(r, argc, args, &tm::tm_year, 1); }
void F_DateIncMonth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { IncField(r, argc, args, &tm::tm_mon, 1); }
// A week has no field of its own, so it is added as seven days.
void F_DateIncWeek(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { IncField(r, argc, args, &tm::tm_mday, 7); }
void F_DateIncDay(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { IncField(r, argc, args, &tm::tm_mday, 1); }
void F_DateIncHour(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { IncField(r, argc, args, &tm::tm_hour, 1); }
void F_DateIncMinute(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { IncField(r, argc, args, &tm::tm_min, 1); }
void F_DateIncSecond(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { IncField(r, argc, args, &tm::tm_sec, 1); }

// --- reading fields ---------------------------------------------------------------------------

// A field of the broken-down date (plus offset), or the fallback.
void GetField(RValue& result, int32_t argc, RValue* args, int tm::*field, int offset) {
    // The field is widened before the offset is added, so a year near the top of int cannot
    // overflow. The fallback is -1.
    struct tm fields;
    RValue_SetReal(&result, BreakArg(argc, args, 0, &fields) ? static_cast<double>(static_cast<int64_t>(fields.*field) + offset) : -1.0);
}

// The offsets undo the counting of struct tm: years there start at 1900 and months at 0, while
// days already start at 1.
void F_DateGetYear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { GetField(r, argc, args, &tm::tm_year, 1900); }
void F_DateGetMonth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { GetField(r, argc, args, &tm::tm_mon, 1); }
void F_DateGetDay(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { GetField(r, argc, args, &tm::tm_mday, 0); }
// Sunday is 0 and Saturday 6, as struct tm counts them.
void F_DateGetWeekday(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { GetField(r, argc, args, &tm::tm_wday, 0); }
void F_DateGetHour(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { GetField(r, argc, args, &tm::tm_hour, 0); }
void F_DateGetMinute(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { GetField(r, argc, args, &tm::tm_min, 0); }
void F_DateGetSecond(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { GetField(r, argc, args, &tm::tm_sec, 0); }

// Seconds into the year of the broken-down date, the day shifted by
// dayOffset; false when the date cannot be broken down.
bool YearSeconds(int32_t argc, RValue* args, int dayOffset, int64_t* seconds) {
    struct tm f;
    if (!BreakArg(argc, args, 0, &f)) return false;
    *seconds = SecondsIntoYear(static_cast<int64_t>(f.tm_year) + 1900, f.tm_mon + 1,
                               static_cast<int64_t>(f.tm_mday) + dayOffset, f.tm_hour, f.tm_min, f.tm_sec);
    return true;
}

// The day shift of 1 makes the count start at 1: midnight on 1 January gives 86400 seconds, and
// 86400 / 86400 = 1. The division drops the time of day. A failed date gives 0, which no real day
// has.
void F_DateGetDayOfYear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    int64_t s = 0;
    RValue_SetReal(&result, YearSeconds(argc, args, 1, &s) ? static_cast<double>(s / 86400) : 0.0);
}

// Divides the 1-based day of the year by 7, whatever weekday the year starts on. 1 to 6 January
// give 0, 7 January gives 1, and day 365 gives 52. Since 0 is a real week, failure is -1.
void F_DateGetWeek(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    int64_t s = 0;
    RValue_SetReal(&result, YearSeconds(argc, args, 1, &s) ? std::floor(static_cast<double>(s / 86400) / 7.0) : -1.0);
}

// No day shift here, so the counts start at 0. For 2 January at 02:30 the seconds are 95400, which
// is hour 26 and minute 1590. A failed date gives 0, the same as the start of the year.
void YearUnits(RValue& result, int32_t argc, RValue* args, int64_t unit) {
    int64_t s = 0;
    RValue_SetReal(&result, YearSeconds(argc, args, 0, &s) ? static_cast<double>(s / unit) : 0.0);
}

void F_DateGetHourOfYear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { YearUnits(r, argc, args, 3600); }
void F_DateGetMinuteOfYear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { YearUnits(r, argc, args, 60); }
void F_DateGetSecondOfYear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { YearUnits(r, argc, args, 1); }

// --- spans and comparisons -------------------------------------------------------------------

double Difference(int32_t argc, RValue* args) { return Arg_GetReal(argc, args, 0) - Arg_GetReal(argc, args, 1); }

// The factor is 1 / 365.25, the mean year in days, so 730.5 days make 2 years. Spans ignore
// argument order and keep their fraction.
void F_DateYearSpan(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, std::fabs(Difference(argc, args)) * 0.0027378507871321013);
}
// The factor is 12 / 365.25, so a month is a mean one of 30.4375 days and not a calendar month.
void F_DateMonthSpan(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, std::fabs(Difference(argc, args)) * 0.03285420944558522);
}
void F_DateWeekSpan(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, std::fabs(Difference(argc, args)) * 0.14285714285714285);
}
void F_DateDaySpan(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const double a = Arg_GetReal(argc, args, 0);
    const double b = Arg_GetReal(argc, args, 1);
    RValue_SetReal(&r, std::fabs(a > b ? a - b : b - a));
}
// Half a day gives 0.5 * 24 = 12. The minute and second spans do the same with their own units per
// day.
void F_DateHourSpan(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, std::fabs(Difference(argc, args) * 24.0));
}
void F_DateMinuteSpan(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, std::fabs(Difference(argc, args) * 1440.0));
}
void F_DateSecondSpan(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, std::fabs(Difference(argc, args) * 86400.0));
}

// Equality is exact on the doubles, so dates that differ by a fraction of a second are not equal.
void F_DateCompareDatetime(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const double a = Arg_GetReal(argc, args, 0);
    const double b = Arg_GetReal(argc, args, 1);
    RValue_SetReal(&r, a == b ? 0.0 : (a > b ? 1.0 : -1.0));
}

// Compares the arguments as whole day numbers and never breaks them down. How a fraction of a day
// is dropped or rounded is decided by Arg_GetInt32.
void F_DateCompareDate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t a = Arg_GetInt32(argc, args, 0);
    const int32_t b = Arg_GetInt32(argc, args, 1);
    RValue_SetReal(&r, a == b ? 0.0 : (a < b ? -1.0 : 1.0));
}

// The seconds of the day of date argument i; a date that cannot be broken
// down counts as midnight.
int64_t TimeOfDay(int32_t argc, RValue* args, int32_t i) {
    struct tm f;
    if (!BreakArg(argc, args, i, &f)) return 0;
    // For 13:05:09 this is 46800 + 300 + 9 = 47109.
    return static_cast<int64_t>(f.tm_hour) * 3600 + f.tm_min * 60 + f.tm_sec;
}

// The day is ignored, so noon on two different dates compares as equal.
void F_DateCompareTime(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int64_t a = TimeOfDay(argc, args, 0);
    const int64_t b = TimeOfDay(argc, args, 1);
    RValue_SetReal(&r, a == b ? 0.0 : (a < b ? -1.0 : 1.0));
}

// --- whole days, times of day, texts and calendar facts --------------------------------------

void F_DateDateOf(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    struct tm f;
    if (!BreakArg(argc, args, 0, &f)) {
        RValue_SetReal(&r, -1.0);
        return;
    }
    // Clearing the broken-down fields gives midnight of the day as Date_Break sees it, which
    // cutting the fraction off the double would not ensure under a time offset.
    f.tm_hour = 0;
    f.tm_min = 0;
    f.tm_sec = 0;
    RValue_SetReal(&r, Rebuild(&f));
}

void F_DateTimeOf(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    struct tm f;
    if (!BreakArg(argc, args, 0, &f)) {
        RValue_SetReal(&r, -1.0);
        return;
    }
    // Moves the time to 1 January 1970, a Thursday, which is why the weekday is 4 and the day of
    // the year 0. Hour, minute and second stay as they were.
    f.tm_year = 70;
    f.tm_mon = 0;
    f.tm_mday = 1;
    f.tm_wday = 4;
    f.tm_yday = 0;
    RValue_SetReal(&r, Rebuild(&f));
}

void F_DateDateString(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    struct tm f;
    char text[kTextLimit];
    if (!BreakArg(argc, args, 0, &f)) {
        RValue_SetString(&r, "invalid time");
        return;
    }
    // The array's content is unspecified after a zero return, so it is emptied before use. The
    // form of %x depends on the current locale.
    if (std::strftime(text, sizeof text, "%x", &f) == 0) text[0] = 0;
    RValue_SetString(&r, text);
}

// The shared body of the time and date-time texts. The record is tested first, so the formatter
// never reads an unfilled one, and both failures give the same text.
void WideDateText(RValue& r, int32_t argc, RValue* args, const wchar_t* format) {
    struct tm f;
    char text[kTextLimit];
    if (!BreakArg(argc, args, 0, &f) || !WideFormat(format, &f, text)) {
        RValue_SetString(&r, "invalid time");
        return;
    }
    RValue_SetString(&r, text);
}

void F_DateTimeString(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { WideDateText(r, argc, args, L"%X"); }
void F_DateDatetimeString(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { WideDateText(r, argc, args, L"%c"); }

void F_DateDaysInMonth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    struct tm f;
    // tm_mon already counts from 0, so it is passed without the minus one that F_DateValidDatetime
    // needs.
    RValue_SetReal(&r, BreakArg(argc, args, 0, &f) ? DaysInMonth(static_cast<int64_t>(f.tm_year) + 1900, f.tm_mon) : 0.0);
}

void F_DateDaysInYear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    struct tm f;
    // A date that cannot be broken down counts as not leap and so gives 365.
    const bool leap = BreakArg(argc, args, 0, &f) && IsLeap(static_cast<int64_t>(f.tm_year) + 1900);
    RValue_SetReal(&r, leap ? 366.0 : 365.0);
}

void F_DateLeapYear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    struct tm f;
    const bool leap = BreakArg(argc, args, 0, &f) && IsLeap(static_cast<int64_t>(f.tm_year) + 1900);
    RValue_SetReal(&r, leap ? 1.0 : 0.0);
}

void F_DateIsToday(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    struct tm f;
    struct tm now;
    // Both dates go through Date_Break, and year and day of the year then settle the match
    // whatever the time. If either cannot be broken down the answer is 0.
    const bool today = BreakArg(argc, args, 0, &f) && Date_Break(Date_NowSeconds(), &now) &&
                       f.tm_year == now.tm_year && f.tm_mon == now.tm_mon && f.tm_yday == now.tm_yday;
    RValue_SetReal(&r, today ? 1.0 : 0.0);
}

}  // namespace function_date

// The first number in a row equals the count of arguments its body reads by index, so change the
// two together. The names are what scripts call, and the rows bind them to the bodies above.
void Builtins_RegisterDate() {
    Function_Add("date_current_datetime", F_DateCurrentDatetime, 0, 0);
    Function_Add("date_create_datetime", F_DateCreateDatetime, 6, 0);
    Function_Add("date_valid_datetime", F_DateValidDatetime, 6, 0);
    Function_Add("date_inc_year", F_DateIncYear, 2, 0);
    Function_Add("date_inc_month", F_DateIncMonth, 2, 0);
    Function_Add("date_inc_week", F_DateIncWeek, 2, 0);
    Function_Add("date_inc_day", F_DateIncDay, 2, 0);
    Function_Add("date_inc_hour", F_DateIncHour, 2, 0);
    Function_Add("date_inc_minute", F_DateIncMinute, 2, 0);
    Function_Add("date_inc_second", F_DateIncSecond, 2, 0);
    Function_Add("date_get_year", F_DateGetYear, 1, 0);
    Function_Add("date_get_month", F_DateGetMonth, 1, 0);
    Function_Add("date_get_week", F_DateGetWeek, 1, 0);
    Function_Add("date_get_day", F_DateGetDay, 1, 0);
    Function_Add("date_get_hour", F_DateGetHour, 1, 0);
    Function_Add("date_get_minute", F_DateGetMinute, 1, 0);
    Function_Add("date_get_second", F_DateGetSecond, 1, 0);
    Function_Add("date_get_weekday", F_DateGetWeekday, 1, 0);
    Function_Add("date_get_day_of_year", F_DateGetDayOfYear, 1, 0);
    Function_Add("date_get_hour_of_year", F_DateGetHourOfYear, 1, 0);
    Function_Add("date_get_minute_of_year", F_DateGetMinuteOfYear, 1, 0);
    Function_Add("date_get_second_of_year", F_DateGetSecondOfYear, 1, 0);
    Function_Add("date_year_span", F_DateYearSpan, 2, 0);
    Function_Add("date_month_span", F_DateMonthSpan, 2, 0);
    Function_Add("date_week_span", F_DateWeekSpan, 2, 0);
    Function_Add("date_day_span", F_DateDaySpan, 2, 0);
    Function_Add("date_hour_span", F_DateHourSpan, 2, 0);
    Function_Add("date_minute_span", F_DateMinuteSpan, 2, 0);
    Function_Add("date_second_span", F_DateSecondSpan, 2, 0);
    Function_Add("date_compare_datetime", F_DateCompareDatetime, 2, 0);
    Function_Add("date_compare_date", F_DateCompareDate, 2, 0);
    Function_Add("date_compare_time", F_DateCompareTime, 2, 0);
    Function_Add("date_date_of", F_DateDateOf, 1, 0);
    Function_Add("date_time_of", F_DateTimeOf, 1, 0);
    Function_Add("date_datetime_string", F_DateDatetimeString, 1, 0);
    Function_Add("date_date_string", F_DateDateString, 1, 0);
    Function_Add("date_time_string", F_DateTimeString, 1, 0);
    Function_Add("date_days_in_month", F_DateDaysInMonth, 1, 0);
    Function_Add("date_days_in_year", F_DateDaysInYear, 1, 0);
    Function_Add("date_leap_year", F_DateLeapYear, 1, 0);
    Function_Add("date_is_today", F_DateIsToday, 1, 0);
    Function_Add("date_set_timezone", F_DateSetTimezone, 1, 0);
    Function_Add("date_get_timezone", F_DateGetTimezone, 0, 0);
}
