#include "obtain_vgroup_attributes.h"

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

ObtainVgroupAttributesResult obtain_vgroup_attributes(double file_id, double ref) {
    ObtainVgroupAttributesResult r;
    const hdf4::VgroupId vg =
        hdf4::vAttach(hdf4::idFromNumber<hdf4::FileId>(file_id), static_cast<hdf4::Ref>(ref), "r")
            .valueOr({});
    const std::int32_t count = hdf4::vNAttrs(vg).valueOr(-1);
    for (std::int32_t index = 0; index < count; ++index) {
        const hdf4::Result<hdf4::AttributeInfo> info = hdf4::vAttrInfo(vg, index);
        const hdf4::Result<Value> val = hdf4::vGetAttr(vg, index);
        if (info && val) {
            r.VGtagC.setCell(static_cast<std::size_t>(index), Value(info->name));
            r.VGdatC.setCell(static_cast<std::size_t>(index), *val);
        }
    }
    r.status = hdf4::vDetach(vg).ok() ? 0 : -1;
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
