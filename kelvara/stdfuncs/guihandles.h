#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The handles record of the current figure, or of the figure that holds h: one field per tag
// that is a valid variable name, holding the row of handles with that tag in the order the
// figure's objects are listed; an empty array when no object has a usable tag.
platform::runtime::Value guihandles();
platform::runtime::Value guihandles(const platform::runtime::Value& h);
platform::runtime::Value createHandles(double fig);

}  // namespace kelvara
