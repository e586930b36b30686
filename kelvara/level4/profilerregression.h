#pragma once

#include "kelvara/level4/products.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct ProfilerRegressionResult {
    double error = 0;            // 1 when the last regression or the vgroup failed
    kelvara::Products Products;  // with <table>_K, _data_surf, _data_surf_wavelengths
};

// The K values: for every "LU", "ED", "EU" and "LD" table (in that order) of every "Profiler"
// instrument with data and at least INTEGRATION_POINTS depths, K at each depth and wavelength and
// the values just below the surface, stored in Products and written as "K_<sensor>" tables of
// the vgroup "K Values" of the open Level 4 file. A regression that fails gives NaN and a line
// naming the table. An INTEGRATION_POINTS that is no window length (below 1, not a number) is a
// line and error 1 once a table needs it.
ProfilerRegressionResult profilerregression(const platform::runtime::Value& Instrument,
                                            const kelvara::Products& Products, hdf4::File& file);

}  // namespace kelvara
