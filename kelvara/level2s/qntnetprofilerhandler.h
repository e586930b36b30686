#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

struct QntnetprofilerhandlerResult {
    platform::runtime::Value Profiler;
    platform::runtime::Value Ancillary;
};

// Brings every profiler stream onto one time base with its depth, joins its heads and splits off
// the down-cast.
QntnetprofilerhandlerResult qntnetprofilerhandler(const platform::runtime::Value& Profiler,
                                                  const platform::runtime::Value& Ancillary,
                                                  const std::string& fileName);

}  // namespace kelvara
