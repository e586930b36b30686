#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Calibrates the Level 1a file `directory`/`level1a_file_name` and writes the Level 1b file
// (the name's last "_" token replaced by "L1b.hdf"), beside it or, with DYNAMIC_FILES, in
// "Level 1b Files" after moving the Level 1a file into "Level 1a Files". The Level 1b file is
// written completely under a temporary name and then renamed into place. The result's file and
// folder are empty when the step stopped before naming them.
LevelStepResult master_level1a_level1b(const std::string& level1a_file_name,
                                       const std::string& directory);
// The step on the input and output places `files` gives.
LevelStepResult master_level1a_level1b(StepFiles& files);

// The clock that stamps FILE_CREATION_TIME (local time). Tests install a fixed one; an empty
// function restores the system clock. Returns the previous clock.
using Level1bClock = std::function<std::time_t()>;
Level1bClock setLevel1bClock(Level1bClock clock);

}  // namespace kelvara
