#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

struct QntnetreferencehandlerResult {
    platform::runtime::Value Reference;
    platform::runtime::Value Ancillary;
};

// Brings every reference stream onto one time base, joins its heads and, with a profile, puts it
// on the profile's time base with its depth. The record is taken by value: moved in, each stream's
// whole-cast columns go as soon as its merged ones replace them.
QntnetreferencehandlerResult qntnetreferencehandler(platform::runtime::Value Reference,
                                                    const platform::runtime::Value& Ancillary,
                                                    const platform::runtime::Value& Profiler,
                                                    const std::string& fileName);

}  // namespace kelvara
