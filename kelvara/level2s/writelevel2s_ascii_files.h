#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kelvara/export/header_clock.h"
#include "kelvara/level2s/level2s_export_rows.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes one tab-separated table per optical stream of the merged records into "Ascii Files"
// under `directory`, named `level2s_fname` + stream + "_L2s.dat": the profiler's Lu, Ld, Ed and
// Eu down-casts, then the reference's Es, Ls and Ev (down-casts when there is a profiler). Each
// file is kept only when complete; a file that is not is named in a console line with why. Gives
// the number of files not written.
[[nodiscard]] std::size_t writelevel2s_ascii_files(const std::string& directory,
                                                   const std::string& level2s_fname,
                                                   const platform::runtime::Value& attribute_name,
                                                   const platform::runtime::Value& attribute_value,
                                                   const platform::runtime::Value& Profiler,
                                                   const platform::runtime::Value& Reference,
                                                   const HeaderClock& clock = systemClock);

// One table: header, then a row per row of `optical_data` (date, day of year, decimal hour, for
// "PRO" the depth and ancillary values, then the channels, a negative radiance as 0). False, after
// the line naming the file and why, when it is not written.
[[nodiscard]] bool write_ascii_file(const level2s_export::ExportTable& table,
                                    const HeaderClock& clock = systemClock);

struct AsciiGenerateFieldsResult {
    std::string wl_line;
    std::string fields;
};

// The field-name line and the wavelength line (0 for every column that is not a channel).
AsciiGenerateFieldsResult AsciiGenerateFields(const platform::runtime::Value& depth,
                                              const std::string& sensor,
                                              const platform::runtime::Value& optical_wlens,
                                              const std::vector<std::string>& ancillary_fields,
                                              const std::string& sensor_type);

// The unit line of the same columns, without single quotation marks.
std::string AsciiGenerateUnits(const platform::runtime::Value& depth,
                               const platform::runtime::Value& optical_units,
                               const std::vector<platform::runtime::Value>& ancillary_units,
                               const std::string& sensor_type);

}  // namespace kelvara
