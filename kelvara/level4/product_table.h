// What the one-table light-field products share: spectra integrated over a wavelength grid, and
// one vgroup holding one table of named columns written into the open Level 4 file.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::product {

// The trapezoidal integral at unit spacing over the whole-number grid first, first + 1, ... <=
// last of the line through (x, y); x ascending. A grid point beyond x gets the nearest end value.
double gridIntegral(std::span<const double> x, std::span<const double> y, double first,
                    double last);

// One column of a product table: field name, its "Units" and one value per record.
struct Column {
    std::string name;
    std::string unit;
    std::vector<double> values;
};

// The values of a numeric array in storage order.
std::vector<double> valuesOf(const platform::runtime::Value& v);

// Opens the vgroup `vgroupName` in the file (printing the level-file layer's lines on failure,
// then false), writes the columns as the table `tableName` and closes the vgroup again. Columns
// shorter than the longest are completed with NaN, so every field has one value per record.
bool writeTable(hdf4::FileId file, const std::string& vgroupName, const std::string& tableName,
                const std::vector<Column>& columns);

// Field `name` of instrument record `i`, or the empty value when the records have no such field.
const platform::runtime::Value& instrumentField(const platform::runtime::Value& Instrument,
                                                const std::string& name, std::size_t i);
// The vdata names of instrument record `i`.
std::vector<std::string> vdataNames(const platform::runtime::Value& Instrument, std::size_t i);
// The number of instrument records (0 for anything but a record array).
std::size_t instrumentCount(const platform::runtime::Value& Instrument);

// The name among `names` that equals `name` ignoring case, as it is stored; empty when none.
std::string storedName(const std::vector<std::string>& names, const std::string& name);

}  // namespace kelvara::product
