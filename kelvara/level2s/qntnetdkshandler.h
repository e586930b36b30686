#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// Brings every above-water radiometer stream onto one time base and joins its heads.
platform::runtime::Value qntnetdkshandler(const platform::runtime::Value& Dks,
                                          const std::string& fileName);

}  // namespace kelvara
