#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The SeaBAM OC2 surface chlorophyll of every remote-sensing reflectance of the profiler's
// upwelling radiance "Rsr_LU_..." in `Products`, written as the table "SeaBAM_OC2_Chl" into the
// chlorophyll vgroup of `Vgroup` (opened here when nobody has yet; left attached). Returns the
// vgroup record.
platform::runtime::Value seabamoc2pigmentsurface(const platform::runtime::Value& Products,
                                                 const platform::runtime::Value& Vgroup);

}  // namespace kelvara
