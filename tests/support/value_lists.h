// A value's elements as plain lists, for comparisons in tests.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::testing {

// The texts of a cell list; an element that is not text shows as "<empty>".
inline std::vector<std::string> texts(const platform::runtime::Value& list) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < list.numel(); ++k)
        out.push_back(list.cellAt(k).isChar() ? list.cellAt(k).text() : std::string("<empty>"));
    return out;
}

inline std::vector<double> nums(const platform::runtime::Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

}  // namespace kelvara::testing
