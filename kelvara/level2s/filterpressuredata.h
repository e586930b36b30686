#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct FilterpressuredataResult {
    platform::runtime::Value indexDepth;  // kept positions, from 1
    platform::runtime::Value dataDepth;   // the kept depths
    double error = 0;
};

// Keeps, in order, the depths that exceed every depth kept before them.
FilterpressuredataResult filterpressuredata(const platform::runtime::Value& dataDepth);

}  // namespace kelvara
