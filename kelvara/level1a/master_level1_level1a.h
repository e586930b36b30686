#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"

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

// How the step decodes an instrument's binary sensors, `bytes` each decoded in writing order:
// in passes of consecutive sensors, each a reading of the raw file, decoded while the pass before
// is written. The ends of the passes (indexes into `bytes`, the last one bytes.size()): as few
// passes as can be while no two consecutive ones take more than twice the largest sensor (or
// `least`, when that is more), and of those plans the one whose largest two consecutive passes
// take least. `before`: the last pass of the instrument written before, which the first pass is
// decoded beside; the two may take up to the larger of `beforeLimit` and this instrument's bound.
// When no first pass fits beside it, the plan is made as if there were no pass before.
std::vector<std::size_t> decodePasses(std::span<const std::size_t> bytes, std::size_t before = 0,
                                      std::size_t beforeLimit = 0, std::size_t least = 0);

}  // namespace kelvara
