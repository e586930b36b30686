#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// The stub through which strread reaches the external text reader.
platform::runtime::Results dataread(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
