// The registry of the program's global variables, shared by name. A global that was never
// assigned reads as the empty value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "value.h"

namespace platform::runtime {

// Registers a name (idempotent); its value starts empty.
void declareGlobal(std::string_view name);
// The global's value; an unknown name is registered on first use.
Value& global(std::string_view name);
const Value& getGlobal(std::string_view name);
void setGlobal(std::string_view name, Value v);
bool isGlobalDeclared(std::string_view name);
std::vector<std::string> globalNames();  // sorted by name in byte order
// Empties every global (tests).
void clearGlobals();

}  // namespace platform::runtime
