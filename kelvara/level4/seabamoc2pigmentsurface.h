#pragma once

#include "kelvara/level4/pigment_surface.h"
#include "kelvara/level4/products.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The SeaBAM OC2 surface chlorophyll of every remote-sensing reflectance of the profiler's
// upwelling radiance "Rsr_LU_..." in `products`, written as the table "SeaBAM_OC2_Chl" into the
// shared chlorophyll vgroup (opened here when nobody has yet). With `light`, an estimate from
// radiometry without light at 490 or 555 nm is NaN, with a line.
void seabamoc2pigmentsurface(const Products& products, level4::ChlorophyllGroup& group,
                             const level4::LightSource* light = nullptr);

}  // namespace kelvara
