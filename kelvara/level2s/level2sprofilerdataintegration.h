#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes the merged profiler record into the "Profiler" vgroup of the open Level 2s file and
// returns the record as written (on the file's depth or time grid).
platform::runtime::Value level2sprofilerdataintegration(
    const platform::runtime::Value& Profiler, hdf4::File& file,
    const platform::runtime::Value& Coordinates);

}  // namespace kelvara
