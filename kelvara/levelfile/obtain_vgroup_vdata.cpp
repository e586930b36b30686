/*
 * Lists the tables of one or more vgroups and, if asked, reads their records, giving cells indexed
 * first by group and then by table. Each group is walked once for its tables' references, names
 * and field lists and then detached; the records are read afterwards by table reference. The
 * results are gathered group by group, in the order of the references given.
 */
#include "obtain_vgroup_vdata.h"

#include <optional>
#include <string>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

// Listing and record reading share these options and differ just in whether records are loaded.
levelfile::ReadOptions groupTableRead(bool withRecords) {
    levelfile::ReadOptions options;
    options.records = withRecords;
    options.units = false;
    options.numbersAsDouble = true;
    options.onFailure = levelfile::OnFailure::CarryOn;
    return options;
}

// A table without columns gives the empty matrix, not a cell row of no elements.
Value groupTableRecords(std::vector<Value> columns) {
    return columns.empty() ? Value() : Value::cellRow(std::move(columns));
}

GroupTables listGroupTables(hdf4::FileId file, hdf4::Ref ref) {
    GroupTables tables;
    const hdf4::Result<hdf4::VgroupId> vg = hdf4::vAttach(file, ref, "r");
    if (!vg) return tables;
    (void)levelfile::forEachTable(
        file, *vg, levelfile::OnFailure::CarryOn, [&](hdf4::Ref head, hdf4::VdataId id) {
            const hdf4::Result<levelfile::Table> t =
                levelfile::readTable(file, id, groupTableRead(false));
            // A table that cannot be read keeps its place with an empty name and field list, so
            // positions still match the group's order and its reference stays usable.
            tables.tables.push_back({head, t ? t->name : std::string(), t ? t->fieldList() : ""});
            return hdf4::Status();
        });
    tables.detached = hdf4::vDetach(*vg).ok();
    return tables;
}

Value readGroupTable(hdf4::FileId file, const GroupTable& table) {
    hdf4::Result<levelfile::Table> t = levelfile::readTable(file, table.ref, groupTableRead(true));
    return t ? groupTableRecords(std::move(t->columns)) : Value();
}

Value readGroupTableNumbers(hdf4::FileId file, const GroupTable& table) {
    std::optional<Value> numbers = levelfile::readTableMatrix(file, table.ref);
    // When the table gives no single matrix, the result is instead the cell row of columns that
    // readGroupTable makes.
    return numbers ? std::move(*numbers) : readGroupTable(file, table);
}

// Each list starts as a cell holding one empty matrix, which is what remains when there are no
// groups or the first has no tables.
ObtainVgroupVdataResult ObtainVgroupVdataResult::none() {
    ObtainVgroupVdataResult r;
    r.DatC = Value::cellRow({Value()});
    r.SensorC = Value::cellRow({Value()});
    r.ExtC = Value::cellRow({Value()});
    return r;
}

void ObtainVgroupVdataResult::add(GroupTables group, std::vector<Value> records) {
    // The group's position is taken before it is appended. A group without tables still takes up a
    // position: if the second of three is empty, the others set elements 0 and 2.
    const std::size_t i = tables.size();
    const std::vector<GroupTable>& listed = tables.emplace_back(std::move(group.tables));
    // Each group overwrites the status, so the last one added decides it.
    status = group.detached ? 0 : -1;
    if (listed.empty()) return;
    std::vector<Value> sensors, ext;
    for (const GroupTable& t : listed) {
        sensors.emplace_back(t.name);
        ext.emplace_back(t.fields);
    }
    // Makes one element per table: with no records read, each becomes an empty matrix.
    records.resize(listed.size());
    DatC.setCell(i, Value::cellRow(std::move(records)));
    SensorC.setCell(i, Value::cellRow(std::move(sensors)));
    ExtC.setCell(i, Value::cellRow(std::move(ext)));
}

ObtainVgroupVdataResult obtain_vgroup_vdata(hdf4::FileId file, const Value& refV,
                                            bool withRecords) {
    ObtainVgroupVdataResult r = ObtainVgroupVdataResult::none();
    for (std::size_t i = 0; i < refV.numel(); ++i) {
        GroupTables group = listGroupTables(file, static_cast<hdf4::Ref>(refV.number(i)));
        std::vector<Value> records;
        if (withRecords)
            for (const GroupTable& t : group.tables) records.push_back(readGroupTable(file, t));
        // The records must be gathered before this call, which moves the group's table list away.
        r.add(std::move(group), std::move(records));
    }
    return r;
}

ObtainVgroupVdataResult obtain_vgroup_vdata(double file_id, const Value& refV, bool withRecords) {
    return obtain_vgroup_vdata(hdf4::idFromNumber<hdf4::FileId>(file_id), refV, withRecords);
}

namespace {
void registerObtainVgroupVdata() {
    platform::runtime::registerEntryPoint({
        "obtain_vgroup_vdata",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            ObtainVgroupVdataResult r = obtain_vgroup_vdata(args[0].scalarValue(), args[1]);
            return {r.DatC, r.SensorC, r.ExtC, Value(r.status)};
        },
        2,
        4,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void obtain_vgroup_vdata() {
    registerObtainVgroupVdata();
}
}  // namespace entries

}  // namespace kelvara
