#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// Gives every GPS fix the profile's depth and splits off the down-cast.
platform::runtime::Value qntnetgpshandler(const platform::runtime::Value& Gps,
                                          const platform::runtime::Value& Ancillary,
                                          const platform::runtime::Value& Profiler);

}  // namespace kelvara
