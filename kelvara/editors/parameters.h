// The processing-parameters editor: the window in which a parameter set is created, edited or
// imported, checked as it is typed and stored in the data folder.
#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// parameters(1) opens the editor for a new set, parameters(2, name) for the set the main window
// holds, parameters(3) for a set file the user picks; parameters(callbackName, control, event,
// handles) runs one of the window's local functions. The window is modeless: the openings
// return at once and give no result.
platform::runtime::Results parameters(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
