// The transpose of a 2-D array value of any class (text records become rows, or columns again).
#pragma once

#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::level1b {

inline platform::runtime::Value transposed(const platform::runtime::Value& m) {
    if (m.dims().size() != 2) return m;
    const std::size_t R = m.rows(), C = m.cols();
    std::vector<std::size_t> idx;
    idx.reserve(R * C);
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t c = 0; c < C; ++c) idx.push_back(c * R + r);
    platform::runtime::Value t = m.elements(idx);
    t.reshape({C, R});
    return t;
}

}  // namespace kelvara::level1b
