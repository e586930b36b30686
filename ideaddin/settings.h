// The five per-project settings of the add-in and their file "zcc.opt", kept beside the project
// file so that the settings follow the project and not whatever folder the process is in.
#pragma once

#include <filesystem>
#include <string>

#include "ideaddin/project_updater.h"

namespace ideaddin {

inline constexpr const char* kSettingsFileName = "zcc.opt";

struct ProjectSettings {
    std::string targetKind = "Windows Console EXE";
    bool cpp = false;
    bool graphics = false;
    bool debug = true;
    bool main = true;
};

// False (settings untouched) when the project's folder holds no settings file. Lines missing
// from the file switch their flags off; the comparisons count letter case.
bool ReadSettings(ProjectSettings& settings, const std::filesystem::path& projectFolder);
Failure WriteSettings(const ProjectSettings& settings, const std::filesystem::path& projectFolder);

}  // namespace ideaddin
