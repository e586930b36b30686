#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct UniqueCellstrResult {
    platform::runtime::Value ee;    // the distinct texts, a column list, first-occurrence case
    platform::runtime::Value indC;  // per distinct text the positions of its matches
};

// Distinct texts of a vector list, ignoring letter case, with where each occurred. A value that
// is not a list, or a list whose first element is a list, prints a console line and gives two
// empty values.
UniqueCellstrResult unique_singlev_cellstr(const platform::runtime::Value& aa);

}  // namespace kelvara
