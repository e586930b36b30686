// A parameter set holding only the twenty parameters that have no default.
#pragma once

#include "platform/runtime/matfile.h"

namespace kelvara::testing {

// Builds a new set of name and value pairs on each call. Four values are numbers, such as
// bin_width at 50.0; the rest are text even where they read as numbers, such as dark_bins at "5".
inline platform::runtime::MatVariables parametersWithoutDefaults() {
    using platform::runtime::Value;
    // Quoting or unquoting a value changes its type, not just its spelling, so keep each entry's
    // form when changing its amount.
    return {
        {"autodark", Value("BIN")},
        {"dark_bins", Value("5")},
        {"shut_dark_deglitch", Value("OFF")},
        {"deglitch_prodat", Value("ON")},
        {"pro_noise_thresh", Value("20")},
        {"upper_pres_level", Value("1.5")},
        {"lower_pres_level", Value("2")},
        {"deglitch_refdat", Value("OFF")},
        {"ref_noise_thresh", Value("20")},
        {"depth_resolution", Value(10.0)},
        {"bin_interval", Value(100.0)},
        {"bin_width", Value(50.0)},
        {"time_interval", Value("10")},
        {"time_width", Value("12")},
        {"wavel_interp", Value(1.0)},
        {"integration_points", Value("3")},
        {"reflection_albedo", Value("0.043")},
        {"reflectance_index", Value("0.54")},
        {"refractive_index", Value("1.34")},
        {"et_solarspec", Value("10")},
    };
}

}  // namespace kelvara::testing
