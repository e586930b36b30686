#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// Fall velocity per frame from the timer (s) and pressure (dbar) channels: pressure over time
// differences, the first repeated in front, smoothed by a five-point running mean started from
// rest. Fewer than two values of either gives NaN for every timer value.
platform::runtime::Value calculate_velocity(const platform::runtime::Value& timeV,
                                            const platform::runtime::Value& presV);

}  // namespace kelvara
