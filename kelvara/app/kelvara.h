// The entry function: command line, batch words and calls by name.
#pragma once

#include <string>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

inline constexpr const char* MAJOR_VERSION = "8.0";
inline constexpr const char* MINOR_VERSION = "";
// Names the data folder.
inline constexpr const char* KELVARA_RELEASE = "Kelvara 8.0";
inline constexpr const char* CMDLINE_USAGE =
    "Useage: Kelvara -I Intrument Context Name -P Processing Parameters Name -R Raw Data Directory "
    "-L "
    "1a|1b|2|2s|3a|4";

// kelvara(varargin): "-H", "-I ..." batch words, a function name, or nothing (main window).
platform::runtime::Results kelvara(int nargout, const platform::runtime::Args& args);

// Local functions shared with the window and batch branches.
void SetApplicationDataPath(const std::string& release);
void SetInstrumentContext(const std::string& instrContextName);
void SetProcessingParameters(const std::string& procParametersName);
void localLoadOptions();

// Joins data-folder paths with the platform's separator.
std::string dataPath(const std::string& folder, const std::string& name);

}  // namespace kelvara
