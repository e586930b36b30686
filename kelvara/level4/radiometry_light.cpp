/*
 * Finds out whether the sensor tables behind a product hold any light and blanks the product where
 * they do not. clearUnlit asks holdsLight about each wavelength and table, sets the dark
 * wavelengths to NaN and prints one line about them. lightTable chooses the table name for a cast.
 */
#include "kelvara/level4/radiometry_light.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kelvara/level4/pigment_surface.h"
#include "kelvara/level4/sensor_streams.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"

namespace kelvara::level4 {

// A table counts as lit unless it is found dark: a missing table, an Instrument that is not a
// struct and fields that are not numbers all give true. The first instrument with the table
// decides. Each band needs one record above 0, and NaN does not pass that test.
bool holdsLight(const platform::runtime::Value& Instrument, const std::string& table,
                std::span<const double> bands) {
    if (!Instrument.isStruct()) return true;
    for (std::size_t e = 0; e < Instrument.numel(); ++e) {
        if (!hasStream(Instrument, e, table)) continue;
        const platform::runtime::Value& data = streamField(Instrument, e, table + "_data");
        const platform::runtime::Value& w = streamField(Instrument, e, table + "_wavelengths");
        if (!data.isNumberLike() || !w.isNumberLike()) return true;
        const std::size_t rows = data.rows(), cols = data.cols();
        const auto v = data.numbers();
        std::vector<double> row(cols);
        for (const double band : bands) {
            bool lit = false;
            for (std::size_t r = 0; r < rows && !lit; ++r) {
                for (std::size_t c = 0; c < cols; ++c) row[c] = v[c * rows + r];
                lit = bandValue(row, w.numbers(), band) > 0;
            }
            if (!lit) return false;
        }
        return true;
    }
    return true;
}

// The cast brings its own underscore: LU with "_downcast" gives LU_downcast when an instrument has
// that table, otherwise plain LU.
std::string lightTable(const platform::runtime::Value& Instrument, const std::string& sensor,
                       const std::string& cast) {
    if (cast.empty() || !Instrument.isStruct()) return sensor;
    for (std::size_t e = 0; e < Instrument.numel(); ++e)
        if (hasStream(Instrument, e, sensor + cast)) return sensor + cast;
    return sensor;
}

void clearUnlit(const LightSource* light, const std::vector<std::string>& tables,
                std::span<const double> wavelengths, std::vector<double>& values,
                const std::string& product, const std::string& quantity) {
    if (!light) return;
    std::vector<std::string> dark;
    std::string at;
    for (std::size_t k = 0; k < wavelengths.size(); ++k) {
        const double w[] = {wavelengths[k]};
        bool unlit = false;
        // Goes on after a dark table, so that the line can name each one.
        for (const std::string& table : tables) {
            if (holdsLight(light->Instrument, table, w)) continue;
            unlit = true;
            if (std::find(dark.begin(), dark.end(), table) == dark.end()) dark.push_back(table);
        }
        if (!unlit) continue;
        if (k < values.size()) values[k] = std::numeric_limits<double>::quiet_NaN();
        at += (at.empty() ? "" : ", ") + platform::runtime::num2str(wavelengths[k], "%.2f");
    }
    // An empty product name only silences the line; the values are already NaN by now.
    if (dark.empty() || product.empty()) return;
    std::string named;
    for (const std::string& t : dark) named += (named.empty() ? "" : " and ") + t;
    platform::runtime::printLine(product + ": " + named + " of " + light->fileName +
                                 (dark.size() > 1 ? " hold" : " holds") + " no light at " + at +
                                 " nm, so " + quantity + " is NaN there");
}

}  // namespace kelvara::level4
