#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/level1a/decode_passes.h"

namespace kelvara {

struct Level1aResult {
    bool error = false;
    std::string level1a_file_name;  // without folder
    std::string level1a_directory;
    // Where the raw file lies after the step: "Raw Files" when DYNAMIC_FILES moved it there.
    std::string raw_directory;
};

// The moment written as FILE_CREATION_TIME (local time); the system clock when empty.
using FileCreationClock = std::function<std::time_t()>;

// Seconds spent in each stage of one call (for benchmarks).
struct Level1aTimings {
    double parse = 0, group = 0, write = 0;
};

// Turns the raw file `directory`/`raw_file_name` into its Level 1a file "<name>_L1a.hdf", beside
// it or, with DYNAMIC_FILES, in "Level 1a Files" (the raw file then moves into "Raw Files" once
// its Level 1a file is written).
Level1aResult master_level1_level1a(const std::string& raw_file_name, const std::string& directory,
                                    const InstrumentContext& tables,
                                    const FileCreationClock& clock = {},
                                    Level1aTimings* timings = nullptr);

}  // namespace kelvara
