// Whether the Level 3a radiometry a surface product is made from holds any light: a product of
// tables that are all zero, negative or NaN where it needs them is NaN, never a number made of
// the regression's floor or of 0 / 0.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::level4 {

// The Level 3a radiometry of a Level 4 run: the instruments and the file's name.
struct LightSource {
    const platform::runtime::Value& Instrument;
    const std::string& fileName;
};

// Whether some record of the Level 3a table `table` of `Instrument` holds light (a value above
// 0) at each of `bands` (nm), its channels read as bandValue reads a spectrum; true when no
// instrument has the table, which leaves nothing to tell.
bool holdsLight(const platform::runtime::Value& Instrument, const std::string& table,
                std::span<const double> bands);

// The Level 3a table of a sensor in a cast ("LU", "_downcast"): sensor and cast where the
// instruments hold that table, else the sensor alone.
std::string lightTable(const platform::runtime::Value& Instrument, const std::string& sensor,
                       const std::string& cast);

// Sets `values` (one per wavelength) to NaN wherever one of `tables` holds no light, and names
// those tables, the wavelengths and the file in one line:
// "<product>: LU_downcast of cast01_L3a.hdf holds no light at 412.00, 443.00 nm, so <quantity>
// is NaN there" (no line for an empty `product`, a value that is not written). Nothing without
// `light`.
void clearUnlit(const LightSource* light, const std::vector<std::string>& tables,
                std::span<const double> wavelengths, std::vector<double>& values,
                const std::string& product, const std::string& quantity);

}  // namespace kelvara::level4
