#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

struct QntnetprofilerhandlerResult {
    platform::runtime::Value Profiler;
    platform::runtime::Value Ancillary;
};

// Brings every profiler stream onto one time base with its depth, joins its heads and splits off
// the down-cast. The record is taken by value: moved in, each stream's whole-cast columns go as
// soon as its merged ones replace them.
QntnetprofilerhandlerResult qntnetprofilerhandler(platform::runtime::Value Profiler,
                                                  const platform::runtime::Value& Ancillary,
                                                  const std::string& fileName);

}  // namespace kelvara
