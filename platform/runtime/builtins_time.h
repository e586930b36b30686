// Serial date numbers: days counted from 1 January of year 0 (which is day 1), the time of day as
// the fraction. A serial date made by datenum splits back into the same date and time by datevec.
#pragma once

#include <cstdint>

namespace platform::runtime {

// datenum(year, month, day, hour, minute, second). Months outside 1..12 roll into the
// neighbouring years, days and times outside their ranges into the neighbouring days. A year that
// is not finite, or beyond a trillion years either way, gives NaN.
double datenum(double year, double month, double day, double hour = 0, double minute = 0,
               double second = 0);
// datenum in two halves, for many times of one date: the date's serial day (NaN where datenum
// gives NaN), then a time of day added to it. datenumAt(datenumDay(y, m, d), h, mi, s) is
// datenum(y, m, d, h, mi, s), bit for bit.
double datenumDay(double year, double month, double day);
double datenumAt(double serialDay, double hour, double minute, double second);

struct DateVec {
    double year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// datevec of one serial date, the time of day rounded to tenths of milliseconds (a serial date
// resolves about 20 microseconds, so a time made by datenum comes back as it was, not a hair
// short of the next second). A serial date that is not finite, or beyond a trillion years either
// way, gives NaN in every field.
DateVec datevec(double serial);

// Day count of a proleptic Gregorian date relative to 1 January 1970 (month 1..12).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

}  // namespace platform::runtime
