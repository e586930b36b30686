#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// True when the value is a char row of at most 63 characters, a letter first, then letters,
// digits and underscores, and not a keyword.
bool isvarname(const platform::runtime::Value& s);
// The 17 keywords as a 17-by-1 cell array of texts.
const platform::runtime::Value& iskeyword();
// True when the value is a text equal to one of the keywords (case-sensitive).
bool iskeyword(const platform::runtime::Value& s);

}  // namespace kelvara
