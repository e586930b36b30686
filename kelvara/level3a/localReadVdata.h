#pragma once

#include <string>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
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

// Reads one vdata of a Level 2s file whole (a chained table with all its parts). A failed library
// call raises the message that names the file and the routine.
LocalReadVdataResult localReadVdata(hdf4::FileId file, hdf4::VdataId vs);

}  // namespace kelvara::level3a
