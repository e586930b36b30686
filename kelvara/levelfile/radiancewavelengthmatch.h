#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct RadianceWavelengthMatchResult {
    platform::runtime::Value irradiance_data;
    platform::runtime::Value irradiance_wavelengths;
    platform::runtime::Value fields;
    platform::runtime::Value nfields;
};

// Resamples each row of irradiance_data (one column per irradiance wavelength) onto the radiance
// wavelengths by not-a-knot cubic spline, extrapolating beyond the ends, when both wavelength
// lists hold more than one value. The wavelengths returned are the radiance wavelengths, with
// their num2str texts joined by "," and their count.
RadianceWavelengthMatchResult radiancewavelengthmatch(
    const platform::runtime::Value& irradiance_data,
    const platform::runtime::Value& irradiance_wavelengths,
    const platform::runtime::Value& radiance_wavelengths);

}  // namespace kelvara
