#pragma once

#include <string>

#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The Level 3a step for the Level 2s file `directory`/`level2s_file_name`: reads every instrument
// group, bins each table on the down-cast depth grid or the time base, and writes the Level 3a
// file (the name's last "_" token replaced by "L3a.hdf") with its ASCII tables and, when
// SEABASS_L3A is 1, its SeaBASS files; beside the input or, with DYNAMIC_FILES, in
// "Level 3a Files" (the input then moves to "Level 2s Files"). The result's file and folder are
// empty on failure; its unwritten outputs count the exports it could not write.
LevelStepResult masterlevel3a(const std::string& level2s_file_name, const std::string& directory);
// The step on the input and output places `files` gives.
LevelStepResult masterlevel3a(StepFiles& files);

}  // namespace kelvara
