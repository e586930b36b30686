#pragma once

#include <string>
#include <vector>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Shows a help box (message box with the help icon, create mode "replace") with the help text
// (a text whose rows are lines, or a cell array of texts) and the title; returns the box's
// figure when exactly one result is asked for. Defaults: "This is the default help string."
// and "Help Dialog".
platform::runtime::Results helpdlg(int nargout, const platform::runtime::Args& args);

// The same box for one message (trailing blanks dropped) or for its lines; the box's figure.
double showHelp(const std::string& message, const std::string& title);
double showHelp(const std::vector<std::string>& lines, const std::string& title);

}  // namespace kelvara
