#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

struct WavelengthinterpolationResult {
    platform::runtime::Value interpolatedData;  // one row per record, one column per grid point
    std::string interpolatedWavelengths;        // the field list of the new columns
};

// Resamples the spectra of one sensor (one row per record, one column per wavelength field of
// fieldList after the two time fields and an optional third field "Depth") linearly onto the
// multiples of WAVEL_INTERP nm that lie inside the measured range, whole nanometres only. The
// new field list keeps the leading fields and names each grid wavelength "%.1f". A field list
// too short to hold a wavelength, a wavelength field that is not one number, repeated
// wavelengths or columns that do not match the fields raise an error.
WavelengthinterpolationResult wavelengthinterpolation(const platform::runtime::Value& data,
                                                      const std::string& fieldList);

}  // namespace kelvara
