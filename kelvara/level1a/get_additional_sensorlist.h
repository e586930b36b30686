#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The status and configuration fields whose definition value, not frame data, is carried to
// Level 1a as instrument attributes: a row list of eleven names, "RATE" first.
platform::runtime::Value get_additional_sensorlist();

}  // namespace kelvara
