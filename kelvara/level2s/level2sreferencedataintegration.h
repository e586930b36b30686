#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Puts every stream of the reference radiometer record on the master depth grid when there is one
// (by the stream's own depths), else on the reference's master time grid, writes each as a vdata
// of the vgroup "Reference" and returns the record with those streams replaced by their gridded
// form. Without either grid nothing is written and the record comes back as it was.
platform::runtime::Value level2sreferencedataintegration(
    const platform::runtime::Value& Reference, hdf4::File& file,
    const platform::runtime::Value& Coordinates);

}  // namespace kelvara
