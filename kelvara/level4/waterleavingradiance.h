#pragma once

#include "kelvara/level4/products.h"
#include "kelvara/level4/radiometry_light.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Water-leaving radiances Lw = L(0-) (1 - REFLECTANCE_INDEX) / REFRACTIVE_INDEX^2 of the surface
// radiances in `products` (LU_downcast, LS_downcast, LS), the extraterrestrial irradiance F0 at
// their wavelengths and the normalised Lwn = Lw F0 / E for each surface irradiance E (ED, ES)
// paired by wavelength. Everything is added to `products`; "Lw", "Lwn" (ES pairs) and the last
// F0 go into the vgroup "Water Leaving Radiances" of the open Level 4 file. Without a
// solar table Lw is still formed and written; F0 and Lwn are skipped after a line. With `light`,
// Lw and Lwn from radiometry that holds no light at a wavelength are NaN there, with a line.
Products waterleavingradiance(const Products& products, hdf4::File& file,
                              const level4::LightSource* light = nullptr);

}  // namespace kelvara
