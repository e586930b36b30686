#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes the merged reference record into the "Reference" vgroup and returns the record as written.
platform::runtime::Value level2sreferencedataintegration(
    const platform::runtime::Value& Reference, hdf4::File& file,
    const platform::runtime::Value& Coordinates);

}  // namespace kelvara
