#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Puts every stream of the above-water radiometer record on its master time grid, continuing each
// linearly beyond its first and last samples, and writes each as a vdata of the vgroup "DKS".
void level2sdksdataintegration(const platform::runtime::Value& Dks, hdf4::File& file,
                               const platform::runtime::Value& Coordinates);

}  // namespace kelvara
