#pragma once

#include "kelvara/level4/products.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes the vgroup "Scattering" of the open Level 4 file: one vdata "Turbidity" per
// turbidity stream ("NTU_downcast", then "NTU") and, when `products` holds a salinity profile,
// one vdata "BackScatter" for the volume-scattering streams "BETA_BLUE" and "BETA_RED" (with the
// salinity's cast suffix): per channel the measured, pure-water and particle volume scattering at
// 117 degrees and the particulate and total backscattering coefficients. WATER_MEDIUM "fresh
// water" selects the fresh-water scattering of pure water, any other text that of sea water.
void waterscattering(const platform::runtime::Value& Instrument, const Products& products,
                     hdf4::File& file);

}  // namespace kelvara
