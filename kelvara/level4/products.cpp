/*
 * Keeps named values in the order they were first set and converts them to and from a runtime
 * record. The entries hold the order and the values, while the index maps each exact name to its
 * position among them. No method removes or reorders entries, which is what keeps those positions
 * valid. Searches that ignore case scan the entries, because the index knows exact spellings only.
 */
#include "kelvara/level4/products.h"

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Products Products::fromValue(const Value& v) {
    Products p;
    // Tested before the class, so an empty value of any class counts as a record without fields.
    if (v.isEmpty()) return p;
    if (!v.isStruct()) platform::runtime::wrongClass("struct", v.className());
    for (const std::string& name : v.fieldNames()) p.set(name, v.field(name));
    return p;
}

Value Products::toValue() const {
    if (entries_.empty()) return Value();
    Value record = Value::structArray(1, 1);
    for (const auto& [name, value] : entries_) record.setField(name, value);
    return record;
}

std::vector<std::string> Products::fieldNames() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& e : entries_) names.push_back(e.first);
    return names;
}

bool Products::has(std::string_view name) const {
    return index_.count(std::string(name)) != 0;
}

std::string Products::findCaseBlind(std::string_view name) const {
    for (const auto& e : entries_)
        if (platform::runtime::strcmpiText(e.first, name)) return e.first;
    return {};
}

std::vector<std::string> Products::withPrefix(std::string_view prefix) const {
    std::vector<std::string> names;
    // The length test keeps a name shorter than the prefix from matching. With prefix "lu",
    // "LU_a_K" is taken and "LU_a_data_surf_wavelengths" is not; the "wavelengths" test itself is
    // case-sensitive.
    for (const auto& e : entries_)
        if (e.first.size() >= prefix.size() &&
            platform::runtime::strcmpiText(std::string_view(e.first).substr(0, prefix.size()),
                                           prefix) &&
            e.first.find("wavelengths") == std::string::npos)
            names.push_back(e.first);
    return names;
}

const Value* Products::find(std::string_view name) const {
    const auto it = index_.find(std::string(name));
    // The pointer leads into the entries vector, so adding a new name with set() may invalidate it
    // and the references that get() and field() return.
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

const Value& Products::get(std::string_view name) const {
    const Value* v = find(name);
    if (!v) platform::runtime::undefinedError(std::string(name));
    return *v;
}

const Value& Products::field(std::string_view name) const {
    const Value* v = find(name);
    if (!v) platform::runtime::nonExistentField(name);
    return *v;
}

void Products::set(const std::string& name, Value v) {
    const auto it = index_.find(name);
    if (it != index_.end()) {
        entries_[it->second].second = std::move(v);
        return;
    }
    // The size before the append is the position the new entry takes, so this line must come
    // before emplace_back.
    index_.emplace(name, entries_.size());
    entries_.emplace_back(name, std::move(v));
}

bool listsName(const std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (platform::runtime::strcmpiText(n, name)) return true;
    return false;
}

}  // namespace kelvara
