#pragma once

#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

// Takes the listed above-water radiometer groups of CalFile into the Dks record: per sensor one
// list entry per delivering group (at most two) of its data, fields, units, rate, spectral type
// and the group's raw tags. `index_dks` holds 1-based positions into CalFile.
platform::runtime::Value configuredksstructure(const platform::runtime::Value& CalFile,
                                               const platform::runtime::Value& index_dks,
                                               const platform::runtime::Value& Dks);

// True for a table of an above-water radiometer group whose data the record takes.
bool dksTakesTable(std::string_view name);

}  // namespace kelvara
