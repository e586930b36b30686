#include "obtain_vgroup_attributes.h"

#include "kelvara/stdfuncs/hdf_gateway.h"

namespace kelvara {

using platform::runtime::Value;

ObtainVgroupAttributesResult obtain_vgroup_attributes(double file_id, double ref) {
    ObtainVgroupAttributesResult r;
    const Value vgroup_id = hdfv(1, {"attach", file_id, ref, "r"})[0];
    const double count = hdfv(1, {"nattrs", vgroup_id})[0].scalarValue();
    for (double index = 0; index < count; ++index) {
        const Results info = hdfv(5, {"attrinfo", vgroup_id, index});
        const Results val = hdfv(2, {"getattr", vgroup_id, index});
        if (info[4].scalarValue() == 0 && val[1].scalarValue() == 0) {
            r.VGtagC.setCell(static_cast<std::size_t>(index), info[0]);
            r.VGdatC.setCell(static_cast<std::size_t>(index), val[0]);
        }
    }
    r.status = hdfv(1, {"detach", vgroup_id})[0].scalarValue();
    return r;
}

namespace {
void registerObtainVgroupAttributes() {
    platform::runtime::registerEntryPoint({
        "obtain_vgroup_attributes",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            ObtainVgroupAttributesResult r =
                obtain_vgroup_attributes(args[0].scalarValue(), args[1].scalarValue());
            return {r.VGtagC, r.VGdatC, Value(r.status)};
        },
        2,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void obtain_vgroup_attributes() {
    registerObtainVgroupAttributes();
}
}  // namespace entries

}  // namespace kelvara
