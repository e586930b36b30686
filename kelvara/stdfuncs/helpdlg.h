#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Shows a help box (message box with the help icon, create mode "replace") with the help text
// (a text whose rows are lines, or a cell array of texts) and the title; returns the box's
// figure when exactly one result is asked for. Defaults: "This is the default help string."
// and "Help Dialog".
platform::runtime::Results helpdlg(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
