#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// The seven columns of a context file's rows (lines 3 on with exactly seven TAB-separated
// fields), each a row list of texts; all empty when no row was accepted.
struct ContextColumns {
    platform::runtime::Value A, B, C, D, E, F, G;
};

// Reads an instrument context file: lines 1 and 2 set PRESS_TARE and WATER_MEDIUM, the rest are
// its rows. A line that has fields but not seven is reported on the console and skipped.
ContextColumns my_textread(const std::string& filepath, const std::string& filename);

}  // namespace kelvara
