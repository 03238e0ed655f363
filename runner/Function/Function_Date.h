// The date builtins: a date-time is a real counting days since 30 December
// 1899 00:00, the fraction being the time of day. Dates are broken down and
// built in local time or in UTC as g_DateUseLocalTime says (DateClock.h).
#pragma once

#include "runner/Function/DateClock.h"

// Registers the date_* builtins.
void Builtins_RegisterDate();
