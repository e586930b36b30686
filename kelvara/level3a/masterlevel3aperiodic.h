#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The Level 3a step of a logger file that held several recordings: reads the Level 2s files
// named in level2s_file_list (a cell list of plain names in `directory`, one per recording) and
// writes one Level 3a file in which every table holds one record per recording: its median time
// and the mean of each column without NaN ("Depth" included, so every field has its column).
// Optical tables are first resampled onto the WAVEL_INTERP grid when that is not 0. The file is
// named after the logger file (the last name without its last two "_" parts, then "L3a.hdf") and
// goes beside the Level 2s folder in "Level 3a Files" with DYNAMIC_FILES, else into it. A file
// that cannot be opened is passed over; a file that cannot be written whole leaves nothing and
// gives error 1.
LevelStepResult masterlevel3aperiodic(const platform::runtime::Value& level2s_file_list,
                                      const std::string& directory);

// The clock that stamps FILE_CREATION_TIME (local time). Tests install a fixed one; an empty
// function restores the system clock. Returns the previous clock.
using Level3aPeriodicClock = std::function<std::time_t()>;
Level3aPeriodicClock setLevel3aPeriodicClock(Level3aPeriodicClock clock);

}  // namespace kelvara
