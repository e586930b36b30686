// The options dialog: file structure, parsing of large raw files and its size, kept in
// "options.mat" in the data folder.
#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// options_gui(varargin): no argument opens the dialog (or brings up the open one) and returns
// at once; a callback name, the control, an event and the handles record run that callback.
platform::runtime::Results options_gui(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
