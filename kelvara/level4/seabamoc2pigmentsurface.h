#pragma once

#include "kelvara/level4/pigment_surface.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The SeaBAM OC2 surface chlorophyll of every remote-sensing reflectance of the profiler's
// upwelling radiance "Rsr_LU_..." in `Products`, written as the table "SeaBAM_OC2_Chl" into the
// shared chlorophyll vgroup (opened here when nobody has yet).
void seabamoc2pigmentsurface(const platform::runtime::Value& Products,
                             level4::ChlorophyllGroup& group);

}  // namespace kelvara
