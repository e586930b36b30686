/*
 * Makes a new vdata in an HDF4 file, then gives it a name and a class, all through the hdf4
 * wrapper, and registers this as an entry point taking three arguments and returning the id and a
 * status.
 */
#include "create_vdata.h"

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

CreateVdataResult create_vdata(double file_id, const Value& VD_Name, const Value& VD_Class) {
    CreateVdataResult r;
    // To HDF4, reference -1 with "w" means a new vdata, not one already in the file.
    const hdf4::Result<hdf4::VdataId> vs =
        hdf4::vsAttach(hdf4::idFromNumber<hdf4::FileId>(file_id), -1, "w");
    r.vdata_id = vs ? vs->value : -1;
    // A failed attach does not return early: a default id goes on to both calls below.
    const hdf4::VdataId id = vs ? *vs : hdf4::VdataId{};
    r.status = hdf4::vsSetName(id, VD_Name.text()).ok() ? 0 : -1;
    r.status = hdf4::vsSetClass(id, VD_Class.text()).ok() ? 0 : -1;
    return r;
}

namespace {
void registerCreateVdata() {
    platform::runtime::registerEntryPoint({
        "create_vdata",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 3, 3);
            const CreateVdataResult r = create_vdata(args[0].scalarValue(), args[1], args[2]);
            return {Value(r.vdata_id), Value(r.status)};
        },
        3,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void create_vdata() {
    registerCreateVdata();
}
}  // namespace entries

}  // namespace kelvara
