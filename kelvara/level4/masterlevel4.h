#pragma once

#include <string>

#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The Level 4 step for the Level 3a file `directory`/`level3a_file_name`: reads its instrument
// groups into instrument records, creates the Level 4 file with its attributes, runs the
// products the Options record asks for, then writes the surface table and the ASCII copy. The
// result's file and folder are empty when the step stopped before choosing them; its unwritten
// outputs count the surface table and the ASCII copy it could not write.
LevelStepResult masterlevel4(const std::string& level3a_file_name, const std::string& directory,
                             const platform::runtime::Value& Options);
// The step on the input and output places `files` gives.
LevelStepResult masterlevel4(StepFiles& files, const platform::runtime::Value& Options);

}  // namespace kelvara
