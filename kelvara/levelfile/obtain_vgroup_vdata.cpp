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

namespace {

// A table read through its head: numbers as doubles, text as it is. The words are not told of a
// failed read: what could be read is returned.
levelfile::Table readTable(hdf4::FileId file, hdf4::VdataId head, bool withRecords) {
    levelfile::ReadOptions options;
    options.records = withRecords;
    options.units = false;
    options.numbersAsDouble = true;
    options.onFailure = levelfile::OnFailure::CarryOn;
    return std::move(*levelfile::readTable(file, head, options));
}

}  // namespace

GroupTables listGroupTables(double file_id, double ref) {
    const std::int32_t maxsize = 3000;
    const hdf4::FileId file = hdf4::idFromNumber<hdf4::FileId>(file_id);
    const hdf4::VgroupId vg = hdf4::vAttach(file, static_cast<hdf4::Ref>(ref), "r").valueOr({});
    const std::vector<hdf4::Ref> members = hdf4::vGetTagRefs(vg, maxsize).valueOr({}).refs;
    GroupTables tables;
    for (const hdf4::Ref member : members) {
        const hdf4::Result<hdf4::VdataId> attached = hdf4::vsAttach(file, member, "r");
        if (attached && hdf4::isChainPart(*attached)) {
            (void)hdf4::vsDetach(*attached);
            continue;
        }
        const hdf4::VdataId head = attached.valueOr({});
        levelfile::Table t = readTable(file, head, false);
        tables.tables.push_back({member, std::move(t.name), t.fieldList()});
        (void)hdf4::vsDetach(head);
    }
    tables.detached = hdf4::vDetach(vg).ok();
    return tables;
}

Value readGroupTable(double file_id, const GroupTable& table) {
    const hdf4::FileId file = hdf4::idFromNumber<hdf4::FileId>(file_id);
    const hdf4::VdataId head = hdf4::vsAttach(file, table.ref, "r").valueOr({});
    levelfile::Table t = readTable(file, head, true);
    (void)hdf4::vsDetach(head);
    return t.columns.empty() ? Value() : Value::cellRow(std::move(t.columns));
}

Value readGroupTableNumbers(double file_id, const GroupTable& table) {
    const hdf4::FileId file = hdf4::idFromNumber<hdf4::FileId>(file_id);
    const hdf4::VdataId head = hdf4::vsAttach(file, table.ref, "r").valueOr({});
    std::optional<Value> numbers = levelfile::readTableMatrix(file, head);
    (void)hdf4::vsDetach(head);
    return numbers ? std::move(*numbers) : readGroupTable(file_id, table);
}

ObtainVgroupVdataResult obtain_vgroup_vdata(double file_id, const Value& refV, bool withRecords) {
    ObtainVgroupVdataResult r;
    r.DatC = Value::cellRow({Value()});
    r.SensorC = Value::cellRow({Value()});
    r.ExtC = Value::cellRow({Value()});
    for (std::size_t i = 0; i < refV.numel(); ++i) {
        GroupTables group = listGroupTables(file_id, refV.number(i));
        const std::vector<GroupTable>& tables = r.tables.emplace_back(std::move(group.tables));
        r.status = group.detached ? 0 : -1;
        if (tables.empty()) continue;
        std::vector<Value> dat, sensors, ext;
        for (const GroupTable& t : tables) {
            sensors.emplace_back(t.name);
            ext.emplace_back(t.fields);
            dat.push_back(withRecords ? readGroupTable(file_id, t) : Value());
        }
        r.DatC.setCell(i, Value::cellRow(std::move(dat)));
        r.SensorC.setCell(i, Value::cellRow(std::move(sensors)));
        r.ExtC.setCell(i, Value::cellRow(std::move(ext)));
    }
    return r;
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
