#pragma once

#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The candidates of instr_typeV (1-based instrument positions) whose ancillary entries carry
// every name/value pair of `pairs` (names and values alternating), compared ignoring case; the
// empty matrix when none qualifies or when the pairs are not given pairwise.
platform::runtime::Value check_sensorhead_attributes(
    const platform::runtime::Value& instr_typeV, const InstrumentSet& instruments,
    const std::vector<platform::runtime::Value>& pairs);

}  // namespace kelvara
