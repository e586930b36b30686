#include "obtain_vdata_attributes.h"

#include <optional>
#include <vector>

#include "kelvara/levelfile/look_fc.h"
#include "kelvara/levelfile/vdata_chain.h"
#include "kelvara/stdfuncs/hdf_gateway.h"

namespace kelvara {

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
    const double max_size = 2000;
    const Value vgroup_id = hdfv(1, {"attach", file_id, ref, "r"})[0];
    const Results tr = hdfv(3, {"gettagrefs", vgroup_id, max_size});
    const double count = tr[2].scalarValue();
    std::vector<double> refs;
    if (count > 0) {
        const auto m = std::min(static_cast<std::size_t>(count), tr[1].numel());
        for (std::size_t i = 0; i < m; ++i) {
            const double member = tr[1].number(i);
            if (hdfv(1, {"isvs", vgroup_id, member})[0].scalarValue() == -1) continue;
            // Continuation parts of a chained table are read with their head.
            if (isChainPartRef(file_id, member)) continue;
            refs.push_back(member);
        }
    }
    std::vector<Value> fieldNames;
    std::vector<std::optional<Value>> attrNames, attrVals;
    for (double member : refs) {
        const double vdata_id = hdfvs(1, {"attach", file_id, member, "r"})[0].scalarValue();
        std::optional<Value> tableNames, tableVals;
        std::string field_nameM;
        {
            ChainedTable table(file_id, vdata_id);
            // (vdata, field name) of every field of the table, in field order.
            std::vector<std::pair<double, Value>> fields;
            for (double id : table.ids()) {
                const auto [list, n] = ChainedTable::fieldsOf(id);
                if (id != table.ids().front()) field_nameM += ',';
                field_nameM += list;
                const Value cc = look_fc(Value(list), {Value(",")}).out_cell;
                for (double j = 0; j < n; ++j)
                    fields.emplace_back(id, cc.cellAt(static_cast<std::size_t>(j)));
            }
            std::vector<std::optional<Value>> perFieldNames(fields.size()),
                perFieldVals(fields.size());
            for (std::size_t j = 0; j < fields.size(); ++j) {
                const double id = fields[j].first;
                const Results fx = hdfvs(2, {"findex", id, fields[j].second});
                double status = fx[1].scalarValue();
                std::vector<Value> names, vals;
                for (double attr_index = 0; status == 0; ++attr_index) {
                    const Results info = hdfvs(5, {"attrinfo", id, fx[0], attr_index});
                    status = info[4].scalarValue();
                    const Results val = hdfvs(2, {"getattr", id, fx[0], attr_index});
                    names.push_back(info[0]);
                    vals.push_back(val[0]);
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
        hdfvs(1, {"detach", vdata_id});
        attrNames.push_back(tableNames);
        attrVals.push_back(tableVals);
        fieldNames.emplace_back(field_nameM);
    }
    if (!fieldNames.empty()) r.FieldNamesC = Value::cellRow(std::move(fieldNames));
    r.AttrNamesC = cellOf(attrNames);
    r.AttrValsC = cellOf(attrVals);
    r.status = hdfv(1, {"detach", vgroup_id})[0].scalarValue();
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
