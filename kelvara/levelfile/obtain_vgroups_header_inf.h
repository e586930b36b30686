#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct ObtainVgroupsHeaderInfResult {
    platform::runtime::Value TagC;     // attribute names, in stored order
    platform::runtime::Value TagDatC;  // their values as texts
    double status = 0;                 // -1 without header group or attribute tables
};

// The file's global attributes, read from the first vgroup of class "CDF0.0" as names and text
// values (numbers through num2str, a text column turned into a row).
ObtainVgroupsHeaderInfResult obtain_vgroups_header_inf(hdf4::FileId file);
// The same for the file as the by-name word takes it.
ObtainVgroupsHeaderInfResult obtain_vgroups_header_inf(double file_id);

}  // namespace kelvara
