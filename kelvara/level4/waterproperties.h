#pragma once

#include "kelvara/level4/products.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The water properties of a Level 3a file's CTD and fluorometer streams, written as the vdata
// "Properties" of a vgroup "Water Properties" in the open Level 4 file: temperature,
// conductivity and its ratio to 42.914 mS/cm, PSS-78 salinity (DEFAULT_SALINITY without a
// conductivity stream), EOS-80 in-situ density and density - 1000, and the fluorometer channels.
// Returns `products` with the salinity profile added ("salinity" or "salinity_downcast" and its
// "_datetag", "_timetag2" and "_depth" companions) when a water temperature was found.
Products waterproperties(const platform::runtime::Value& Instrument, const Products& products,
                         hdf4::File& file);

}  // namespace kelvara
