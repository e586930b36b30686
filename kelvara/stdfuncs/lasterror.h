#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The last error as a record with the fields message and identifier.
platform::runtime::Value lasterror();
// Replaces the last error with the record's message and identifier (missing fields: empty
// texts) and returns the record as it was before. Anything but a struct raises
// "Input must be a structure.".
platform::runtime::Value lasterror(const platform::runtime::Value& newLe);

}  // namespace kelvara
