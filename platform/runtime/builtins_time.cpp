#include "builtins_time.h"

#include <cmath>
#include <limits>

namespace platform::runtime {

// Days from 1 January 1970 to serial day 0 (31 December of year -1).
constexpr std::int64_t kEpochOffset = 719529;

// The years a date can have: within them every day count is exact in a double and in 64 bits.
// Beyond them (a time tag read as 1e300) a number is no date.
constexpr double kMaxYear = 1e12;
constexpr double kMaxSerial = kMaxYear * 366;

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

double datenumDay(double year, double month, double day) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(day))
        return std::numeric_limits<double>::quiet_NaN();
    // Whole months roll into years; a fractional month is not meaningful and is cut.
    double m0 = std::floor(month) - 1;
    const double yearShift = std::floor(m0 / 12);
    m0 -= yearShift * 12;
    if (std::fabs(year + yearShift) > kMaxYear) return std::numeric_limits<double>::quiet_NaN();
    const auto y = static_cast<std::int64_t>(year + yearShift);
    const std::int64_t first = daysFromCivil(y, static_cast<unsigned>(m0) + 1, 1);
    return static_cast<double>(first + kEpochOffset) + (day - 1);
}

double datenumAt(double serialDay, double hour, double minute, double second) {
    // From finite date fields the serial day is never NaN.
    if (std::isnan(serialDay)) return std::numeric_limits<double>::quiet_NaN();
    return serialDay + hour / 24.0 + minute / 1440.0 + second / 86400.0;
}

double datenum(double year, double month, double day, double hour, double minute, double second) {
    return datenumAt(datenumDay(year, month, day), hour, minute, second);
}

DateVec datevec(double serial) {
    DateVec v;
    if (!std::isfinite(serial) || std::fabs(serial) > kMaxSerial) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan, nan, nan};
    }
    double whole = std::floor(serial);
    // Tenths of milliseconds: a serial date of our era resolves about 20 microseconds.
    constexpr double kTicksPerDay = 864e6;
    double ticks = std::round((serial - whole) * kTicksPerDay);
    if (ticks >= kTicksPerDay) {
        whole += 1;
        ticks -= kTicksPerDay;
    }
    std::int64_t y;
    unsigned m, d;
    civilFromDays(static_cast<std::int64_t>(whole) - kEpochOffset, y, m, d);
    v.year = static_cast<double>(y);
    v.month = m;
    v.day = d;
    const auto t = static_cast<std::int64_t>(ticks);
    v.hour = static_cast<double>(t / 36000000LL);
    v.minute = static_cast<double>((t / 600000LL) % 60);
    v.second = static_cast<double>(t % 600000LL) / 1e4;
    return v;
}

}  // namespace platform::runtime
