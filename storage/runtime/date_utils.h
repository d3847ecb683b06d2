// ISO calendar numbers behind EXTRACT, on platform date-time values.
#pragma once

#include "platform/date_time.h"

namespace storage {

// 1 for Monday to 7 for Sunday.
int IsoDayOfWeek(platform::TDateTime date);
// 1 for 1 January.
int DayOfYearNumber(platform::TDateTime date);
// The Monday that starts ISO week 1 of the year.
platform::TDateTime IsoWeekOneStart(int year);
// 1 to 53; days early in January may belong to the previous year's last
// week and days late in December to week 1 of the next year.
int IsoWeekNumber(platform::TDateTime date);

}  // namespace storage
