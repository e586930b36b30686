#pragma once

#include <string>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The nine parallel tables of one calibration or telemetry-definition file: entry i per
// instrument block, inside it entry n per sensor row. `status` is 0 when the file was read, -1
// after a failure.
struct CalTables {
    platform::runtime::Value SensorC;
    platform::runtime::Value ExtC;
    platform::runtime::Value UnitsC;
    platform::runtime::Value BytesC;
    platform::runtime::Value TypesC;
    platform::runtime::Value GainsC;
    platform::runtime::Value PolytypeC;
    platform::runtime::Value CalcoefC;
    platform::runtime::Value DelimitersC;
    int status = 0;
};

// The ten results in their order, for calls by name.
platform::runtime::Results calTablesResults(const CalTables& t);

// Reads a calibration file (".cal") in `directory`. Failures show the "Data Read Error" box (a
// console line in batch mode) and leave in the tables what was stored before them.
CalTables read_calfile(const std::string& directory, const std::string& cal_file_name);

}  // namespace kelvara
