#pragma once

#include <string>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// One table of a vgroup as obtain_vgroup_vdata names it: its head's reference, its name and its
// comma-separated field list.
struct GroupTable {
    hdf4::Ref ref{};
    std::string name;
    std::string fields;
};
struct GroupTables {
    std::vector<GroupTable> tables;
    bool detached = false;  // the vgroup was attached and detached again
};
struct ObtainVgroupVdataResult {
    platform::runtime::Value DatC;                // {group}{table}: cell with one array per field
    platform::runtime::Value SensorC;             // {group}{table}: the table's name
    platform::runtime::Value ExtC;                // {group}{table}: the field list, comma-separated
    double status = 0;                            // the last group's detach, 0 for no group
    std::vector<std::vector<GroupTable>> tables;  // per group: its tables as listed

    // The result before any group: one empty element in each cell.
    static ObtainVgroupVdataResult none();
    // Adds the next group: its listed tables and, per table, its records (the empty matrix when
    // they were not read).
    void add(GroupTables group, std::vector<platform::runtime::Value> records);
};

// Reads every table of the vgroups refV with all their records. Fields of a numeric type other
// than double come back as double; text fields stay char. Chained tables read as one table.
// Without records, every table's data is the empty matrix (readGroupTable reads it later).
// The word's caller is not told of a failed read: a group that cannot be read has no tables, a
// table what could be read of it.
ObtainVgroupVdataResult obtain_vgroup_vdata(hdf4::FileId file, const platform::runtime::Value& refV,
                                            bool withRecords = true);
// The same for the file as the by-name word takes it.
ObtainVgroupVdataResult obtain_vgroup_vdata(double file_id, const platform::runtime::Value& refV,
                                            bool withRecords = true);

// The tables of vgroup `ref` without their records, for a reader that takes one table at a time.
GroupTables listGroupTables(hdf4::FileId file, hdf4::Ref ref);
// The records of one listed table, as obtain_vgroup_vdata holds them: one array per field, or
// the empty matrix when nothing could be read.
platform::runtime::Value readGroupTable(hdf4::FileId file, const GroupTable& table);
// The same as one records-by-fields double matrix, one column per field, when every field holds
// one number per record (no copy of the records to make one); otherwise as readGroupTable.
platform::runtime::Value readGroupTableNumbers(hdf4::FileId file, const GroupTable& table);
// The records of a table read with groupTableRead, as readGroupTable gives them.
platform::runtime::Value groupTableRecords(std::vector<platform::runtime::Value> columns);
// What obtain_vgroup_vdata asks of a table read: numbers as doubles, no units, carrying on.
levelfile::ReadOptions groupTableRead(bool withRecords);

}  // namespace kelvara
