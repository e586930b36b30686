/*
 * Keeps named values in one map that lasts as long as the program. Reads and writes both go
 * through global(), so even getGlobal() registers an unknown name; isGlobalDeclared() only looks.
 */
#include "globals.h"

#include <map>

namespace platform::runtime {

namespace {
// std::map keeps the names in byte order, as the registry lists them.
std::map<std::string, Value, std::less<>>& registry() {
    static std::map<std::string, Value, std::less<>> r;
    return r;
}
}  // namespace

void declareGlobal(std::string_view name) {
    registry().try_emplace(std::string(name));
}

Value& global(std::string_view name) {
    auto& r = registry();
    auto it = r.find(name);
    if (it == r.end()) it = r.emplace(std::string(name), Value()).first;
    return it->second;
}

const Value& getGlobal(std::string_view name) {
    return global(name);
}

void setGlobal(std::string_view name, Value v) {
    global(name) = std::move(v);
}

bool isGlobalDeclared(std::string_view name) {
    return registry().find(name) != registry().end();
}

std::vector<std::string> globalNames() {
    std::vector<std::string> out;
    for (const auto& [k, v] : registry()) out.push_back(k);
    return out;
}

void clearGlobals() {
    // Names stay declared and references from global() stay valid, because the entries are
    // emptied, not erased.
    for (auto& [k, v] : registry()) v = Value();
}

}  // namespace platform::runtime
