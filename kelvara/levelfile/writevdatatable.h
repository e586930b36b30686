#pragma once

#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The largest number of fields of one table.
inline constexpr std::size_t HDF4_MAX_FIELDS = 512;

// Writes one complete table from a Vdata descriptor (idHdf, idVgroup, name, fields, fieldTypes,
// fieldOrders, data, attributeNames/attributeValues per field, tableAttributeNames/
// tableAttributeValues) and inserts it into idVgroup when given. Tables of more than 255 fields
// are written as a chain of vdatas (see the HDF4 gateway). Returns 0, or -1 when any library call
// failed (the attach failure is also printed). Missing or short descriptor fields raise an error
// before anything is created.
double writevdatatable(const platform::runtime::Value& Vdata);

// The word's write for the typed callers: the table into `group` (which carries on past a failed
// call), or outside any vgroup of `file` without one; the word's line when no table could be
// made. False when any call failed.
bool writeTableCarryingOn(hdf4::FileId file, const levelfile::TableGroupWriter* group,
                          const levelfile::TableSpec& table,
                          const std::vector<platform::runtime::Value>& columns);

}  // namespace kelvara
