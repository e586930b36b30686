// Batch processing of the raw files named on the command line (a local function of the entry
// module, kept in its own file).
#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// Runs every raw file of `fileList` (bare names in `rawDirectory`) through the level steps up
// to `level`. Returns the exit status of the run: 0 when every file went through every
// requested level, 1 otherwise.
int batchProcessing(const platform::runtime::Value& fileList,
                    const platform::runtime::Value& rawDirectory,
                    const platform::runtime::Value& level);

}  // namespace kelvara
