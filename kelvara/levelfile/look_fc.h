#pragma once

#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

struct LookFcResult {
    platform::runtime::Value out_cell;  // cell row of the tokens, or the empty matrix
    platform::runtime::Value posV;      // first and last position (from 1) of each token in turn
};

// Splits `a` (a text, or numbers taken as character codes) at every character of the delimiter
// arguments (texts, each character a delimiter, or numbers, each a character code). Runs of
// delimiters separate like one; no token is ever empty.
LookFcResult look_fc(const platform::runtime::Value& a,
                     const std::vector<platform::runtime::Value>& delimiters);

}  // namespace kelvara
