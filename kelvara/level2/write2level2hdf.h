#pragma once

#include <string>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes the level cells as the Level 2 file level2_directory/level2_file_name: the header tags
// then PROCESSING_LEVEL, FILE_CREATION_TIME and, when given, the logger's first sample
// (`loggerStart`, as levelfile::loggerStartText writes it) as file attributes, one vgroup per
// instrument.
// The file is written under a temporary name and appears only when complete. Returns 0, or 1
// after a failure (printed), leaving no file behind. The frame positions are not written.
double write2level2hdf(const std::string& level2_directory, const std::string& level2_file_name,
                       const platform::runtime::Value& fulltagC,
                       const platform::runtime::Value& tagDatC, const InstrumentSet& instruments,
                       const std::string& loggerStart = {});

}  // namespace kelvara
