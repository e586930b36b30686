#pragma once

#include <string>
#include <vector>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Reads formatted data from a text through the external text reader.
platform::runtime::Results strread(int nargout, const platform::runtime::Args& args);

// The one form the program uses: the pieces of `text` between the delimiter's characters
// ("%s", "delimiter", delimiter), or its blank-separated words when delimiter is empty.
std::vector<std::string> strread(const std::string& text, const std::string& delimiter = {});

}  // namespace kelvara
