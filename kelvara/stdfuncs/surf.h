#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Draws a surface (the arguments of the surface creation: data arrays, then property/value
// pairs) in the axes named by a "parent" pair, else in the axes the new-plot preparation gives;
// an axes that is not held gets the default three-dimensional view and its grid. Returns the
// surface's handle when exactly one result is asked for.
platform::runtime::Results surf(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
