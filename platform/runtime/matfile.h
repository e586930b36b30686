// MAT-files (version 5, as read by common tools) through libmatio: named variables in, named
// variables out.
//
// Supported classes: double, single, logical, char (rows and blank-padded matrices), the integer
// classes, cell arrays and struct arrays (nested, field order kept), in any number of dimensions.
// Complex, sparse and object variables are refused. Any problem with a file (missing, not a
// MAT-file, truncated, corrupt, an unsupported variable) is a RuntimeError naming the file.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "value.h"

namespace platform::runtime {

struct MatVariable {
    std::string name;
    Value value;
};
using MatVariables = std::vector<MatVariable>;

// All variables of the file, in file order.
MatVariables matLoad(const std::string& path);
// The named variables that the file holds, in file order; names the file lacks are left out.
MatVariables matLoad(const std::string& path, const std::vector<std::string>& names);
// The variable of that name, or nullptr.
const Value* findVariable(const MatVariables& vars, std::string_view name);

// Assigns each slot whose variable the file holds; a slot whose variable the file lacks keeps its
// value. The whole file is read before any slot changes, so an error leaves every slot as it was.
// Returns the names that were assigned, in slot order.
struct LoadSlot {
    std::string name;
    Value* target;
};
std::vector<std::string> load(const std::string& path, const std::vector<LoadSlot>& slots);

// Writes the variables, in the given order, as a new MAT-file (version 5, uncompressed). The file
// is written under a temporary name in the same folder and renamed into place, so a failed save
// leaves any earlier file untouched. Variable and field names must be valid names (a letter, then
// letters, digits and underscores, at most 63 characters).
void matSave(const std::string& path, const MatVariables& vars);

}  // namespace platform::runtime
