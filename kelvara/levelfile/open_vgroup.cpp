#include "open_vgroup.h"

#include "kelvara/stdfuncs/hdf_gateway.h"

namespace kelvara {

using platform::runtime::Value;

OpenVgroupResult open_vgroup(double file_id, const Value& VG_Name, const Value& VG_Class) {
    OpenVgroupResult r;
    const double vgroup_ref = -1;
    r.vgroup_id = hdfv(1, {"attach", file_id, vgroup_ref, "w"})[0].scalarValue();
    r.status = hdfv(1, {"setname", r.vgroup_id, VG_Name})[0].scalarValue();
    r.status = hdfv(1, {"setclass", r.vgroup_id, VG_Class})[0].scalarValue();
    return r;
}

namespace {
void registerOpenVgroup() {
    platform::runtime::registerEntryPoint({
        "open_vgroup",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 3, 3);
            const OpenVgroupResult r = open_vgroup(args[0].scalarValue(), args[1], args[2]);
            return {Value(r.vgroup_id), Value(r.status)};
        },
        3,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void open_vgroup() {
    registerOpenVgroup();
}
}  // namespace entries

}  // namespace kelvara
