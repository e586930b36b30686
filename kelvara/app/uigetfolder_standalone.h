// The folder picker: the system's folder dialog through the external function
// "uigetfolder_win32", which this program provides on every host.
#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// (title, initial_path), both optional: the chosen folder, or an empty text when the user
// chose nothing. A title or start folder that is not text raises.
platform::runtime::Value uigetfolder_standalone(const platform::runtime::Args& args);

}  // namespace kelvara
