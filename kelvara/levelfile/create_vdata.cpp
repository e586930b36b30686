#include "create_vdata.h"

#include "kelvara/stdfuncs/hdf_gateway.h"

namespace kelvara {

using platform::runtime::Value;

CreateVdataResult create_vdata(double file_id, const Value& VD_Name, const Value& VD_Class) {
    CreateVdataResult r;
    const double vdata_ref = -1;
    r.vdata_id = hdfvs(1, {"attach", file_id, vdata_ref, "w"})[0].scalarValue();
    r.status = hdfvs(1, {"setname", r.vdata_id, VD_Name})[0].scalarValue();
    r.status = hdfvs(1, {"setclass", r.vdata_id, VD_Class})[0].scalarValue();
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
