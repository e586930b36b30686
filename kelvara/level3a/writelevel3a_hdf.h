#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kelvara/export/header_clock.h"
#include "kelvara/level3a/level3a_record.h"

namespace kelvara::level3a {

// The Level 2s file attributes, in their stored order.
using FileAttributes = std::vector<std::pair<std::string, Value>>;

// Writes the Level 3a file `level3a_directory`/`level3a_file_name`: the Level 2s attributes, then
// PROCESSING_LEVEL "3a", FILE_CREATION_TIME and the five bin parameters as texts; one vgroup per
// instrument with a table, one vdata per binned table (at most 512 fields, each with its "Units").
// The file appears only when complete; false after a console line naming the failed call.
bool writelevel3a_hdf(const std::string& level3a_directory, const std::string& level3a_file_name,
                      const FileAttributes& attributes, const std::vector<Instrument>& instruments,
                      const HeaderClock& clock = systemClock);

}  // namespace kelvara::level3a
