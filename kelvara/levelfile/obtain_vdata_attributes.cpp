#include "obtain_vdata_attributes.h"

#include <optional>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

// Lists that grow by assignment: unassigned positions before an assigned one hold the empty
// matrix; nothing assigned leaves the empty matrix.
Value cellOf(const std::vector<std::optional<Value>>& items) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]) last = i + 1;
    if (last == 0) return Value();
    std::vector<Value> out(last);
    for (std::size_t i = 0; i < last; ++i)
        if (items[i]) out[i] = *items[i];
    return Value::cellRow(std::move(out));
}

}  // namespace

void VdataAttributeLists::ask(levelfile::ReadOptions& options) {
    options.fieldAttributes = true;
    options.fieldLookup = levelfile::FieldLookup::ByName;
    options.onFailure = levelfile::OnFailure::CarryOn;
}

void VdataAttributeLists::add(const levelfile::Table& table) {
    std::vector<std::optional<Value>> perFieldNames(table.fields.size()),
        perFieldVals(table.fields.size());
    for (std::size_t j = 0; j < table.fieldAttributes.size(); ++j) {
        if (!table.fieldAttributes[j]) continue;
        std::vector<Value> names, vals;
        for (const levelfile::FieldAttribute& a : *table.fieldAttributes[j]) {
            names.emplace_back(a.name);
            vals.push_back(a.value.value_or(Value()));
        }
        // Each list ends with the empty answer of the query past the last attribute.
        names.emplace_back(std::string());
        vals.emplace_back();
        perFieldNames[j] = Value::cellRow(std::move(names));
        perFieldVals[j] = Value::cellRow(std::move(vals));
    }
    const Value n = cellOf(perFieldNames);
    attrNames_.push_back(n.isCell() ? std::optional<Value>(n) : std::nullopt);
    attrVals_.push_back(n.isCell() ? std::optional<Value>(cellOf(perFieldVals)) : std::nullopt);
    fieldNames_.emplace_back(table.fieldList());
}

ObtainVdataAttributesResult VdataAttributeLists::result(double status) const {
    ObtainVdataAttributesResult r;
    if (!fieldNames_.empty()) r.FieldNamesC = Value::cellRow(fieldNames_);
    r.AttrNamesC = cellOf(attrNames_);
    r.AttrValsC = cellOf(attrVals_);
    r.status = status;
    return r;
}

ObtainVdataAttributesResult obtain_vdata_attributes(hdf4::FileId file, hdf4::Ref ref) {
    const hdf4::Result<hdf4::VgroupId> vg = hdf4::vAttach(file, ref, "r");
    if (!vg) return VdataAttributeLists().result(-1);
    // The word's caller is not told of a failed read: a group or table that cannot be read has
    // no tables or fields, a field that cannot be found no attributes.
    levelfile::ReadOptions options;
    options.records = false;
    options.units = false;
    VdataAttributeLists lists;
    VdataAttributeLists::ask(options);
    (void)levelfile::forEachTable(
        file, *vg, levelfile::OnFailure::CarryOn, [&](hdf4::Ref, hdf4::VdataId head) {
            hdf4::Result<levelfile::Table> read = levelfile::readTable(file, head, options);
            lists.add(read ? std::move(*read) : levelfile::Table{});
            return hdf4::Status();
        });
    return lists.result(hdf4::vDetach(*vg).ok() ? 0 : -1);
}

ObtainVdataAttributesResult obtain_vdata_attributes(double file_id, double ref) {
    return obtain_vdata_attributes(hdf4::idFromNumber<hdf4::FileId>(file_id),
                                   static_cast<hdf4::Ref>(ref));
}

namespace {
void registerObtainVdataAttributes() {
    platform::runtime::registerEntryPoint({
        "obtain_vdata_attributes",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            ObtainVdataAttributesResult r =
                obtain_vdata_attributes(args[0].scalarValue(), args[1].scalarValue());
            return {r.FieldNamesC, r.AttrNamesC, r.AttrValsC, Value(r.status)};
        },
        2,
        4,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void obtain_vdata_attributes() {
    registerObtainVdataAttributes();
}
}  // namespace entries

}  // namespace kelvara
