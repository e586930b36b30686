#include "writevdatatable.h"

#include <string>
#include <vector>

#include "kelvara/levelfile/opennewvgroup.h"
#include "kelvara/levelfile/vdata_chain.h"
#include "kelvara/stdfuncs/hdf_gateway.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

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

Value elementAt(const Value& list, std::size_t k) {
    if (list.isCell()) return list.cellAt(k);
    if (k >= list.numel())
        platform::runtime::error("Zorvat:badsubscript", "Index exceeds matrix dimensions.");
    return Value(list.number(k));
}

// Detaches the vdatas of one table whatever happens.
struct Parts {
    std::vector<double> ids;
    ~Parts() {
        for (double id : ids) {
            try {
                hdfvs(1, {"detach", id});
            } catch (...) {
            }
        }
    }
};

}  // namespace

double writevdatatable(const Value& Vdata) {
    const Value idHdf = Vdata.field("idHdf");
    const std::string name = Vdata.field("name").text();
    const std::vector<std::string> fieldList = splitFieldList(Vdata.field("fields").text());
    if (fieldList.empty())
        platform::runtime::error("Zorvat:UndefinedFunction",
                                 "Undefined function or variable 'fieldList'.");
    const Value data = Vdata.field("data");
    const std::size_t nfields = fieldList.size();

    const Value* typesIn = descriptorField(Vdata, "fieldTypes");
    const Value* ordersIn = descriptorField(Vdata, "fieldOrders");
    std::vector<Value> types(nfields, Value("double")), orders(nfields, Value(1.0)),
        columns(nfields);
    for (std::size_t k = 0; k < nfields; ++k) {
        if (typesIn && !typesIn->isEmpty()) {
            if (!typesIn->isCell())
                platform::runtime::error("Zorvat:cellRefFromNonCell",
                                         "Cell contents reference from a non-cell array object.");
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

    // Everything is checked; now the vdatas, one per 255 fields.
    const std::size_t nparts = (nfields + kChainFields - 1) / kChainFields;
    Parts parts;
    for (std::size_t p = 0; p < nparts; ++p) {
        const double id = hdfvs(1, {"attach", idHdf, -1.0, "w"})[0].scalarValue();
        if (id == -1) {
            platform::runtime::printLine("WriteVdataTable: Error opening new Vdata table");
            return -1;
        }
        parts.ids.push_back(id);
    }
    bool failed = false;
    auto check = [&failed](const Results& r) {
        if (r[0].scalarValue() < 0) failed = true;
    };
    for (std::size_t p = 0; p < nparts; ++p) {
        const double id = parts.ids[p];
        const std::size_t first = p * kChainFields, last = std::min(nfields, first + kChainFields);
        std::string fieldNames;
        for (std::size_t k = first; k < last; ++k) {
            check(hdfvs(1, {"fdefine", id, Value(fieldList[k]), types[k], orders[k]}));
            if (k > first) fieldNames += ',';
            fieldNames += fieldList[k];
        }
        check(hdfvs(1, {"setfields", id, Value(fieldNames)}));
        check(hdfvs(1, {"setname", id,
                        Value(p == 0 ? name : chainPartName(name, static_cast<int>(p + 1)))}));
        if (p > 0) check(hdfvs(1, {"setclass", id, kChainPartClass}));
    }
    if (attrNames && attrValues) {
        for (std::size_t k = 0; k < attrNames->numel(); ++k) {
            // Attribute k belongs to field k; beyond the last field it goes to an index no field
            // has.
            const std::size_t p = k < nfields ? k / kChainFields : 0;
            const double index = static_cast<double>(k < nfields ? k % kChainFields : k);
            check(hdfvs(
                1, {"setattr", parts.ids[p], index, attrNames->cellAt(k), attrValues->cellAt(k)}));
        }
    }
    if (tableNames && tableValues)
        for (std::size_t k = 0; k < tableNames->numel(); ++k)
            check(hdfvs(
                1, {"setattr", parts.ids[0], -1.0, tableNames->cellAt(k), tableValues->cellAt(k)}));
    if (nparts > 1) {
        std::vector<double> refs;
        for (std::size_t p = 1; p < nparts; ++p)
            refs.push_back(hdfvs(1, {"queryref", parts.ids[p]})[0].scalarValue());
        check(hdfvs(1, {"setattr", parts.ids[0], -1.0, kChainPartsAttribute, Value::row(refs)}));
    }
    for (std::size_t p = 0; p < nparts; ++p) {
        const double id = parts.ids[p];
        check(hdfvs(1, {"setinterlace", id, "no"}));
        const std::size_t first = p * kChainFields, last = std::min(nfields, first + kChainFields);
        check(hdfvs(1, {"write", id,
                        Value::cellRow(std::vector<Value>(
                            columns.begin() + static_cast<std::ptrdiff_t>(first),
                            columns.begin() + static_cast<std::ptrdiff_t>(last)))}));
    }
    const Value* idVgroup = descriptorField(Vdata, "idVgroup");
    if (idVgroup && !idVgroup->isEmpty())
        for (double id : parts.ids) check(hdfv(1, {"insert", *idVgroup, id}));
    std::vector<double> ids;
    ids.swap(parts.ids);
    for (double id : ids) check(hdfvs(1, {"detach", id}));
    return failed ? -1 : 0;
}

namespace {
const platform::runtime::EntryRegistrar registerWritevdatatable({
    "writevdatatable",
    [](int, const Args& args) -> Results {
        platform::runtime::checkArgumentCount(args.size(), 1, 1);
        return {Value(writevdatatable(args[0]))};
    },
    1,
    1,
});
}  // namespace

}  // namespace kelvara
