#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct ObtainVgroupVdataResult {
    platform::runtime::Value DatC;     // {group}{table}: cell with one array per field
    platform::runtime::Value SensorC;  // {group}{table}: the table's name
    platform::runtime::Value ExtC;     // {group}{table}: the field list, comma-separated
    double status = 0;                 // the last group's detach, 0 for no group
};

// Reads every table of the vgroups refV with all their records. Fields of a numeric type other
// than double come back as double; text fields stay char. Chained tables read as one table.
ObtainVgroupVdataResult obtain_vgroup_vdata(double file_id, const platform::runtime::Value& refV);

}  // namespace kelvara
