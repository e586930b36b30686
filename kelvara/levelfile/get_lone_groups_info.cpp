#include "get_lone_groups_info.h"

#include <algorithm>
#include <vector>

#include "kelvara/stdfuncs/hdf_gateway.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

GetLoneGroupsInfoResult get_lone_groups_info(double file_id) {
    GetLoneGroupsInfoResult r;
    const double maxsize = 2000;
    const Results lone = hdfv(2, {"lone", file_id, maxsize});
    const Value& refV = lone[0];
    const double count = lone[1].scalarValue();
    // The loop cannot run past the references asked for.
    const auto n =
        static_cast<std::size_t>(std::clamp(count, 0.0, static_cast<double>(refV.numel())));
    std::vector<Value> groups, classes, refs;
    for (std::size_t i = 0; i < n; ++i) {
        const double ref = refV.number(i);
        const Value vgroup_id = hdfv(1, {"attach", file_id, ref, "r"})[0];
        const Results cls = hdfv(2, {"getclass", vgroup_id});
        r.status = cls[1].scalarValue();
        const Results nm = hdfv(2, {"getname", vgroup_id});
        r.status = nm[1].scalarValue();
        if (platform::runtime::strcmpiText(cls[0].text(), "CDF0.0")) {
            hdfv(1, {"detach", vgroup_id});
            continue;
        }
        const Results tr = hdfv(3, {"gettagrefs", vgroup_id, maxsize});
        const double members = tr[2].scalarValue();
        bool any = false;
        if (members > 0) {
            const auto m = std::min(static_cast<std::size_t>(members), tr[1].numel());
            for (std::size_t j = 0; j < m; ++j) {
                const double answer =
                    hdfv(1, {"isvs", vgroup_id, tr[1].number(j)})[0].scalarValue();
                r.status = answer;
                any = any || answer != -1;
            }
        }
        if (any) {
            groups.push_back(nm[0]);
            classes.push_back(cls[0]);
            refs.emplace_back(ref);
        }
        hdfv(1, {"detach", vgroup_id});
    }
    if (!groups.empty()) {
        r.GroupC = Value::cellRow(std::move(groups));
        r.ClassC = Value::cellRow(std::move(classes));
        r.Group_refC = Value::cellRow(std::move(refs));
    }
    return r;
}

namespace {
void registerGetLoneGroupsInfo() {
    platform::runtime::registerEntryPoint({
        "get_lone_groups_info",
        [](int nargout, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            GetLoneGroupsInfoResult r = get_lone_groups_info(args[0].scalarValue());
            if (nargout < 4) return {r.GroupC, r.ClassC, r.Group_refC};
            if (!r.status)
                platform::runtime::error(
                    "Zorvat:unassignedOutputs",
                    "Output argument \"status\" (and maybe others) not assigned during call to "
                    "\"get_lone_groups_info\".");
            return {r.GroupC, r.ClassC, r.Group_refC, Value(*r.status)};
        },
        1,
        4,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void get_lone_groups_info() {
    registerGetLoneGroupsInfo();
}
}  // namespace entries

}  // namespace kelvara
