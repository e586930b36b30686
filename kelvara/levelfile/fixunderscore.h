#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// The text with a backslash put in front of every underscore, for display in figures.
platform::runtime::Value fixunderscore(const platform::runtime::Value& string);
std::string fixunderscore(const std::string& string);

}  // namespace kelvara
