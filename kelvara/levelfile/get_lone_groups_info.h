#pragma once

#include <optional>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct GetLoneGroupsInfoResult {
    platform::runtime::Value GroupC;      // names of the listed vgroups (cell row, or empty matrix)
    platform::runtime::Value ClassC;      // their classes
    platform::runtime::Value Group_refC;  // their references
    std::optional<double> status;         // last query's answer; unset when no vgroup was examined
    std::vector<levelfile::GroupInfo> listed;  // the listed vgroups, as GroupC and Group_refC
};

// The file's lone vgroups that hold members, leaving out the "CDF0.0" attribute group, in the
// file's listing order. At most 2000 lone vgroups are examined.
GetLoneGroupsInfoResult get_lone_groups_info(hdf4::FileId file);
// The same for the file as the by-name word takes it.
GetLoneGroupsInfoResult get_lone_groups_info(double file_id);

}  // namespace kelvara
