#pragma once

#include "kelvara/level4/products.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The surface values product: carries Es, Ed, Ls and Ev across the air-sea interface, writes Lu
// just below the surface and the Q factor, all into the vgroup "Surface Optical Data" of the
// open Level 4 file, and returns the products record with their fields added. Spectra of
// two sensors are paired by wavelength (the nearest within 2 nm; none gives NaN and a line).
Products propogatesurfacedata(const platform::runtime::Value& Instrument, const Products& products,
                              hdf4::File& file);

}  // namespace kelvara
