#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// The window framework. gui_State names the window (gui_Name: its main function and layout),
// its single-instance policy and its opening, output, layout and callback functions (names
// resolved among the window's local functions, then the entry points). A call with more than
// three further arguments, a text first and a valid handle second runs the callback; every
// other call opens the window and returns what its output function returns.
platform::runtime::Results gui_mainfcn(int nargout, const platform::runtime::Value& gui_State,
                                       const platform::runtime::Args& varargin);

// Opens (or calls back into) the single-instance window module `name`, whose opening and output
// functions are `<name>_OpeningFcn` and `<name>_OutputFcn`: a first text argument names the
// callback to run.
platform::runtime::Results singletonWindow(const std::string& name, int nargout,
                                           const platform::runtime::Args& args);

// The same for an editor whose every opening starts from its layout: an open window of the
// module (its figure tagged `name`) is deleted first, so nothing its last opening or its user
// left in it (lists, choices, enabled controls, application data) carries over. A callback
// call reaches the open window as before.
platform::runtime::Results freshSingletonWindow(const std::string& name, int nargout,
                                                const platform::runtime::Args& args);

double local_openfig(const std::string& name, const std::string& singleton);

}  // namespace kelvara
