/*
 * Brings irradiance spectra onto the wavelengths of a radiance sensor and builds the matching
 * field list for a table. Each row is one spectrum: it is gathered from the column-major matrix,
 * splined, and written back to the same places in a result of the same shape. The wavelengths,
 * field list and count are then taken from the radiance list, whether or not the data was
 * resampled.
 */
#include "radiancewavelengthmatch.h"

#include <vector>

#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

RadianceWavelengthMatchResult radiancewavelengthmatch(const Value& irradiance_data,
                                                      const Value& irradiance_wavelengths,
                                                      const Value& radiance_wavelengths) {
    RadianceWavelengthMatchResult r;
    r.irradiance_data = irradiance_data;
    // With a single value in either list there is nothing to spline between, so the data passes
    // through unchanged.
    if (irradiance_wavelengths.numel() > 1 && radiance_wavelengths.numel() > 1) {
        const std::size_t nn = irradiance_data.rows(), nc = irradiance_data.cols();
        const auto xw = irradiance_wavelengths.numbers();
        const auto rw = radiance_wavelengths.numbers();
        // The result keeps the input's shape, so there must be as many radiance wavelengths as
        // data columns: 4 wavelengths for 3 columns is a mismatch. Data without rows skips this
        // check, as no row is assigned.
        if (nn > 0 && rw.size() != nc)
            platform::runtime::dimensionMismatch(platform::runtime::Mismatch::assignment);
        const auto in = irradiance_data.numbers();
        std::vector<double> row(nc);
        Value out = irradiance_data;
        auto dst = out.mutableNumbers();
        for (std::size_t i = 0; i < nn; ++i) {
            // Row i has its values nn apart: with nn = 2, row 1 and column 2 are at 2 * 2 + 1 = 5.
            for (std::size_t c = 0; c < nc; ++c) row[c] = in[c * nn + i];
            const std::vector<double> y = platform::runtime::interp1(xw, row, rw, "spline", true);
            for (std::size_t c = 0; c < nc; ++c) dst[c * nn + i] = y[c];
        }
        r.irradiance_data = out;
    }
    r.irradiance_wavelengths = radiance_wavelengths;
    const std::size_t n = radiance_wavelengths.numel();
    // An empty radiance list skips the resampling above and is reported here, before a field list
    // is built.
    if (n == 0) platform::runtime::indexOutOfRange();
    std::string fields;
    for (std::size_t i = 0; i < n; ++i) {
        // The comma goes before every value but the first, so 400 and 412.5 give "400,412.5" and a
        // count of 2.
        if (i) fields += ',';
        fields += platform::runtime::num2str(radiance_wavelengths.number(i));
    }
    r.fields = Value::str(fields);
    r.nfields = Value(static_cast<double>(n));
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerRadiancewavelengthmatch() {
    platform::runtime::registerEntryPoint({
        "radiancewavelengthmatch",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 3, 3);
            RadianceWavelengthMatchResult r = radiancewavelengthmatch(args[0], args[1], args[2]);
            return {r.irradiance_data, r.irradiance_wavelengths, r.fields, r.nfields};
        },
        3,
        4,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void radiancewavelengthmatch() {
    registerRadiancewavelengthmatch();
}
}  // namespace entries

}  // namespace kelvara
