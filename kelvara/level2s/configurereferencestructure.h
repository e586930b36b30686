#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

struct ConfigurereferencestructureResult {
    platform::runtime::Value Reference;
    platform::runtime::Value Ancillary;
};

// Takes the listed reference groups of CalFile into the Reference record (per channel one list
// entry per delivering group, at most two; surface groups' ED, LU and EU renamed ES, LS and EV)
// and refills the ancillary tags from every reference ancillary group, rebuilt from its timer and
// filtered. `indexDks` is not read; fileName is the Level 2 file, read only for its time stamp.
ConfigurereferencestructureResult configurereferencestructure(
    const platform::runtime::Value& CalFile, const platform::runtime::Value& indexReference,
    const platform::runtime::Value& indexDks, const platform::runtime::Value& Ancillary,
    const platform::runtime::Value& Reference, const std::string& fileName);

// True for a table of a reference group whose data the record takes.
bool referenceTakesTable(std::string_view name);

}  // namespace kelvara
