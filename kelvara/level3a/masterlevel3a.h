#pragma once

#include <cstddef>
#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// The level-step result: error flag, the Level 3a file's name and its folder (empty matrices on
// failure), and how many of the exports asked for could not be written (each named on the
// console; the by-name entry notes them for the run).
struct Level3aStepResult {
    double error = 0;
    platform::runtime::Value level3a_hdf_file_name;
    platform::runtime::Value level3a_directory;
    std::size_t unwritten_outputs = 0;
};

// The Level 3a step for the Level 2s file `directory`/`level2s_file_name`: reads every instrument
// group, bins each table on the down-cast depth grid or the time base, and writes the Level 3a
// file (the name's last "_" token replaced by "L3a.hdf") with its ASCII tables and, when
// SEABASS_L3A is 1, its SeaBASS files; beside the input or, with DYNAMIC_FILES, in
// "Level 3a Files" (the input then moves to "Level 2s Files").
Level3aStepResult masterlevel3a(const std::string& level2s_file_name, const std::string& directory);

}  // namespace kelvara
