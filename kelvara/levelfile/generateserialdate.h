#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/runtime/value.h"

namespace kelvara {

// Serial date (days, 1 January of year 0 being day 1, time of day as a fraction) of one TIMETAG2
// (HHMMSSmmm) and DATETAG (YYYYDDD) pair. A day of year past the year's end rolls into the next
// year, day 0 into the year before; hours of 24 or more move into the following days. NaN in
// either tag gives NaN.
double generateserialdate(double dataTimetag2, double dataDatetag);

// A tag pair taken apart: the serial day of its date, and the hour, minute and second (with its
// fraction) of its time, as generateserialdate adds them.
struct TagParts {
    double day, hour, minute, second;
};
TagParts tagParts(double dataTimetag2, double dataDatetag);

// A TIMETAG2's remainders below the hour (MMSSmmm) and below the minute (SSmmm), as fmod gives
// them; whole positive tags take integer arithmetic.
struct TimetagRemainders {
    double belowHour, belowMinute;
};

// fmod(x, outer) and fmod(fmod(x, outer), inner), bit for bit; whole positive x take integer
// arithmetic. Both divisors are positive and below 2^32.
struct NestedRemainders {
    double outer, inner;
};
inline NestedRemainders nestedRemainders(double x, std::int64_t outer, std::int64_t inner) {
    // Below 2^53 a whole double converts to an integer exactly, and integer remainders of a
    // positive number are fmod's. Time tags fit 32 bits, whose remainders cost less.
    if (x > 0 && x < 4294967296.0) {
        const auto whole = static_cast<std::uint32_t>(x);
        if (static_cast<double>(whole) == x) {
            const std::uint32_t r = whole % static_cast<std::uint32_t>(outer);
            return {static_cast<double>(r),
                    static_cast<double>(r % static_cast<std::uint32_t>(inner))};
        }
    } else if (x > 0 && x < 9e15) {
        const auto whole = static_cast<std::int64_t>(x);
        if (static_cast<double>(whole) == x) {
            const std::int64_t r = whole % outer;
            return {static_cast<double>(r), static_cast<double>(r % inner)};
        }
    }
    const double r = std::fmod(x, static_cast<double>(outer));
    return {r, std::fmod(r, static_cast<double>(inner))};
}

inline TimetagRemainders timetagRemainders(double dataTimetag2) {
    const auto [belowHour, belowMinute] = nestedRemainders(dataTimetag2, 10'000'000, 100'000);
    return {belowHour, belowMinute};
}

// The same conversions over a series of stamps: the calendar is looked up again only when the
// DATETAG changes (once a day), the rest is the stamps' own arithmetic. The results are those of
// the single-stamp functions, bit for bit.
// The per-stamp parts are inline: a series loop then costs no calls per frame.
class TagClock {
  public:
    // The serial day of a DATETAG (YYYYDDD).
    double day(double dataDatetag) {
        return dataDatetag == datetag_ ? day_ : lookUpDay(dataDatetag);
    }
    TagParts parts(double dataTimetag2, double dataDatetag) {
        const auto [r, r2] = timetagRemainders(dataTimetag2);
        return {day(dataDatetag), (dataTimetag2 - r) / 1e7, (r - r2) / 1e5, r2 / 1000};
    }
    double serialDate(double dataTimetag2, double dataDatetag);
    double secondsBetween(double timetag2From, double datetagFrom, double timetag2To,
                          double datetagTo);
    // Seconds from a stamp already taken apart (its tags not NaN) to a tag pair.
    double secondsFrom(const TagParts& a, double timetag2To, double datetagTo) {
        if (std::isnan(timetag2To) || std::isnan(datetagTo))
            return std::numeric_limits<double>::quiet_NaN();
        const TagParts b = parts(timetag2To, datetagTo);
        return (b.day - a.day) * 86400 + (b.hour - a.hour) * 3600 + (b.minute - a.minute) * 60 +
               (b.second - a.second);
    }

  private:
    double lookUpDay(double dataDatetag);

    double datetag_ = std::numeric_limits<double>::quiet_NaN();  // never equal: nothing yet
    double day_ = 0;
};

// Seconds from one tag pair to another, without the rounding of a serial date (whose day count
// leaves about 10 microseconds of resolution); NaN when a tag is NaN.
double secondsBetween(double timetag2From, double datetagFrom, double timetag2To, double datetagTo);

// The same, element by element; a single tag applies to every element of the other, and the
// result takes the arrangement of the longer input.
platform::runtime::Value generateserialdate(const platform::runtime::Value& dataTimetag2,
                                            const platform::runtime::Value& dataDatetag);

// The position and serial date of the first pair of tags (paired as generateserialdate pairs
// them) whose serial date is finite; nullopt when there is none. The pairs after it are not
// converted.
struct FirstSerialDate {
    std::size_t index;
    double serialDate;
};
std::optional<FirstSerialDate> firstSerialDate(const platform::runtime::Value& dataTimetag2,
                                               const platform::runtime::Value& dataDatetag);

// Pairs the elements of two tag arrays as the element-wise arithmetic does: equal sizes, or one a
// single value. Gives the number of pairs and which input sets the arrangement.
struct TagPairing {
    std::size_t count = 0;
    bool timeShapes = true;  // the result is shaped like dataTimetag2
};
TagPairing pairTags(const platform::runtime::Value& dataTimetag2,
                    const platform::runtime::Value& dataDatetag);

}  // namespace kelvara
