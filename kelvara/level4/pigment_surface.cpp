/*
 * Estimates surface chlorophyll from spectra in the products record and gathers the results into a
 * single one-row table. The caller's description of the estimate supplies the formula, the names
 * and the bands, while the code here finds the sources, builds the field names and does the
 * writing. Formulas can use the band lookup to read a spectrum at a wavelength that was not
 * measured. When light information is supplied, an estimate whose source tables were dark is
 * replaced by NaN before it is written.
 */
#include "kelvara/level4/pigment_surface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/level4/products.h"
#include "kelvara/level4/sensor_streams.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara::level4 {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Closer than this to the band counts as measured at the band.
constexpr double kExactBand = 2.220446049250313e-16;

// The first two letters are compared with the whole of `sensor`, ignoring case, so `sensor` must
// itself be two letters long.
bool beginsWith(const std::string& word, const char* sensor) {
    return word.size() >= 2 && platform::runtime::strcmpiText(word.substr(0, 2), sensor);
}

}  // namespace

double bandValue(std::span<const double> values, std::span<const double> wavelengths, double band) {
    // Surplus entries in the longer span are ignored, so spans of unequal length are never read
    // past their end.
    const std::size_t n = std::min(values.size(), wavelengths.size());
    // Neighbouring doubles at hundreds of nm lie more than 1e-14 apart, so the tolerance amounts
    // to equality here. A NaN measured at the band is returned as it is, without interpolating
    // around it.
    for (std::size_t k = 0; k < n; ++k)
        if (std::abs(wavelengths[k] - band) < kExactBand) return values[k];
    // The interpolation needs its abscissae strictly ascending: a spectrum stored out of order
    // or with a channel twice is taken in wavelength order, the first of a repeated channel.
    std::vector<std::pair<double, double>> samples;
    // NaN has no place in an ordering and would break the sort's comparison.
    for (std::size_t k = 0; k < n; ++k)
        if (!std::isnan(wavelengths[k])) samples.emplace_back(wavelengths[k], values[k]);
    // Stability keeps repeated channels in stored order, so the removal below retains the first.
    // Wavelengths 555, 443, 443 with values 3, 1, 2 become 443 with 1 and 555 with 3.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    samples.erase(std::unique(samples.begin(), samples.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  samples.end());
    // A single point spans no interval, and empty input also ends here as NaN.
    if (samples.size() < 2) return kNaN;
    std::vector<double> x, y;
    for (const auto& [w, v] : samples) {
        x.push_back(w);
        y.push_back(v);
    }
    const double at[] = {band};
    // With 2.0 at 480 nm and 4.0 at 500 nm, a band of 490 gives 3.0.
    return platform::runtime::interp1(x, y, at).front();
}

namespace {

std::string bandText(double band) {
    return platform::runtime::num2str(band);
}

}  // namespace

void surfacePigment(const Products& record, ProductGroup& group, const SurfacePigment& pigment,
                    const LightSource* light) {
    using platform::runtime::Value;
    if (record.empty()) return;
    // Depth is in place from the start, so a column count of one later means that no source gave a
    // field.
    std::vector<TableColumn> columns{{"Depth", "m", Value(0.0)}};
    for (const std::string& source : record.withPrefix(pigment.prefix)) {
        const std::vector<std::string> words = strread(source, "_");
        // Only a name that says which radiance and which irradiance it came from can name its
        // field; anything else would shift the later estimates under the wrong names.
        if (words.size() < 3) continue;
        const std::string& radiance_sensor = words[1];
        const std::string& irradiance_sensor = words[2];
        // Radiance LU with irradiance ED gives "LU(0+)/ED(0+)" plus the suffix; with ES the
        // irradiance part carries no "(0+)".
        std::string field;
        if (beginsWith(irradiance_sensor, "ED"))
            field = radiance_sensor + "(0+)/" + irradiance_sensor + "(0+)" + pigment.fieldSuffix;
        else if (beginsWith(irradiance_sensor, "ES"))
            field = radiance_sensor + "(0+)/" + irradiance_sensor + pigment.fieldSuffix;
        else
            continue;
        const Value& values = record.get(source);
        const Value& wavelengths = record.get(source + "_wavelengths");
        // A missing or non-numeric product reaches the estimate as empty spans, so each `estimate`
        // function must accept those.
        double chlorophyll = pigment.estimate(
            values.isNumberLike() ? values.numbers() : std::span<const double>(),
            wavelengths.isNumberLike() ? wavelengths.numbers() : std::span<const double>());
        if (light) {
            std::vector<std::string> dark;
            for (const std::string* sensor : {&radiance_sensor, &irradiance_sensor}) {
                std::string cast;
                // The words after the irradiance sensor are joined again as the cast, for example
                // "_downcast", because the light tables are looked up per sensor and cast.
                for (std::size_t k = 3; k < words.size(); ++k) cast += "_" + words[k];
                const std::string table = lightTable(light->Instrument, *sensor, cast);
                if (!holdsLight(light->Instrument, table, pigment.bands)) dark.push_back(table);
            }
            if (!dark.empty()) {
                // The column is still added with NaN, so the source stays visible in the table and
                // the printed line explains why it has no number.
                chlorophyll = kNaN;
                const bool both = dark.size() == 2;
                platform::runtime::printLine(
                    std::string(pigment.product) + ": " + dark.front() +
                    (both ? " and " + dark.back() + " of " : " of ") + light->fileName +
                    (both ? " hold" : " holds") + " no light at " + bandText(pigment.bands[0]) +
                    " and " + bandText(pigment.bands[1]) + " nm, so " + field + " is NaN");
            }
        }
        columns.push_back({field, "ug/l", Value(chlorophyll)});
    }
    if (columns.size() == 1) {
        platform::runtime::printLine(std::string(pigment.product) + ": " + pigment.failure);
        return;
    }
    // The group is opened only once there is something to write, so a run without estimates does
    // not open it here.
    if (!group.open()) return;
    (void)group.writeTable(pigment.table, columns);
}

// The callbacks hold `pigment` by reference and `valuesName` as a plain pointer, so both must
// outlive the registration; a temporary must not be passed.
void registerSurfacePigment(const char* name, const SurfacePigment& pigment, const char* valuesName,
                            int line) {
    using platform::runtime::Args;
    using platform::runtime::Results;
    using platform::runtime::Value;
    platform::runtime::registerEntryPoint({
        name,
        [&pigment](int, const Args& a) -> Results {
            if (a.size() < 1) platform::runtime::undefinedError("Products");
            if (a.size() < 2) platform::runtime::undefinedError("Vgroup");
            ProductGroup group = ProductGroup::fromRecord(a[1]);
            // No light source is passed on this route, so the check for dark tables is skipped.
            surfacePigment(Products::fromValue(a[0]), group, pigment);
            return {group.handBack(a[1])};
        },
        2,
        1,
    });
    // Exposes the bare formula for one spectrum, without the products record or the group.
    platform::runtime::registerLocalFunction(
        name, {"localChlorophyllCalculation",
               [&pigment, valuesName](int, const Args& a) -> Results {
                   if (a.size() < 1) platform::runtime::undefinedError(valuesName);
                   if (a.size() < 2) platform::runtime::undefinedError("wavelengths");
                   return {Value(pigment.estimate(a[0].numbers(), a[1].numbers()))};
               },
               2, 1, std::string(name) + "/localChlorophyllCalculation", line});
}

}  // namespace kelvara::level4
