// The record through which the Level 4 products hand their results on: named matrices in the
// order each name was first set. Crosses the by-name interface as a value (the empty value while
// nothing is set, else a 1-by-1 record with its fields in that order).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

class Products {
  public:
    Products() = default;
    // The empty value gives an empty record; a record takes its first element's fields in order.
    static Products fromValue(const platform::runtime::Value& v);
    platform::runtime::Value toValue() const;

    bool empty() const { return entries_.empty(); }
    std::vector<std::string> fieldNames() const;

    // Exact, case-sensitive name.
    bool has(std::string_view name) const;
    // The stored name that equals `name` ignoring case (the first such); "" when none does.
    std::string findCaseBlind(std::string_view name) const;
    // The data fields whose names begin with `prefix` ignoring case and do not contain
    // "wavelengths", in the record's order.
    std::vector<std::string> withPrefix(std::string_view prefix) const;
    // The value under the exact name; a missing name raises the undefined-field error.
    const platform::runtime::Value& get(std::string_view name) const;
    // The same, the missing name raising a structure's error for a field it lacks.
    const platform::runtime::Value& field(std::string_view name) const;
    // Sets or replaces a field; a replaced field keeps its place.
    void set(const std::string& name, platform::runtime::Value v);

  private:
    const platform::runtime::Value* find(std::string_view name) const;

    std::vector<std::pair<std::string, platform::runtime::Value>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// `names` holds `name` ignoring case (the test the products make on a list of field names).
bool listsName(const std::vector<std::string>& names, std::string_view name);

}  // namespace kelvara
