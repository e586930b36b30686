#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes the above-water radiometer record, on its own time base, into the Level 2s file.
void level2sdksdataintegration(const platform::runtime::Value& Dks, hdf4::File& file,
                               const platform::runtime::Value& Coordinates);

}  // namespace kelvara
