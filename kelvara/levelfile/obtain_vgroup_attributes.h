#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct ObtainVgroupAttributesResult {
    platform::runtime::Value VGtagC;  // attribute names, element k for index k-1
    platform::runtime::Value VGdatC;  // attribute values
    double status = 0;                // of the detach
};

// The names and values of every attribute of the vgroup `ref`; an attribute that cannot be read
// leaves its element empty.
ObtainVgroupAttributesResult obtain_vgroup_attributes(double file_id, double ref);

}  // namespace kelvara
