#include "open_vgroup.h"

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

OpenVgroupResult open_vgroup(double file_id, const Value& VG_Name, const Value& VG_Class) {
    OpenVgroupResult r;
    const hdf4::Result<hdf4::VgroupId> vg =
        hdf4::vAttach(hdf4::idFromNumber<hdf4::FileId>(file_id), -1, "w");
    r.vgroup_id = vg ? vg->value : -1;
    // As the by-name calls do, a failed attach still makes the two naming calls.
    const hdf4::VgroupId id = vg ? *vg : hdf4::VgroupId{};
    r.status = hdf4::vSetName(id, VG_Name.text()).ok() ? 0 : -1;
    r.status = hdf4::vSetClass(id, VG_Class.text()).ok() ? 0 : -1;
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
