#include "writevdatatable.h"

#include <string>
#include <vector>

#include "kelvara/levelfile/opennewvgroup.h"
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
    if (k >= list.numel()) platform::runtime::indexOutOfRange();
    return Value(list.number(k));
}

// Detaches the new vdata when the writer leaves by an error.
struct Detach {
    double id;
    ~Detach() {
        if (id < 0) return;
        try {
            hdfvs(1, {"detach", id});
        } catch (...) {
        }
    }
};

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

    // Everything is checked; now the table (the gateway chains one of more than 255 fields).
    const double idVdata = hdfvs(1, {"attach", idHdf, -1.0, "w"})[0].scalarValue();
    if (idVdata == -1) {
        platform::runtime::printLine("WriteVdataTable: Error opening new Vdata table");
        return -1;
    }
    Detach detach{idVdata};
    bool failed = false;
    auto check = [&failed](const Results& r) {
        if (r[0].scalarValue() < 0) failed = true;
    };
    std::string fieldNames;
    for (std::size_t k = 0; k < nfields; ++k) {
        check(hdfvs(1, {"fdefine", idVdata, Value(fieldList[k]), types[k], orders[k]}));
        if (k) fieldNames += ',';
        fieldNames += fieldList[k];
    }
    check(hdfvs(1, {"setfields", idVdata, Value(fieldNames)}));
    check(hdfvs(1, {"setname", idVdata, Value(name)}));
    // Attribute k belongs to field k; beyond the last field it goes to an index no field has.
    if (attrNames && attrValues)
        for (std::size_t k = 0; k < attrNames->numel(); ++k)
            check(hdfvs(1, {"setattr", idVdata, static_cast<double>(k), attrNames->cellAt(k),
                            attrValues->cellAt(k)}));
    if (tableNames && tableValues)
        for (std::size_t k = 0; k < tableNames->numel(); ++k)
            check(hdfvs(1,
                        {"setattr", idVdata, -1.0, tableNames->cellAt(k), tableValues->cellAt(k)}));
    check(hdfvs(1, {"setinterlace", idVdata, "no"}));
    check(hdfvs(1, {"write", idVdata, Value::cellRow(columns)}));
    const Value* idVgroup = descriptorField(Vdata, "idVgroup");
    if (idVgroup && !idVgroup->isEmpty()) check(hdfv(1, {"insert", *idVgroup, idVdata}));
    detach.id = -1;
    check(hdfvs(1, {"detach", idVdata}));
    return failed ? -1 : 0;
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
