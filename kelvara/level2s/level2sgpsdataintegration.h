#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes the GPS fixes of every group into the "GPS" vgroup.
void level2sgpsdataintegration(const platform::runtime::Value& Gps, hdf4::File& file,
                               const platform::runtime::Value& Coordinates);

}  // namespace kelvara
