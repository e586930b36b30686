#include "obtain_vgroups_header_inf.h"

#include <vector>

#include "kelvara/stdfuncs/hdf_gateway.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

ObtainVgroupsHeaderInfResult obtain_vgroups_header_inf(double file_id) {
    ObtainVgroupsHeaderInfResult r;
    const double max_size = 3000;
    const Value vgroup_ref = hdfv(1, {"findclass", file_id, "CDF0.0"})[0];
    const Value vgroup_id = hdfv(1, {"attach", file_id, vgroup_ref, "r"})[0];
    if (vgroup_id.scalarValue() < 0) {
        platform::runtime::printLine("No SDS Global Attributes are found");
        r.status = -1;
        return r;
    }
    const Results tr = hdfv(3, {"gettagrefs", vgroup_id, max_size});
    const double count2 = tr[2].scalarValue();
    std::vector<double> refs;
    if (count2 > 0) {
        const auto m = std::min(static_cast<std::size_t>(count2), tr[1].numel());
        for (std::size_t i = 0; i < m; ++i) {
            const double answer = hdfv(1, {"isvs", vgroup_id, tr[1].number(i)})[0].scalarValue();
            r.status = answer;
            if (answer != -1) refs.push_back(tr[1].number(i));
        }
    }
    r.status = hdfv(2, {"getname", vgroup_id})[1].scalarValue();
    if (refs.empty()) {
        hdfv(1, {"detach", vgroup_id});
        r.status = -1;
        return r;
    }
    std::vector<Value> tags(refs.size()), values(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const Value vdata_id = hdfvs(1, {"attach", file_id, refs[i], "r"})[0];
        const Results inq = hdfvs(6, {"inquire", vdata_id});
        r.status = inq[5].scalarValue();
        r.status = hdfvs(1, {"setfields", vdata_id, inq[2]})[0].scalarValue();
        const Results rd = hdfvs(2, {"read", vdata_id, inq[0]});
        const Value& data = rd[0];
        if (data.isCell() && !data.isEmpty()) {
            const Value& first = data.cellAt(0);
            tags[i] = inq[4];
            if (first.isNumeric()) {
                values[i] = platform::runtime::num2str(first);
            } else if (first.rows() > first.cols()) {
                // A text read back as a column reads as one row.
                values[i] = Value::str(first.text());
            } else {
                values[i] = first;
            }
        }
        r.status = hdfvs(1, {"detach", vdata_id})[0].scalarValue();
    }
    r.TagC = Value::cellRow(std::move(tags));
    r.TagDatC = Value::cellRow(std::move(values));
    r.status = hdfv(1, {"detach", vgroup_id})[0].scalarValue();
    return r;
}

namespace {
void registerObtainVgroupsHeaderInf() {
    platform::runtime::registerEntryPoint({
        "obtain_vgroups_header_inf",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            ObtainVgroupsHeaderInfResult r = obtain_vgroups_header_inf(args[0].scalarValue());
            return {r.TagC, r.TagDatC, Value(r.status)};
        },
        1,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void obtain_vgroups_header_inf() {
    registerObtainVgroupsHeaderInf();
}
}  // namespace entries

}  // namespace kelvara
