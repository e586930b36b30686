#pragma once

#include "kelvara/level4/products.h"
#include "kelvara/level4/radiometry_light.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Remote-sensing reflectances just above the surface: the water-leaving radiance of each surface
// radiance in `products` (LU_downcast, LS_downcast, LS) over the surface irradiance (ED, ES) /
// (1 - REFLECTION_ALBEDO), at the irradiance's wavelengths, the radiance paired by wavelength.
// Adds "Rsr_<L>_<E><cast>" and its wavelengths to `products`; the ES pairs are written as tables
// "RSR" into the vgroup "Surface Remote Sensing Reflectances" of the open Level 4 file. With
// `light`, a reflectance from radiometry that holds no light at a wavelength is NaN there, with a
// line.
Products remotesensingreflectancesurface(const Products& products, hdf4::File& file,
                                         const level4::LightSource* light = nullptr);

}  // namespace kelvara
