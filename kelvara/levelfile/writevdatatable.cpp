#include "writevdatatable.h"

#include <optional>
#include <string>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/opennewvgroup.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

// The names of a comma-separated list as strtok takes them apart: leading commas skipped, a
// trailing comma giving one more, empty name; at most HDF4_MAX_FIELDS names.
std::vector<std::string> splitFieldList(std::string remainder) {
    std::vector<std::string> fieldList;
    while (!remainder.empty()) {
        const std::size_t start = remainder.find_first_not_of(',');
        if (start == std::string::npos) {
            fieldList.emplace_back();
            remainder.clear();
        } else {
            const std::size_t end = remainder.find(',', start);
            fieldList.push_back(
                remainder.substr(start, end == std::string::npos ? end : end - start));
            remainder = end == std::string::npos ? std::string() : remainder.substr(end);
        }
        if (fieldList.size() == HDF4_MAX_FIELDS) break;
    }
    return fieldList;
}

// The word's report of a write: the line when no table could be made; whether all went well.
bool reportWrite(const hdf4::Status& written, bool created) {
    if (!created) platform::runtime::printLine("WriteVdataTable: Error opening new Vdata table");
    return written.ok();
}

Value elementAt(const Value& list, std::size_t k) {
    if (list.isCell()) return list.cellAt(k);
    if (k >= list.numel()) platform::runtime::indexOutOfRange();
    return Value(list.number(k));
}

}  // namespace

double writevdatatable(const Value& Vdata) {
    const Value idHdf = Vdata.field("idHdf");
    const std::string name = Vdata.field("name").text();
    const std::vector<std::string> fieldList = splitFieldList(Vdata.field("fields").text());
    if (fieldList.empty()) platform::runtime::undefinedError("fieldList");
    const Value data = Vdata.field("data");
    const std::size_t nfields = fieldList.size();

    const Value* typesIn = descriptorField(Vdata, "fieldTypes");
    const Value* ordersIn = descriptorField(Vdata, "fieldOrders");
    std::vector<Value> types(nfields, Value("double")), orders(nfields, Value(1.0)),
        columns(nfields);
    for (std::size_t k = 0; k < nfields; ++k) {
        if (typesIn && !typesIn->isEmpty()) {
            if (!typesIn->isCell()) platform::runtime::notACell();
            types[k] = typesIn->cellAt(k);
        }
        if (ordersIn && !ordersIn->isEmpty()) orders[k] = elementAt(*ordersIn, k);
        columns[k] = data.cellAt(k);
    }
    const Value* attrNames = descriptorField(Vdata, "attributeNames");
    const Value* attrValues = descriptorField(Vdata, "attributeValues");
    const Value* tableNames = descriptorField(Vdata, "tableAttributeNames");
    const Value* tableValues = descriptorField(Vdata, "tableAttributeValues");
    if (attrNames && attrValues)
        for (std::size_t k = 0; k < attrNames->numel(); ++k) (void)attrValues->cellAt(k);
    if (tableNames && tableValues)
        for (std::size_t k = 0; k < tableNames->numel(); ++k) (void)tableValues->cellAt(k);

    // Everything is checked; now the table (the layer chains one of more than 255 fields). The
    // word carries on past a failed call and only reports at the end that one failed.
    levelfile::TableSpec table;
    table.name = name;
    for (std::size_t k = 0; k < nfields; ++k) {
        const auto type = hdf4::numberTypeFromName(types[k].text());
        const bool known = type && orders[k].isNumberLike() && !orders[k].isEmpty();
        table.fields.push_back({fieldList[k],
                                known ? *type : levelfile::kUnknownType,
                                known ? static_cast<std::int32_t>(orders[k].numbers()[0]) : 1,
                                {}});
    }
    // Attribute k belongs to field k; beyond the last field it goes to an index no field has.
    if (attrNames && attrValues)
        for (std::size_t k = 0; k < attrNames->numel(); ++k)
            table.attributes.push_back(
                {static_cast<std::int32_t>(k), attrNames->cellAt(k).text(), attrValues->cellAt(k)});
    if (tableNames && tableValues)
        for (std::size_t k = 0; k < tableNames->numel(); ++k)
            table.attributes.push_back(
                {hdf4::kTableAttribute, tableNames->cellAt(k).text(), tableValues->cellAt(k)});
    const hdf4::FileId file = hdf4::idFromNumber<hdf4::FileId>(idHdf.scalarValue());
    const Value* idVgroup = descriptorField(Vdata, "idVgroup");
    std::optional<hdf4::Vgroup> group;
    if (idVgroup && !idVgroup->isEmpty())
        group.emplace(hdf4::idFromNumber<hdf4::VgroupId>(idVgroup->scalarValue()));
    bool created = false;
    const hdf4::Status written = levelfile::writeTable(
        file, group ? &*group : nullptr, table, columns, levelfile::OnFailure::CarryOn, &created);
    if (group) (void)group->release();  // the caller's vgroup stays attached
    return reportWrite(written, created) ? 0 : -1;
}

bool writeTableCarryingOn(hdf4::FileId file, const levelfile::TableGroupWriter* group,
                          const levelfile::TableSpec& table, const std::vector<Value>& columns) {
    bool created = false;
    const hdf4::Status written =
        group ? group->write(table, columns, &created)
              : levelfile::writeTable(file, nullptr, table, columns, levelfile::OnFailure::CarryOn,
                                      &created);
    return reportWrite(written, created);
}

namespace {
void registerWritevdatatable() {
    platform::runtime::registerEntryPoint({
        "writevdatatable",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            return {Value(writevdatatable(args[0]))};
        },
        1,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void writevdatatable() {
    registerWritevdatatable();
}
}  // namespace entries

}  // namespace kelvara
