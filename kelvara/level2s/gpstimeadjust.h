#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// Shifts the time tags of an instrument record onto GPS time when its clock is off.
platform::runtime::Value gpstimeadjust(const platform::runtime::Value& Structure,
                                       const platform::runtime::Value& Gps);

}  // namespace kelvara
