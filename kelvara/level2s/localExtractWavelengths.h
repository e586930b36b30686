#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// The numbers of a comma-separated field list, as a row: empty pieces between commas are
// skipped, a piece that is not a number (a final comma's empty piece included) gives NaN.
platform::runtime::Value localExtractWavelengths(const std::string& field_list);

}  // namespace kelvara
