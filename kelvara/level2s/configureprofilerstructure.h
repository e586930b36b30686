#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

struct ConfigureprofilerstructureResult {
    platform::runtime::Value Profiler;
    platform::runtime::Value Ancillary;
};

// Takes the listed profiler groups of CalFile into the Profiler record (per sensor: distances,
// one list entry per delivering group, at most two, and the group's raw tags) and fills the
// Ancillary record from the first ancillary group that carries a pressure data set, its tags
// rebuilt from the timer and filtered. `index_profiler` holds 1-based positions into CalFile;
// fileName is the Level 2 file, read only for its time stamp when the ancillary tags are empty.
ConfigureprofilerstructureResult configureprofilerstructure(
    const platform::runtime::Value& CalFile, const platform::runtime::Value& index_profiler,
    const platform::runtime::Value& Ancillary, const platform::runtime::Value& Profiler,
    const std::string& fileName);

// True for a table of a profiler group whose data the record takes.
bool profilerTakesTable(std::string_view name);

}  // namespace kelvara
