#pragma once

#include <cstdint>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

struct ConvertSerialDateResult {
    platform::runtime::Value dataTimetag2;  // HHMMSSmmm
    platform::runtime::Value dataDatetag;   // YYYYDDD
    // When asked for: the serial date of each pair of tags made, the doubles generateserialdate
    // gives for them (NaN for NaN tags), taken from the conversion's own parts.
    std::vector<double> tagSerialDate;
};

// Serial date numbers (a scalar or a vector) to TIMETAG2 and DATETAG, one element per input
// element, laid out as a column like the calendar fields of datevec. The time of day is rounded
// to whole milliseconds before it is split, so 59.9996 s carries into the next minute.
ConvertSerialDateResult convertserialdate(const platform::runtime::Value& dataSerialDate,
                                          bool withTagSerialDates = false);

// std::round of a value in [0, 2^31), bit for bit: halves go up.
inline double roundNonNegative(double v) {
    // The fraction of a double is exact, so comparing it with one half rounds as round does.
    const auto whole = static_cast<double>(static_cast<std::int64_t>(v));
    return v - whole >= 0.5 ? whole + 1 : whole;
}

// A time of day in whole milliseconds (0 to 86399999) split as floor(ms / 3600000) hours,
// floor(rest / 60000) minutes and the milliseconds left, the same doubles, in integer arithmetic.
struct ClockOfDay {
    double hour, minute, millis;
};
inline ClockOfDay clockOfDay(double ms) {
    const auto m = static_cast<std::uint32_t>(ms);
    return {static_cast<double>(m / 3'600'000), static_cast<double>(m % 3'600'000 / 60'000),
            static_cast<double>(m % 60'000)};
}

}  // namespace kelvara
