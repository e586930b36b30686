// The window function of a small modal-entry dialog whose caller does the waiting.
#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Without arguments: opens the one window of layout `module` (reused while open) in the root's
// default control colour, stores its handle record as its GUI data, lets `place` put it on the
// screen (when given), shows it and returns the figure when asked for a result; it never waits.
// With a text first: calls that local function of `module` with the other arguments, printing the
// message of an error instead of raising it. Anything else: nothing.
platform::runtime::Results dialogWindow(const char* module, int nargout,
                                        const platform::runtime::Args& varargin,
                                        void (*place)(double figure) = nullptr);

}  // namespace kelvara
