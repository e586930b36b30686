// The Level 4 product options dialog.
#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Opens the dialog and waits: the fourteen product switches and `cancel` 0 after OK; a record
// holding only `cancel` 1 after Cancel or when the window was closed.
platform::runtime::Value level4_options_menu();

// level4_options_menu(varargin): no argument opens the dialog; a text first runs that callback
// inside an error trap; anything else does nothing.
platform::runtime::Results level4_options_menu(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
