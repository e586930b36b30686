#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// Gives every ECO sensor its time base and the profile's depth, and splits off the down-cast.
platform::runtime::Value qntnetecosensorhandler(const platform::runtime::Value& EcoSensor,
                                                const platform::runtime::Value& Ancillary,
                                                const platform::runtime::Value& Profiler,
                                                const std::string& fileName);

}  // namespace kelvara
