#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The combined tilt (degrees) per frame of a TILT sensor's channel cell of two axes; a sensor
// of one channel (or more than two) is taken from its first channel alone.
platform::runtime::Value calculate_abs_tilt(const platform::runtime::Value& tiltC);

}  // namespace kelvara
