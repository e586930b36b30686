#include "get_lone_groups_info.h"

#include <algorithm>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

GetLoneGroupsInfoResult get_lone_groups_info(double file_id) {
    GetLoneGroupsInfoResult r;
    const std::int32_t maxsize = 2000;
    const hdf4::FileId file = hdf4::idFromNumber<hdf4::FileId>(file_id);
    const auto status = [](bool ok) { return ok ? 0.0 : -1.0; };
    hdf4::Result<std::vector<hdf4::Ref>> lone = hdf4::vLone(file);
    std::vector<hdf4::Ref> refV = lone.valueOr({});
    // The loop cannot run past the references asked for.
    refV.resize(std::min<std::size_t>(refV.size(), maxsize));
    std::vector<Value> groups, classes, refs;
    for (const hdf4::Ref ref : refV) {
        const hdf4::Result<hdf4::VgroupId> attached = hdf4::vAttach(file, ref, "r");
        const hdf4::VgroupId vg = attached.valueOr({});
        const hdf4::Result<std::string> cls = hdf4::vGetClass(vg);
        r.status = status(cls.ok());
        const hdf4::Result<std::string> nm = hdf4::vGetName(vg);
        r.status = status(nm.ok());
        if (platform::runtime::strcmpiText(cls.valueOr(""), "CDF0.0")) {
            (void)hdf4::vDetach(vg);
            continue;
        }
        bool any = false;
        if (const hdf4::Result<hdf4::TagRefs> tr = hdf4::vGetTagRefs(vg, maxsize); tr) {
            for (const hdf4::Ref member : tr->refs) {
                const hdf4::Result<bool> isVdata = hdf4::vIsVs(vg, member);
                r.status = isVdata ? (*isVdata ? 1.0 : 0.0) : -1.0;
                any = any || isVdata.ok();
            }
        }
        if (any) {
            groups.emplace_back(nm.valueOr(""));
            classes.emplace_back(cls.valueOr(""));
            refs.emplace_back(static_cast<double>(ref));
        }
        (void)hdf4::vDetach(vg);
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
            if (!r.status) platform::runtime::unassignedOutput("status", "get_lone_groups_info");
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
