#pragma once

#include <cstddef>
#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// The level-step result: error flag, the Level 4 file's name and its folder (empty values when
// the step stopped before choosing them), and how many of the surface table and the ASCII copy
// could not be written (each named on the console; the by-name entry notes them for the run).
struct Masterlevel4Result {
    double error = 0;
    platform::runtime::Value level4_file_name;
    platform::runtime::Value level4_directory;
    std::size_t unwritten_outputs = 0;
};

// The Level 4 step for the Level 3a file `directory`/`level3a_file_name`: reads its instrument
// groups into instrument records, creates the Level 4 file with its attributes, runs the
// products the Options record asks for, then writes the surface table and the ASCII copy.
Masterlevel4Result masterlevel4(const std::string& level3a_file_name, const std::string& directory,
                                const platform::runtime::Value& Options);

}  // namespace kelvara
