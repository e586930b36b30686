#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

// Leading and trailing white space (blank, tab, line feed, vertical tab, form feed, carriage
// return, NUL) removed from a text; for a character matrix the columns white in every row; a
// cell element by element (the first max(rows, cols) elements in column order).
platform::runtime::Value my_deblank(const platform::runtime::Value& cc);
std::string my_deblank(std::string_view text);
inline std::string my_deblank(const std::string& text) {
    return my_deblank(std::string_view(text));
}
inline std::string my_deblank(const char* text) {
    return my_deblank(std::string_view(text));
}

}  // namespace kelvara
