// Readers of the numbers frames hold: fields' texts read as numbers, and the logger's date stamps
// brought from the short form to the long one.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "kelvara/calfiles/trans_dat.h"
#include "kelvara/level1a/raw_bytes.h"

namespace kelvara::level1a {

// What each frame's text of a field reads as, the frames' records beginning at `positions`
// (1-based) of `data`.
void textNumbers(Bytes data, std::span<const double> positions, const TransDatField& field,
                 double* out);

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
