#include "opennewvgroup.h"

#include "kelvara/stdfuncs/hdf_gateway.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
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
    if (hdfv(1, {"start", idHdf})[0].scalarValue() == -1) {
        printLine("OpenNewVgroup: Unable to open Vgroup interface");
        r.error = 1;
        return r;
    }
    if (Vgroup.hasField("idHdf") && !idHdf.isEmpty()) {
        const Value id = hdfv(1, {"attach", idHdf, -1.0, "w"})[0];
        Vgroup.setField("idVgroup", id);
        if (id.scalarValue() == -1) {
            printLine("OpenNewVgroup: Unable to attach Vgroup to hdf file");
            r.error = 1;
            return r;
        }
    }
    const Value idVgroup = Vgroup.hasField("idVgroup") ? Vgroup.field("idVgroup") : Value();
    const Value* names = descriptorField(Vgroup, "attributeNames");
    const Value* values = descriptorField(Vgroup, "attributeValues");
    if (names && !names->isEmpty() && values && !values->isEmpty())
        for (std::size_t k = 0; k < names->numel(); ++k)
            hdfv(1, {"setattr", idVgroup, names->cellAt(k), values->cellAt(k)});
    const Value* name = descriptorField(Vgroup, "name");
    if (name && !name->isEmpty()) hdfv(1, {"setname", idVgroup, *name});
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
