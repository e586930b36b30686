#pragma once

#include <optional>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct ObtainVdataAttributesResult {
    platform::runtime::Value FieldNamesC;  // per table: its field list as one comma-separated text
    platform::runtime::Value AttrNamesC;   // {table}{field}{k}: name of attribute k-1
    platform::runtime::Value AttrValsC;    // {table}{field}{k}: its value
    double status = 0;                     // of the vgroup's detach
};

// obtain_vdata_attributes's lists gathered table by table, for a reader that reads the tables
// of a group itself.
class VdataAttributeLists {
  public:
    // Asks a table read for what the lists hold: every field's attributes, found by name as the
    // library finds a field, carrying on.
    static void ask(levelfile::ReadOptions& options);
    // The next table of the group, as read with what `ask` asks for.
    void add(const levelfile::Table& table);
    // The lists, with the status of the group's detach.
    ObtainVdataAttributesResult result(double status) const;

  private:
    std::vector<platform::runtime::Value> fieldNames_;
    std::vector<std::optional<platform::runtime::Value>> attrNames_, attrVals_;
};

// The field lists of the tables of the vgroup `ref` and every field's attributes. Each field's
// lists end with the (empty) answer of the first failing attribute query. Chained tables read
// as one table.
ObtainVdataAttributesResult obtain_vdata_attributes(hdf4::FileId file, hdf4::Ref ref);
// The same for the file and reference as the by-name word takes them.
ObtainVdataAttributesResult obtain_vdata_attributes(double file_id, double ref);

}  // namespace kelvara
