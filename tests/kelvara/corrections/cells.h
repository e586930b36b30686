// Small builders of level cells for the sensor-check tests.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara::testing {

using platform::runtime::Value;

inline Value texts(const std::vector<std::string>& t) {
    return Value::cellstrRow(t);
}

// A sensor's channel cell: one numeric row per channel.
inline Value channels(const std::vector<std::vector<double>>& rows) {
    std::vector<Value> c;
    for (const auto& r : rows) c.push_back(Value::row(r));
    return Value::cellRow(std::move(c));
}

inline std::vector<double> numbersOf(const Value& v) {
    const auto n = v.numbers();
    return {n.begin(), n.end()};
}

inline Value cells(std::vector<Value> v) {
    return Value::cellRow(std::move(v));
}

}  // namespace kelvara::testing
