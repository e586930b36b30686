#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// Gives every GPS group its UTC tags from its fixes, keeping one fix per time.
platform::runtime::Value convertgpstimedate(const platform::runtime::Value& Gps,
                                            const std::string& fileName);

}  // namespace kelvara
