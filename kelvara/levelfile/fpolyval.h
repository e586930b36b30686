#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// y = p(1) * (x - p(2)) * ... * (x - p(end)), element by element over x; with fewer than two
// coefficients a console line and the empty matrix.
platform::runtime::Value fpolyval(const platform::runtime::Value& p,
                                  const platform::runtime::Value& x);

}  // namespace kelvara
