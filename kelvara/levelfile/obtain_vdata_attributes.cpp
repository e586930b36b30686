#include "obtain_vdata_attributes.h"

#include <optional>
#include <vector>

#include "kelvara/levelfile/look_fc.h"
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

ObtainVdataAttributesResult obtain_vdata_attributes(double file_id, double ref) {
    ObtainVdataAttributesResult r;
    const std::int32_t max_size = 2000;
    const hdf4::FileId file = hdf4::idFromNumber<hdf4::FileId>(file_id);
    const hdf4::VgroupId vg = hdf4::vAttach(file, static_cast<hdf4::Ref>(ref), "r").valueOr({});
    std::vector<hdf4::Ref> refs;
    if (const hdf4::Result<hdf4::TagRefs> tr = hdf4::vGetTagRefs(vg, max_size); tr) {
        for (const hdf4::Ref member : tr->refs) {
            if (!hdf4::vIsVs(vg, member)) continue;
            // Continuation parts of a chained table are read with their head.
            if (hdf4::isChainPartRef(file, member)) continue;
            refs.push_back(member);
        }
    }
    std::vector<Value> fieldNames;
    std::vector<std::optional<Value>> attrNames, attrVals;
    for (const hdf4::Ref member : refs) {
        const hdf4::VdataId head = hdf4::vsAttach(file, member, "r").valueOr({});
        std::optional<Value> tableNames, tableVals;
        std::string field_nameM;
        {
            const hdf4::ChainedTable table(file, head);
            // (vdata, field name) of every field of the table, in field order.
            std::vector<std::pair<hdf4::VdataId, std::string>> fields;
            for (const hdf4::VdataId id : table.ids()) {
                const std::vector<std::string> list = hdf4::vsGetFields(id).valueOr({});
                for (const std::string& name : list) {
                    if (!field_nameM.empty() || !fields.empty()) field_nameM += ',';
                    field_nameM += name;
                    fields.emplace_back(id, name);
                }
            }
            std::vector<std::optional<Value>> perFieldNames(fields.size()),
                perFieldVals(fields.size());
            for (std::size_t j = 0; j < fields.size(); ++j) {
                const hdf4::VdataId id = fields[j].first;
                const hdf4::Result<std::int32_t> index = hdf4::vsFIndex(id, fields[j].second);
                bool more = index.ok();
                std::vector<Value> names, vals;
                // Until the library has no attribute of that index: the failed query gives an
                // empty name and value too.
                for (std::int32_t attr_index = 0; more; ++attr_index) {
                    const hdf4::Result<hdf4::AttributeInfo> info =
                        hdf4::vsAttrInfo(id, *index, attr_index);
                    more = info.ok();
                    names.emplace_back(info ? info->name : std::string());
                    vals.push_back(hdf4::vsGetAttr(id, *index, attr_index).valueOr(Value()));
                }
                if (!names.empty()) {
                    perFieldNames[j] = Value::cellRow(std::move(names));
                    perFieldVals[j] = Value::cellRow(std::move(vals));
                }
            }
            const Value n = cellOf(perFieldNames);
            if (n.isCell()) {
                tableNames = n;
                tableVals = cellOf(perFieldVals);
            }
        }
        (void)hdf4::vsDetach(head);
        attrNames.push_back(tableNames);
        attrVals.push_back(tableVals);
        fieldNames.emplace_back(field_nameM);
    }
    if (!fieldNames.empty()) r.FieldNamesC = Value::cellRow(std::move(fieldNames));
    r.AttrNamesC = cellOf(attrNames);
    r.AttrValsC = cellOf(attrVals);
    r.status = hdf4::vDetach(vg).ok() ? 0 : -1;
    return r;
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
