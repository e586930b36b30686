// The transpose of a 2-D array value of any class (text records become rows, or columns again).
#pragma once

#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::level1b {

inline platform::runtime::Value transposed(const platform::runtime::Value& m) {
    using platform::runtime::Value;
    if (m.dims().size() != 2) return m;
    const std::size_t R = m.rows(), C = m.cols();
    if (m.isChar()) {
        Value t = Value::zeros(C, R, platform::runtime::ClassId::Char);
        const auto src = m.chars();
        auto dst = t.mutableChars();
        for (std::size_t c = 0; c < C; ++c)
            for (std::size_t r = 0; r < R; ++r) dst[r * C + c] = src[c * R + r];
        return t;
    }
    if (m.isNumberLike()) {
        const auto src = m.numbers();
        std::vector<double> out;
        out.reserve(R * C);
        for (std::size_t r = 0; r < R; ++r)
            for (std::size_t c = 0; c < C; ++c) out.push_back(src[c * R + r]);
        return Value::matrixOfClass(C, R, std::move(out), m.classId());
    }
    std::vector<std::size_t> idx;
    idx.reserve(R * C);
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t c = 0; c < C; ++c) idx.push_back(c * R + r);
    Value t = m.elements(idx);
    t.reshape({C, R});
    return t;
}

}  // namespace kelvara::level1b
