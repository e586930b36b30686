#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kelvara/export/header_clock.h"
#include "kelvara/level2s/level2s_export_rows.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes one SeaBASS file per optical stream of the merged records into "SeaBASS Files" under
// `directory`, named `level2s_fname` + "SB_" + stream + "_L2s.dat": the profiler's Lu, Ed and Eu
// down-casts, then the reference's Es, Ld, Lt, Li, Ls and Ev (down-casts when there is a
// profiler). `attribute_name` and `attribute_value` are the Level 2 file's header tags. Each file
// is kept only when complete; a file that is not is named in a console line with why. Gives the
// number of files not written.
[[nodiscard]] std::size_t writelevel2s_seabass_files(
    const std::string& directory, const std::string& level2s_fname,
    const platform::runtime::Value& attribute_name, const platform::runtime::Value& attribute_value,
    const platform::runtime::Value& Profiler, const platform::runtime::Value& Reference,
    const HeaderClock& clock = systemClock);

// One SeaBASS file: header, then a row per row of `optical_data` (date, time, for "PRO" the depth
// and ancillary values, then the channels), -999 for a value that is not a number and for a
// negative radiance. False, after the line naming the file and why, when it is not written.
[[nodiscard]] bool write_seabass_file(const level2s_export::ExportTable& table,
                                      const HeaderClock& clock = systemClock);

// The "/fields=" names: date,time[,depth][,ancillary names][,<sensor><wavelength %.2f>...].
std::string SeabassGenerateFields(const platform::runtime::Value& depth, const std::string& sensor,
                                  const platform::runtime::Value& optical_wlens,
                                  const std::vector<std::string>& ancillary_fields,
                                  const std::string& sensor_type);

// The "/units=" texts of the same columns, without single quotation marks.
std::string SeabassGenerateUnits(const platform::runtime::Value& depth,
                                 const platform::runtime::Value& optical_units,
                                 const std::vector<platform::runtime::Value>& ancillary_units,
                                 const std::string& sensor_type);

}  // namespace kelvara
