#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// The pressure-tare dialog's window function. Without arguments it opens the one dialog window
// (layout "pres_tare_dialog", reused while open) and returns its figure when asked for a
// result; it never waits. With a text first it runs that callback of the dialog with the other
// arguments, printing the message of an error instead of raising it. Its OK button stores the
// number that the edit box "PresTare" reads as the figure's application data "PresTare" and
// resumes the figure; a text that reads as no number is refused.
platform::runtime::Results pres_tare_dialog(int nargout, const platform::runtime::Args& varargin);

}  // namespace kelvara
