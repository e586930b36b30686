// What the fuzz targets compare decoded values by: two decodes of the same bytes must agree to
// the bit, except that any NaN stands for any other. A check that fails stops the run where it
// failed, so the fuzzer keeps the input.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "platform/runtime/value.h"

namespace fuzz_values {

inline void mustHold(bool ok) {
    if (!ok) __builtin_trap();
}

inline bool sameNumber(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameNumbers(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameNumber(a[i], b[i])) return false;
    return true;
}

// Same class, dimensions and contents.
inline bool same(const platform::runtime::Value& a, const platform::runtime::Value& b) {
    if (a.classId() != b.classId() || a.dims() != b.dims()) return false;
    if (a.isCell()) {
        for (std::size_t i = 0; i < a.numel(); ++i)
            if (!same(a.cellAt(i), b.cellAt(i))) return false;
        return true;
    }
    if (a.isChar()) {
        const auto x = a.chars(), y = b.chars();
        return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    if (!a.isNumberLike()) return a.equals(b);
    return sameNumbers(a.numbers(), b.numbers());
}

// Row `r` of a char matrix, as its text.
inline std::string rowText(const platform::runtime::Value& m, std::size_t r) {
    std::string out;
    const auto chars = m.chars();
    for (std::size_t c = 0; c < m.cols(); ++c) out += chars[c * m.rows() + r];
    return out;
}

}  // namespace fuzz_values
