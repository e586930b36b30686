#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct OpenVgroupResult {
    double vgroup_id = -1;
    double status = -1;  // of the class call
};

// Creates a vgroup in the file (V interface started), names it and sets its class; it stays
// attached for the caller.
OpenVgroupResult open_vgroup(double file_id, const platform::runtime::Value& VG_Name,
                             const platform::runtime::Value& VG_Class);

}  // namespace kelvara
