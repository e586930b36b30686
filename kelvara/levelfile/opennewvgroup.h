#pragma once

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

// A descriptor field counts as present when a field's name begins with `name`; nullptr otherwise.
const platform::runtime::Value* descriptorField(const platform::runtime::Value& descriptor,
                                                const std::string& name);

}  // namespace kelvara
