#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Axis titles and labels of the current axes: the text, then property/value pairs for the
// label's text object. Each returns the label's handle when nargout is 1, nothing otherwise.
platform::runtime::Results title(int nargout, const platform::runtime::Args& args);
platform::runtime::Results xlabel(int nargout, const platform::runtime::Args& args);
platform::runtime::Results ylabel(int nargout, const platform::runtime::Args& args);
platform::runtime::Results zlabel(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
