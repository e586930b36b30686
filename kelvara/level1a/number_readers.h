// Readers of the numbers frames hold: fields' texts read as numbers, decoded values as uint32
// words, and the logger's date and time stamps (the short date form made long, implausible stamps
// found).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kelvara/calfiles/trans_dat.h"
#include "kelvara/level1a/raw_bytes.h"
#include "platform/runtime/value.h"

namespace kelvara::level1a {

// What each frame's text of a field reads as, the frames' records beginning at `positions`
// (1-based) of `data`.
void textNumbers(Bytes data, std::span<const double> positions, const TransDatField& field,
                 double* out);

// A decoded number as a uint32 array holds it: NaN as 0, rounded half away from zero, saturated.
// Whole values in range, nearly all of them, skip the rounding.
inline std::uint32_t asUint32(double v) {
    if (v >= 0 && v <= 4294967295.0) {
        const auto whole = static_cast<std::uint32_t>(v);
        if (static_cast<double>(whole) == v) return whole;
    }
    return static_cast<std::uint32_t>(
        platform::runtime::toIntegerClass(platform::runtime::ClassId::UInt32, v));
}

// The rows whose date or time stamp is implausible, ascending: a date stamp is year * 1000 + day
// of year (years 1900 to 2099), a time stamp hhmmssmmm (up to 23 hours), each judged as the whole
// number it is read as (a double that is none is implausible).
std::vector<std::size_t> implausibleStamps(std::span<const double> dates,
                                           std::span<const double> times);
std::vector<std::size_t> implausibleStamps(std::span<const std::uint32_t> dates,
                                           std::span<const std::uint32_t> times);

// Date stamps below it are in the short form, year * 100 + day.
constexpr double kFirstLongDate = 1800000;

inline bool shortDateStamp(double v) {
    return v < kFirstLongDate;
}
inline double longDateStamp(double v) {
    return std::floor(v / 100) * 1000 + std::fmod(v, 100);
}

// Decoded date stamps in the short form brought to the long one, in place.
template <class T>
void makeDatesLong(std::span<T> dates) {
    // Nearly always every stamp is long already, which a loop the compiler vectorizes tells.
    unsigned anyShort = 0;
    for (const T v : dates) anyShort |= v < static_cast<T>(kFirstLongDate) ? 1u : 0u;
    if (anyShort == 0) return;
    for (T& v : dates)
        if (shortDateStamp(static_cast<double>(v)))
            v = static_cast<T>(longDateStamp(static_cast<double>(v)));
}

}  // namespace kelvara::level1a
