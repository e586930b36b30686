#pragma once

#include <span>

#include "platform/runtime/value.h"

namespace kelvara {

// y = p(1) * (x - p(2)) * ... * (x - p(end)), element by element over x; with fewer than two
// coefficients a console line and the empty matrix.
platform::runtime::Value fpolyval(const platform::runtime::Value& p,
                                  const platform::runtime::Value& x);
// The same over spans of at least two coefficients; y may be x itself.
void fpolyval(std::span<const double> p, std::span<const double> x, std::span<double> y);

}  // namespace kelvara
