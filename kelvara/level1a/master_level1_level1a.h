#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/level1a/decode_passes.h"
#include "kelvara/levelfile/level_step.h"

namespace kelvara {

// The step's result (the Level 1a file's plain name and its folder, empty values when it stopped
// before naming them) and the one thing only this step tells: where the raw file lies after it.
struct Level1aResult : LevelStepResult {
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
