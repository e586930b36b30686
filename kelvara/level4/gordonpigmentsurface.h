#pragma once

#include "kelvara/level4/pigment_surface.h"
#include "kelvara/level4/products.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The Gordon 88 surface chlorophyll (waters above 1 ug/l) of every normalised water-leaving
// radiance "Lwn_..." in `products`, written as the table "Gordon_88_Chl" into the chlorophyll
// vgroup shared with the other estimates (opened here when no earlier estimate did). With
// `light`, an estimate from radiometry without light at 500 or 560 nm is NaN, with a line.
void gordonpigmentsurface(const Products& products, level4::ChlorophyllGroup& group,
                          const level4::LightSource* light = nullptr);

}  // namespace kelvara
