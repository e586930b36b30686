#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// The elements of a numeric vector formatted "%.2f" and joined by "," (412 and 443.5 give
// "412.00,443.50"). An empty vector is an error.
platform::runtime::Value generatefields(const platform::runtime::Value& fieldVector);

}  // namespace kelvara
