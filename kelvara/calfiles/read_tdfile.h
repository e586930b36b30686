#pragma once

#include <string>

#include "read_calfile.h"

namespace kelvara {

// Reads a telemetry-definition file (".tdf") in `directory` into the nine tables of a calibration
// file. Failures print one console line and return status -1 with all tables empty.
CalTables read_tdfile(const std::string& directory, const std::string& tdf_file_name);

}  // namespace kelvara
