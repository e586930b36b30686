#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// The normalisation-time dialog's window function. Without arguments it opens the one dialog
// window (layout "norm_time_dialog", reused while open), centres it and returns its figure when
// asked for a result; it never waits. The caller fills the texts "textT0" and "textTN" and the
// fields "editHours", "editMinutes" and "editSeconds", waits on the window, reads its
// application data "NormTime" and deletes it. With a text first it runs that callback of the
// dialog with the other arguments, printing the message of an error instead of raising it.
// OK accepts whole hours 0 to 23, minutes and seconds 0 to 59 and stores them as "hh:mm:ss"
// (two digits each) before it resumes the wait; anything else leaves the window as it is.
// Closing the window stores nothing.
platform::runtime::Results norm_time_dialog(int nargout, const platform::runtime::Args& varargin);

}  // namespace kelvara
