#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// Makes the first channel of the first entry (a TIMER sensor's channel cells, as
// extract_sensor_dat gives them) strictly increasing: a value not above its repaired
// predecessor becomes that predecessor + 0.0001 s. Comparisons with NaN are false.
platform::runtime::Value validate_timer_values(platform::runtime::Value time_coord_datC);

}  // namespace kelvara
