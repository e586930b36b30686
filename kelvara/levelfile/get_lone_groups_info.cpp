#include "get_lone_groups_info.h"

#include <algorithm>
#include <vector>

#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

GetLoneGroupsInfoResult get_lone_groups_info(hdf4::FileId file) {
    GetLoneGroupsInfoResult r;
    const std::size_t maxsize = 2000;
    // The word's caller is not told of a failed read: a group that cannot be read is passed over,
    // a file whose groups cannot be listed has none.
    hdf4::Result<std::vector<levelfile::Group>> listed =
        levelfile::listGroups(file, {.wanted = {},
                                     .attributeGroup = true,
                                     .members = true,
                                     .onFailure = levelfile::OnFailure::CarryOn});
    std::vector<levelfile::Group> groups =
        listed ? std::move(*listed) : std::vector<levelfile::Group>{};
    // The loop cannot run past the references asked for.
    groups.resize(std::min(groups.size(), maxsize));
    std::vector<Value> names, classes, refs;
    for (const levelfile::Group& g : groups) {
        r.status = 0;  // its name was read
        if (platform::runtime::strcmpiText(g.cls, "CDF0.0")) continue;
        if (g.members.refs.empty()) continue;
        // Whether its last member is a table.
        r.status = g.members.tags.back() == levelfile::kVdataTag ? 1.0 : 0.0;
        names.emplace_back(g.name);
        classes.emplace_back(g.cls);
        refs.emplace_back(static_cast<double>(g.ref));
        r.listed.push_back({g.ref, g.name});
    }
    if (!names.empty()) {
        r.GroupC = Value::cellRow(std::move(names));
        r.ClassC = Value::cellRow(std::move(classes));
        r.Group_refC = Value::cellRow(std::move(refs));
    }
    return r;
}

GetLoneGroupsInfoResult get_lone_groups_info(double file_id) {
    return get_lone_groups_info(hdf4::idFromNumber<hdf4::FileId>(file_id));
}

namespace {
void registerGetLoneGroupsInfo() {
    platform::runtime::registerEntryPoint({
        "get_lone_groups_info",
        [](int nargout, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 1, 1);
            GetLoneGroupsInfoResult r = get_lone_groups_info(args[0].scalarValue());
            if (nargout < 4) return {r.GroupC, r.ClassC, r.Group_refC};
            if (!r.status) platform::runtime::unassignedOutput("status", "get_lone_groups_info");
            return {r.GroupC, r.ClassC, r.Group_refC, Value(*r.status)};
        },
        1,
        4,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void get_lone_groups_info() {
    registerGetLoneGroupsInfo();
}
}  // namespace entries

}  // namespace kelvara
