/*
 * Collects the attributes of one vgroup into two parallel lists, names and values, and registers
 * this as a by-name word. The group is attached by reference, its attributes are read, and it is
 * detached before the lists are built. The status reports the attach and detach, not whether the
 * attributes could be read.
 */
#include "obtain_vgroup_attributes.h"

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

ObtainVgroupAttributesResult groupAttributeCells(
    const hdf4::Result<std::vector<levelfile::GroupAttribute>>& attributes, double status) {
    ObtainVgroupAttributesResult r;
    if (attributes)
        for (std::size_t index = 0; index < attributes->size(); ++index) {
            const levelfile::GroupAttribute& a = (*attributes)[index];
            // Name and value are set together or not at all, and the index still moves on, so
            // element k stays attribute k-1: if the second of three fails, elements 1 and 3 are
            // set.
            if (!a.name || !a.value) continue;
            r.VGtagC.setCell(index, Value(*a.name));
            r.VGdatC.setCell(index, *a.value);
        }
    r.status = status;
    return r;
}

ObtainVgroupAttributesResult obtain_vgroup_attributes(hdf4::FileId file, hdf4::Ref ref) {
    const hdf4::Result<hdf4::VgroupId> vg = hdf4::vAttach(file, ref, "r");
    // The failed status converts to a result without attributes, so both lists stay as they were
    // constructed and the status is -1.
    if (!vg) return groupAttributeCells(vg.status(), -1);
    // The word's caller is not told of a failed read.
    const hdf4::Result<std::vector<levelfile::GroupAttribute>> attributes =
        levelfile::readGroupAttributes(*vg, levelfile::OnFailure::CarryOn);
    // The attributes are already held in memory, so detaching the group here does not touch them.
    return groupAttributeCells(attributes, hdf4::vDetach(*vg).ok() ? 0 : -1);
}

ObtainVgroupAttributesResult obtain_vgroup_attributes(double file_id, double ref) {
    return obtain_vgroup_attributes(hdf4::idFromNumber<hdf4::FileId>(file_id),
                                    static_cast<hdf4::Ref>(ref));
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
