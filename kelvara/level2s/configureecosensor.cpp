/*
 * Turns each selected CalFile group into one element of a new record. Group properties are copied
 * first, then the data sets are sorted by name into four fixed streams or into data, fields and
 * units members named after the channel. Bookkeeping tables are left out by an exclusion list that
 * the table filter shares.
 */
#include "kelvara/level2s/configureecosensor.h"

#include <vector>

#include "kelvara/level2s/record_fields.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;
using namespace level2s;

namespace {
// Frame bookkeeping of the logger, no measurement.
const std::vector<std::string> kExcluded{"DATEFIELD", "TIMEFIELD", "THERM", "POSFRAME"};
}  // namespace

Value configureecosensor(const Value& CalFile, const Value& indexEcoSensor) {
    const std::vector<std::size_t> groups = groupPositions(CalFile, indexEcoSensor);
    // Without groups EcoSensor would never receive a value, so this is raised as an error before
    // the loop.
    if (groups.empty()) platform::runtime::unassignedOutput("EcoSensor", "configureecosensor");
    Value EcoSensor;
    // Counts output elements, while i is the position in CalFile: if the third and fifth groups
    // are listed, they fill elements 0 and 1.
    std::size_t index = 0;
    for (std::size_t i : groups) {
        for (const char* f : {"rate", "distancePressure", "distanceSurface", "measureMode"})
            EcoSensor.setField(f, fieldOrEmpty(CalFile, f, i), index);
        // Preset to empty so that the element has these four fields even when the group lacks the
        // matching table.
        for (const char* f : {"timetag2", "datetag", "timer", "depth"})
            EcoSensor.setField(f, Value(), index);
        const std::vector<std::string> dataNames = dataSetNames(CalFile, i);
        // Whatever is not excluded is taken, so an unknown channel needs no change here.
        for (const std::string& V : sortedDifference(dataNames, kExcluded)) {
            const std::size_t vdataIndex = positionsExact(dataNames, V).front();
            const Value& data = groupCell(CalFile, i, "data", vdataIndex);
            if (V == "TIMETAG2") {
                EcoSensor.setField("timetag2", data, index);
            } else if (V == "DATETAG") {
                EcoSensor.setField("datetag", data, index);
            } else if (V == "TIMER") {
                EcoSensor.setField("timer", data, index);
            } else if (V == "PRES" || V == "PRESS") {
                // Both spellings fill depth; if a group holds both, the one handled last stays.
                EcoSensor.setField("depth", data, index);
            } else {
                // The channel name becomes part of the field name: "CHL" gives dataCHL, fieldsCHL
                // and unitsCHL.
                EcoSensor.setField("data" + V, data, index);
                EcoSensor.setField("fields" + V, groupCell(CalFile, i, "fields", vdataIndex),
                                   index);
                EcoSensor.setField("units" + V, groupCell(CalFile, i, "units", vdataIndex), index);
            }
        }
        ++index;
    }
    return EcoSensor;
}

bool ecoSensorTakesTable(std::string_view name) {
    return !isOneOfNoCase(name, kExcluded);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerConfigureEcoSensor() {
    platform::runtime::registerEntryPoint({
        "configureecosensor",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 2, 2);
            return {configureecosensor(a[0], a[1])};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void configureecosensor() {
    registerConfigureEcoSensor();
}
}  // namespace entries

}  // namespace kelvara
