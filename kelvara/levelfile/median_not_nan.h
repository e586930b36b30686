#pragma once

#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

// Medians along one dimension ignoring NaN: median_not_nan(M) works along the first dimension
// above 1, median_not_nan(M, dim) along dim. A slice without a value gives NaN. Any other number
// of inputs prints "wrong number of input arguments" and gives the empty matrix.
platform::runtime::Value median_not_nan(const std::vector<platform::runtime::Value>& args);

}  // namespace kelvara
