// The Level 3a step's in-memory record of a Level 2s file: one entry per instrument group, one
// table per vdata, and the label lists by which tables are told apart.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::level3a {

using platform::runtime::Value;

// One vdata of an instrument group.
struct Table {
    std::string vdata_name;
    std::string cast_type;
    Value datetag;   // column
    Value timetag2;  // column
    Value depth;     // column, empty without a depth field
    // As read: one row per record, one column per channel. After binning: the averaged table as a
    // cell row (date tags, time tags, [depth,] channels, each a row over the bins), or empty when
    // no bin was formed or the table has no coordinate to be binned on.
    Value data;
    std::string fields;              // the comma-separated field names of `data`'s columns
    std::vector<std::string> units;  // one per field, in field order
    bool leftOut = false;            // named on the console and neither binned nor written
    std::string noBin;               // why binning formed no bin of it; empty when it did
};

struct Instrument {
    std::string vgroup_name;  // as stored
    std::vector<Table> tables;
};

extern const std::vector<std::string> optical_variables;
extern const std::vector<std::string> radiance_sensors;
extern const std::vector<std::string> irradiance_sensors;

// Whether the first two characters of `name` equal one of the labels, ignoring case.
bool inLabels(const std::string& name, const std::vector<std::string>& labels);

// The names of a field list and its channel wavelengths.
struct ExtractWavelengthsResult {
    std::string depth;  // the third name when it is "Depth" in any case, else empty
    std::string timetag2;
    std::string datetag;
    std::vector<double> waveLengths;  // a name that is no number gives NaN
};
// Splits at commas (runs of commas are one separator; a final comma leaves one empty name).
ExtractWavelengthsResult localExtractWavelengths(const std::string& field_list);

}  // namespace kelvara::level3a
