#pragma once

#include <span>

namespace kelvara {

// What the record searches say of a cast whose every pressure is NaN (all its frames glitched or
// never calibrated): not a constant pressure, but none at all.
inline constexpr const char* kNoFinitePressure = "NO FINITE PRESSURE: EVERY PRESSURE VALUE IS NaN";

struct AutoRecSearchResult {
    double first_rec = 0;  // from 1 in the vectors as passed; 0 when the search failed
    double last_rec = 0;
};

// The usable down-cast of one free-fall cast: from after the last over-tilted record near the
// surface to before the first over-tilted record near the bottom (or the deepest record). pres is
// negated (deeper is smaller). A cast without tilt (all zeros) is judged on its velocity.
AutoRecSearchResult auto_rec_search(std::span<const double> ptilt, std::span<const double> vel,
                                    std::span<const double> pres, double HIGH_PRO_TILT,
                                    double LOW_VEL, double FDA);

}  // namespace kelvara
