#pragma once

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct ObtainVgroupAttributesResult {
    platform::runtime::Value VGtagC;  // attribute names, element k for index k-1
    platform::runtime::Value VGdatC;  // attribute values
    double status = 0;                // of the detach
};

// The names and values of the attributes of a vgroup, read carrying on, with the status of its
// detach.
ObtainVgroupAttributesResult groupAttributeCells(
    const hdf4::Result<std::vector<levelfile::GroupAttribute>>& attributes, double status);

// The names and values of every attribute of the vgroup `ref`; an attribute that cannot be read
// leaves its element empty, a vgroup that cannot be attached or counted has none.
ObtainVgroupAttributesResult obtain_vgroup_attributes(hdf4::FileId file, hdf4::Ref ref);
// The same for the file and reference as the by-name word takes them.
ObtainVgroupAttributesResult obtain_vgroup_attributes(double file_id, double ref);

}  // namespace kelvara
