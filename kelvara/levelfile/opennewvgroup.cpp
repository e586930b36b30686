/*
 * Makes a vgroup in an HDF4 file from a descriptor struct and hands the new id back inside that
 * struct. The descriptor is first reduced to a name and an attribute list; then the V interface is
 * started, which must come before the group is made by a TableGroupWriter. The by-name word last
 * stores the id that the writer releases. Two failures are kept apart on the way: no interface at
 * all, and an interface without a group.
 */
#include "opennewvgroup.h"

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::Value;

const Value* descriptorField(const Value& descriptor, const std::string& name) {
    // Fields are tried in the struct's own order and the first match wins, so asking for "name"
    // also accepts a field "nameText" if it comes first. A field shorter than `name` does not
    // match.
    for (const auto& f : descriptor.fieldNames())
        if (f.compare(0, name.size(), name) == 0) return &descriptor.field(f);
    return nullptr;
}

DescribedVgroup describedVgroup(const Value& Vgroup) {
    DescribedVgroup described;
    const Value* names = descriptorField(Vgroup, "attributeNames");
    const Value* values = descriptorField(Vgroup, "attributeValues");
    // Names and values pair by position and the loop counts the names, so the values need a cell
    // for each name. If either field is missing or empty, the vgroup gets no attributes.
    if (names && !names->isEmpty() && values && !values->isEmpty())
        for (std::size_t k = 0; k < names->numel(); ++k)
            described.attributes.emplace_back(names->cellAt(k).text(), values->cellAt(k));
    const Value* name = descriptorField(Vgroup, "name");
    if (name && !name->isEmpty()) described.name = name->text();
    return described;
}

NewVgroup openNewVgroup(hdf4::FileId file, const std::string& name,
                        levelfile::FileAttributes attributes) {
    NewVgroup opened;
    if (!hdf4::vStart(file)) {
        printLine("OpenNewVgroup: Unable to open Vgroup interface");
        return opened;
    }
    // Set before the group is made, so that after a failed attach the caller can still see that
    // the interface is running.
    opened.interfaceStarted = true;
    levelfile::TableGroupWriter::Options options;
    options.onFailure = levelfile::OnFailure::CarryOn;
    options.attributes = std::move(attributes);
    hdf4::Result<levelfile::TableGroupWriter> group =
        levelfile::TableGroupWriter::create(file, name, options);
    if (group)
        opened.group.emplace(std::move(*group));
    else
        printLine("OpenNewVgroup: Unable to attach Vgroup to hdf file");
    return opened;
}

OpenNewVgroupResult opennewvgroup(const Value& VgroupIn) {
    OpenNewVgroupResult r;
    r.Vgroup = VgroupIn;
    Value& Vgroup = r.Vgroup;
    const hdf4::FileId file = hdf4::idFromNumber<hdf4::FileId>(Vgroup.field("idHdf").scalarValue());
    DescribedVgroup described = describedVgroup(Vgroup);
    NewVgroup opened = openNewVgroup(file, described.name, std::move(described.attributes));
    // Returning here leaves idVgroup as it came in, whereas a failed attach goes on and stores -1;
    // both give error 1.
    if (!opened.interfaceStarted) {
        r.error = 1;
        return r;
    }
    // The vgroup stays attached and the interface started for the caller.
    Vgroup.setField("idVgroup", Value(opened.group ? opened.group->release().value : -1.0));
    if (!opened.group) r.error = 1;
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
