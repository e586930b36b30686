#pragma once

#include <optional>
#include <string>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct OpenNewVgroupResult {
    double error = 0;                 // 1 when the V interface or the vgroup could not be opened
    platform::runtime::Value Vgroup;  // the descriptor with idVgroup set
};

// Starts the file's V interface and creates a vgroup from a Vgroup descriptor (idHdf, idVgroup,
// name, attributeNames, attributeValues): attributes first, then the name. The vgroup stays
// attached and the interface started for the caller.
OpenNewVgroupResult opennewvgroup(const platform::runtime::Value& Vgroup);

// The word's opening for the typed callers: starts the file's V interface, then makes the vgroup
// `name` (its attributes first; the caller is not told that one of them or the name could not be
// set). A failure prints the word's line and gives no group; a failed attach leaves the interface
// started.
struct NewVgroup {
    bool interfaceStarted = false;
    std::optional<levelfile::TableGroupWriter> group;
};
NewVgroup openNewVgroup(hdf4::FileId file, const std::string& name,
                        levelfile::FileAttributes attributes);

// The vgroup a Vgroup descriptor describes (its name and attributes), as the word reads them.
struct DescribedVgroup {
    std::string name;
    levelfile::FileAttributes attributes;
};
DescribedVgroup describedVgroup(const platform::runtime::Value& Vgroup);

// A descriptor field counts as present when a field's name begins with `name`; nullptr otherwise.
const platform::runtime::Value* descriptorField(const platform::runtime::Value& descriptor,
                                                const std::string& name);

}  // namespace kelvara
