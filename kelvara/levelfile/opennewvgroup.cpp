#include "opennewvgroup.h"

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::Value;

const Value* descriptorField(const Value& descriptor, const std::string& name) {
    for (const auto& f : descriptor.fieldNames())
        if (f.compare(0, name.size(), name) == 0) return &descriptor.field(f);
    return nullptr;
}

OpenNewVgroupResult opennewvgroup(const Value& VgroupIn) {
    OpenNewVgroupResult r;
    r.Vgroup = VgroupIn;
    Value& Vgroup = r.Vgroup;
    const Value idHdf = Vgroup.field("idHdf");
    if (!hdf4::vStart(hdf4::idFromNumber<hdf4::FileId>(idHdf.scalarValue()))) {
        printLine("OpenNewVgroup: Unable to open Vgroup interface");
        r.error = 1;
        return r;
    }
    if (Vgroup.hasField("idHdf") && !idHdf.isEmpty()) {
        const hdf4::Result<hdf4::VgroupId> id =
            hdf4::vAttach(hdf4::idFromNumber<hdf4::FileId>(idHdf.scalarValue()), -1, "w");
        Vgroup.setField("idVgroup", Value(id ? id->value : -1.0));
        if (!id) {
            printLine("OpenNewVgroup: Unable to attach Vgroup to hdf file");
            r.error = 1;
            return r;
        }
    }
    const hdf4::VgroupId idVgroup = hdf4::idFromNumber<hdf4::VgroupId>(
        Vgroup.hasField("idVgroup") && !Vgroup.field("idVgroup").isEmpty()
            ? Vgroup.field("idVgroup").scalarValue()
            : -1.0);
    const Value* names = descriptorField(Vgroup, "attributeNames");
    const Value* values = descriptorField(Vgroup, "attributeValues");
    if (names && !names->isEmpty() && values && !values->isEmpty())
        for (std::size_t k = 0; k < names->numel(); ++k)
            (void)hdf4::vSetAttr(idVgroup, names->cellAt(k).text(), values->cellAt(k));
    const Value* name = descriptorField(Vgroup, "name");
    if (name && !name->isEmpty()) (void)hdf4::vSetName(idVgroup, name->text());
    return r;
}

namespace {
void registerOpennewvgroup() {
    platform::runtime::registerEntryPoint({
        "opennewvgroup",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            OpenNewVgroupResult r = opennewvgroup(args[0]);
            return {Value(r.error), r.Vgroup};
        },
        1,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void opennewvgroup() {
    registerOpennewvgroup();
}
}  // namespace entries

}  // namespace kelvara
