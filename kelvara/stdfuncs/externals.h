// External compiled functions: functions outside the program that the runtime runs by name.
// "dataread" is ours and native; others (the folder dialog) are provided by a service that the
// program installs at start-up.
#pragma once

#include <string_view>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

using ExternalFunction = platform::runtime::EntryFunction;

// Runs the external function `name`, asking for `nargout` results (0 stays 0). An unknown or
// unavailable function raises the runtime's error; fewer results than asked raise
// "Too many output arguments.".
platform::runtime::Results callExternal(std::string_view name, int nargout,
                                        const platform::runtime::Args& args);

// The installed function, or an empty one.
ExternalFunction externalFunction(std::string_view name);

// Installs (or, with an empty function, removes) an external function.
void setExternalFunction(std::string_view name, ExternalFunction fn);

}  // namespace kelvara
