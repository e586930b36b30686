/*
 * Copies above-water sensor data from selected CalFile groups into a record that may already hold
 * entries. For each group it finds the tag tables once, then walks the known sensors present and
 * lets entryFor choose the list entry that both the channel data and the tags go into. The table
 * filter at the end uses the same sensor list.
 */
#include "kelvara/level2s/configuredksstructure.h"

#include <vector>

#include "kelvara/level2s/record_fields.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;
using namespace level2s;

namespace {
const std::vector<std::string> kDksSensors{"LT", "LI", "ES", "LS", "ROLL", "PITCH", "COMP"};
}  // namespace

Value configuredksstructure(const Value& CalFile, const Value& index_dks, const Value& Dks) {
    // Starting from Dks keeps what it already holds; with no listed groups it is returned as
    // given.
    Value out = Dks;
    for (std::size_t a : groupPositions(CalFile, index_dks)) {
        const std::vector<std::string> data_names = dataSetNames(CalFile, a);
        const std::string frame_type = textOf(fieldOrEmpty(CalFile, "typeFrame", a));
        // These positions are shared by all sensors of the group, and the searches ignore case.
        const auto iTimetag2 = positionsNoCase(data_names, "Timetag2");
        const auto iDatetag = positionsNoCase(data_names, "Datetag");
        const auto iTimer = positionsNoCase(data_names, "Timer");
        const std::string spectral_type = spectralTypeOf(frame_type);
        for (const std::string& S : sortedIntersection(data_names, kDksSensors)) {
            // front() needs a match, which the intersection with data_names provides; of repeated
            // names the first is used.
            const std::size_t vdata_index = positionsExact(data_names, S).front();
            const std::size_t index = entryFor(out, S);
            setChannelEntries(out, S, index, CalFile, a, vdata_index, spectral_type);
            setTagEntries(out, S, index, CalFile, a, iTimetag2, iDatetag, iTimer);
        }
    }
    return out;
}

// Tag tables are accepted too, since setTagEntries stores them beside the sensor data.
bool dksTakesTable(std::string_view name) {
    return isTagTable(name) || isOneOfNoCase(name, kDksSensors);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerConfigureDksStructure() {
    platform::runtime::registerEntryPoint({
        "configuredksstructure",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 3, 3);
            return {configuredksstructure(a[0], a[1], a[2])};
        },
        3,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void configuredksstructure() {
    registerConfigureDksStructure();
}
}  // namespace entries

}  // namespace kelvara
