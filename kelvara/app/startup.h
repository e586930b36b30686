// Process start-up around the entry function: the entry-point table, the global registry, the
// exit status and the report of an error that nothing caught.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// The program's 87 global variables, sorted by name in byte order.
const std::vector<std::string>& globalVariableNames();

// Registers every global (empty) and runs the entry function with the words, asking for one
// result; returns the exit status. `argv[0]` is the program name.
int startup(int argc, char** argv);

// The same, from words already split off the program name (tests).
int runEntryFunction(const std::vector<std::string>& words);

// The exit status for an entry function's results: the first element of a non-empty first
// result, truncated toward zero; otherwise 0.
int exitStatusOf(const platform::runtime::Results& results);

// Prints the report of an error that nothing caught.
void reportUncaughtError(const std::exception& e);

}  // namespace kelvara
