#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes one vgroup "GPS" per element of the GPS record: on the master depth grid its down-cast
// streams only, else every stream on the reference's or, lacking that, the above-water
// radiometer's master time grid. Without any grid nothing is written.
void level2sgpsdataintegration(const platform::runtime::Value& Gps, hdf4::File& file,
                               const platform::runtime::Value& Coordinates);

}  // namespace kelvara
