#include "obtain_vgroups_header_inf.h"

#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

ObtainVgroupsHeaderInfResult obtain_vgroups_header_inf(hdf4::FileId file) {
    ObtainVgroupsHeaderInfResult r;
    const hdf4::Result<hdf4::Ref> found = hdf4::vFindClass(file, "CDF0.0");
    const hdf4::Result<hdf4::VgroupId> attached =
        found ? hdf4::vAttach(file, *found, "r") : hdf4::Result<hdf4::VgroupId>(found.status());
    if (!attached) {
        platform::runtime::printLine("No SDS Global Attributes are found");
        r.status = -1;
        return r;
    }
    const hdf4::VgroupId vg = *attached;
    // Every attribute of the header group is a table; one that cannot be listed leaves none.
    const hdf4::Result<std::vector<hdf4::Ref>> members = levelfile::groupVdataMembers(vg);
    const std::vector<hdf4::Ref> refs = members ? *members : std::vector<hdf4::Ref>{};
    r.status = hdf4::vGetName(vg).ok() ? 0 : -1;
    if (refs.empty()) {
        (void)hdf4::vDetach(vg);
        r.status = -1;
        return r;
    }
    std::vector<Value> tags(refs.size()), values(refs.size());
    // The word's caller is told only whether the header group could be let go.
    levelfile::ReadOptions options;
    options.units = false;
    options.onFailure = levelfile::OnFailure::CarryOn;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const hdf4::Result<levelfile::Table> table = levelfile::readTable(file, refs[i], options);
        // A record that could not be read leaves its entry empty.
        if (!table || table->columns.empty() ||
            (table->columns.front().isEmpty() && table->records > 0))
            continue;
        const Value& first = table->columns.front();
        tags[i] = Value(table->name);
        if (first.isNumeric()) {
            values[i] = platform::runtime::num2str(first);
        } else if (first.rows() > first.cols()) {
            // A text read back as a column reads as one row.
            values[i] = Value::str(first.text());
        } else {
            values[i] = first;
        }
    }
    r.TagC = Value::cellRow(std::move(tags));
    r.TagDatC = Value::cellRow(std::move(values));
    r.status = hdf4::vDetach(vg).ok() ? 0 : -1;
    return r;
}

ObtainVgroupsHeaderInfResult obtain_vgroups_header_inf(double file_id) {
    return obtain_vgroups_header_inf(hdf4::idFromNumber<hdf4::FileId>(file_id));
}

namespace {
void registerObtainVgroupsHeaderInf() {
    platform::runtime::registerEntryPoint({
        "obtain_vgroups_header_inf",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            ObtainVgroupsHeaderInfResult r = obtain_vgroups_header_inf(args[0].scalarValue());
            return {r.TagC, r.TagDatC, Value(r.status)};
        },
        1,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void obtain_vgroups_header_inf() {
    registerObtainVgroupsHeaderInf();
}
}  // namespace entries

}  // namespace kelvara
