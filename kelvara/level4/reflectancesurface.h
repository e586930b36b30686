#pragma once

#include "kelvara/level4/radiometry_light.h"

#include <string>

#include "kelvara/level4/products.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Irradiance reflectances at the surface, in percent: the upwelling irradiance just below the
// surface (EU, EV; else 4.5 times the radiance LU, LS carried through the interface) over the
// median irradiance of each instrument's matching ES table, paired by wavelength. One table "RFL"
// per upwelling spectrum and instrument, in the vgroup "Surface Reflectances" of the open Level
// 4 file. With `light`, a reflectance from radiometry that holds no light at a wavelength is
// NaN there, with a line.
void reflectancesurface(const platform::runtime::Value& Instrument, const Products& products,
                        hdf4::File& file, const level4::LightSource* light = nullptr);

// One table: 100 x upwelling / downwelling at the upwelling wavelengths, the downwelling value
// of the nearest channel within 2 nm (else NaN after a line), into `group`, opened when it is
// not open yet (nothing is written when it cannot be).
void localSurfaceReflectance(const platform::runtime::Value& upwelling_irradiance_data,
                             const platform::runtime::Value& upwelling_irradiance_wavelengths,
                             const platform::runtime::Value& downwelling_irradiance_data,
                             const platform::runtime::Value& downwelling_irradiance_wavelengths,
                             const std::string& vdata_name, level4::ProductGroup& group);

}  // namespace kelvara
