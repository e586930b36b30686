#pragma once

#include <string>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "platform/runtime/value.h"

namespace kelvara::level3a {

struct LocalReadVdataResult {
    platform::runtime::Value data_datetag;   // column, field 1
    platform::runtime::Value data_timetag2;  // column, field 2
    platform::runtime::Value depth;          // column, field 3 when the list names a depth
    platform::runtime::Value data;           // one row per record, one column per further field
    std::string field_list;                  // every field name, joined by ","
    std::vector<std::string> units;          // each field's first attribute, "" when it has none
};

// How a Level 2s table's tags are told: "depth" anywhere in its field list, in any case, makes the
// third field its depth.
inline constexpr levelfile::TagSplitOptions kLevel2sTags{
    .depth = levelfile::DepthMark::ListMentionsDepthAnyCase};

// One table of a Level 2s file, read whole (a chained table with all its parts), split into its
// tags and channels.
LocalReadVdataResult localReadVdata(const levelfile::Table& table);

}  // namespace kelvara::level3a
