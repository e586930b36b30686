#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The depth grid of DEPTH_RESOLUTION whole centimetres from shallow to deep, in metres.
platform::runtime::Value generateinterppressure(double shallow, double deep);

}  // namespace kelvara
