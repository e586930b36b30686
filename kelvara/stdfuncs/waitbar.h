#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// The progress bar. waitbar(x, message, name, value, ...) creates a bar window;
// waitbar(x, h[, message]) updates the bar in window h; waitbar(x) updates the first bar
// window or creates one. x is the fraction done, clamped to 0..1. Returns the window when one
// result is asked for.
platform::runtime::Results waitbar(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
