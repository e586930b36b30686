#pragma once

#include <cmath>

#include "platform/runtime/value.h"

namespace kelvara {

// Shifts the time tags of an instrument record onto GPS time when its clock is off. Series that
// share one clock keep their timing among each other when `loggerStart` (the serial date of the
// clock's first sample of the recording) is given: every series that is off moves by the same
// amount, the one that puts that first sample on the first GPS fix.
platform::runtime::Value gpstimeadjust(const platform::runtime::Value& Structure,
                                       const platform::runtime::Value& Gps,
                                       double loggerStart = NAN);

}  // namespace kelvara
