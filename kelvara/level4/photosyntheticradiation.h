#pragma once

#include "kelvara/level4/products.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Photosynthetically available radiation (uMol/m^2s, 400 to 700 nm): PAR(Z) of the profiler's
// down-cast "ED_downcast" with the light level relative to the PAR of the surface spectrum in
// `products` (ES_downcast_data_surf, else ED_downcast_data_surf), and PAR(0+) of the reference
// ("ES_downcast", else "ES"), written as the table "PAR" of the vgroup "Photosynthetically
// Available Radiation"; nothing when no PAR could be computed.
void photosyntheticradiation(const platform::runtime::Value& Instrument, const Products& products,
                             hdf4::File& file);

}  // namespace kelvara
