// The name-entry dialog for new instrument contexts and parameter sets.
#pragma once

#include <string>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// contextfilename(varargin): (anything, prompt) shows the prompt, waits and returns the typed
// name or "cancel"; a callback name, the control, an event and the handles record run that
// callback.
platform::runtime::Results contextfilename(int nargout, const platform::runtime::Args& args);

// 0 when a typed name may name a context or a set, 1 (after an error box) when not.
double localCheckFileName(const std::string& name);

}  // namespace kelvara
