/*
 * Resamples one sensor's spectra linearly onto an evenly spaced wavelength grid. The field list is
 * parsed first: its leading fields are carried over and the rest become the measured wavelengths,
 * whose range and the global WAVEL_INTERP fix the grid. Each grid point then gets a lower channel
 * and a weight, worked out once and applied to every record. Matrices are stored column by column,
 * so record r of channel c sits at c * records + r.
 */
#include "kelvara/level3a/wavelengthinterpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// Commas at the start of the rest are skipped and a field runs to the next comma, so doubled
// commas give no empty field, while a list ending in commas gives one last empty field.
std::vector<std::string> splitFields(const std::string& list) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && list[pos] == ',') ++pos;
        // At the last field find returns npos, which min turns into the list's length, so pos
        // lands on the end and the loop stops.
        const std::size_t end = std::min(list.find(',', pos), list.size());
        fields.push_back(list.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// The one number a wavelength field begins with; a second number in it is an error.
double wavelengthOf(const std::string& field) {
    double value = 0;
    int used = 0;
    // %n stores how many characters were used and is not counted in the return value, so 1 means a
    // number was read and the second scan starts right after it. "412.3nm" gives 412.3, while "412
    // 443" is an error.
    if (std::sscanf(field.c_str(), " %lf%n", &value, &used) == 1) {
        double second = 0;
        if (std::sscanf(field.c_str() + used, " %lf", &second) != 1) return value;
    }
    platform::runtime::error(
        "kelvara:wavelengthinterpolation:field",
        "wavelengthinterpolation: the field \"" + field + "\" is not one wavelength");
}

// x - s*trunc(x/s)
double rem(double x, double s) {
    return x - s * std::trunc(x / s);
}

std::string format1(double w) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", w);
    return buf;
}

}  // namespace

// The checks run in order: field list, step, then the data's class and shape, so a bad list is
// reported before bad data.
WavelengthinterpolationResult wavelengthinterpolation(const Value& data,
                                                      const std::string& fieldList) {
    std::vector<std::string> fields = splitFields(fieldList);
    if (fields.size() < 3) platform::runtime::indexOutOfRange();
    WavelengthinterpolationResult result;
    result.interpolatedWavelengths = fields[0] + "," + fields[1];
    std::size_t first = 2;
    // The match is exact: "depth" would be taken as a wavelength field and raise an error.
    if (fields[2] == "Depth") {
        result.interpolatedWavelengths += ",Depth";
        ++first;
    }
    // A list such as "a,b,Depth" passes the count of three but leaves no wavelength, and
    // minmax_element below needs at least one to dereference.
    if (first >= fields.size()) platform::runtime::undefinedError("originalWavelengths");
    std::vector<double> originalWavelengths;
    for (std::size_t k = first; k < fields.size(); ++k)
        originalWavelengths.push_back(wavelengthOf(fields[k]));

    const double s = platform::runtime::getGlobal("WAVEL_INTERP").scalarValue();
    // Written as a negation so that NaN is refused along with zero and negative steps; a zero step
    // would never move the grid loop forward.
    if (!(s > 0))
        platform::runtime::error("kelvara:wavelengthinterpolation:step",
                                 "wavelengthinterpolation: WAVEL_INTERP must be above 0");
    const auto [lowest, highest] =
        std::minmax_element(originalWavelengths.begin(), originalWavelengths.end());
    // The ends are rounded inward to multiples of the step. Measured 400.3 to 410.7 with step 2:
    // 401 moves up to 402, 410 stays, and the grid is 402, 404, 406, 408, 410. With no multiple in
    // range the grid is empty and only the leading fields remain.
    double wl1 = std::ceil(*lowest);
    const double rd = rem(wl1, s);
    if (rd != 0) wl1 = wl1 - rd + s;
    double wl2 = std::floor(*highest);
    wl2 = wl2 - rem(wl2, s);
    std::vector<double> interpolatedWaves;
    // Each point is computed from k instead of by repeated adding, so rounding errors do not build
    // up.
    for (double k = 0; wl1 + k * s <= wl2; ++k) interpolatedWaves.push_back(wl1 + k * s);

    if (!data.isNumberLike()) platform::runtime::wrongClass("numeric", data.className());
    const std::size_t n = originalWavelengths.size();
    const std::size_t records = data.rows();
    // An empty matrix without rows passes whatever its width, since no record is read from it.
    if (data.cols() != n && !(data.isEmpty() && records == 0))
        platform::runtime::dimensionMismatch();

    // The channels in ascending order of wavelength; a repeated one has no single value.
    std::vector<std::size_t> order(n);
    // The data columns stay where they are; order maps a rank in x to its column, and the binary
    // search below needs x ascending.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return originalWavelengths[a] < originalWavelengths[b];
    });
    std::vector<double> x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = originalWavelengths[order[k]];
    if (std::adjacent_find(x.begin(), x.end()) != x.end())
        platform::runtime::error("kelvara:wavelengthinterpolation:repeated",
                                 "wavelengthinterpolation: a wavelength is listed twice");

    const std::size_t m = interpolatedWaves.size();
    Value out = Value::zeros(records, m);
    auto dst = out.mutableNumbers();
    const auto src = data.numbers();
    // Per grid point: the measured channel at or just below it, and its weight toward the next.
    std::vector<std::size_t> below(m);
    std::vector<double> weight(m);
    for (std::size_t g = 0; g < m; ++g) {
        const double w = interpolatedWaves[g];
        std::size_t j =
            static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), w) - x.begin());
        j = j == 0 ? 0 : j - 1;  // the grid lies inside [x.front(), x.back()]
        below[g] = j;
        // For x = {400, 410} and w = 404, j is 0 and the weight 0.4, so values 2 and 3 give 2.4.
        // When w equals the highest wavelength, the equality test keeps x[j + 1] from being read
        // past the end.
        weight[g] = x[j] == w ? 0 : (w - x[j]) / (x[j + 1] - x[j]);
    }
    for (std::size_t g = 0; g < m; ++g) {
        const std::size_t c1 = order[below[g]];
        for (std::size_t r = 0; r < records; ++r) {
            const double y1 = src[c1 * records + r];
            if (weight[g] == 0) {
                // On a measured wavelength its own value stands, whatever its neighbours hold.
                dst[g * records + r] = y1;
                continue;
            }
            const double y2 = src[order[below[g] + 1] * records + r];
            dst[g * records + r] = y1 + (y2 - y1) * weight[g];
        }
    }
    result.interpolatedData = std::move(out);
    for (double w : interpolatedWaves) {
        result.interpolatedWavelengths += ',';
        result.interpolatedWavelengths += format1(w);
    }
    return result;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerWavelengthinterpolation() {
    platform::runtime::registerEntryPoint({
        "wavelengthinterpolation",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 0, 2);
            if (args.size() < 2) platform::runtime::undefinedError("fieldList");
            WavelengthinterpolationResult r =
                wavelengthinterpolation(args[0], platform::runtime::textOf(args[1]));
            return {r.interpolatedData, Value(r.interpolatedWavelengths)};
        },
        2,
        2,
    });
}
}  // namespace

namespace entries {
// Called by registerLevel3a; the entries namespace keeps it apart from the resampling function of
// the same name.
void wavelengthinterpolation() {
    registerWavelengthinterpolation();
}
}  // namespace entries

}  // namespace kelvara
