#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// Splits a text into tokens at the delimiter characters (a text, or a vector of character codes).
// Runs of delimiters separate like one and leading ones are skipped; a text that ends in a
// delimiter gives one last element that is the empty value. An empty input gives the empty value,
// any other non-text a one-element list holding it.
platform::runtime::Value string_token(const platform::runtime::Value& string,
                                      const platform::runtime::Value& delimiters);
// The same at the white-space characters 9 to 13 and 32.
platform::runtime::Value string_token(const platform::runtime::Value& string);

}  // namespace kelvara
