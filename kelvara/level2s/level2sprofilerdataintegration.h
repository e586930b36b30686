#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Puts every down-cast stream of the profiler record (the radiometers lowered by their distance to
// the surface) on the master depth grid, writes each as a vdata of the vgroup "Profiler" and
// returns the record with those streams replaced by their gridded form.
platform::runtime::Value level2sprofilerdataintegration(
    const platform::runtime::Value& Profiler, hdf4::File& file,
    const platform::runtime::Value& Coordinates);

}  // namespace kelvara
