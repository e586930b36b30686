/*
 * Gives each instrument of a struct array its own time base and puts the free-falling ones on the
 * profile's depth. An element's tags are rebuilt first, and the samples this drops leave its data
 * channels together. A free-fall element is then resampled over the time it shares with the master
 * depth series, and its down-cast is split off from the result. Input that is not a struct comes
 * back unchanged.
 */
#include "kelvara/level2s/qntnetecosensorhandler.h"

#include <array>
#include <string>
#include <vector>

#include "kelvara/level2s/merge_kernel.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Value qntnetecosensorhandler(const Value& EcoSensor, const Value& Ancillary, const Value& Profiler,
                             const std::string& fileName) {
    const std::vector<std::string> dataNames = merge::dataFieldNames(EcoSensor);
    Value merged = EcoSensor;
    const std::size_t n = EcoSensor.isStruct() ? EcoSensor.numel() : 0;
    for (std::size_t index = 0; index < n; ++index) {
        std::vector<Value> channels;
        for (const std::string& name : dataNames) channels.push_back(merged.field(name, index));
        std::vector<Value*> rows;
        // The pointers let sensorTimeBase drop rows from the channels in place, so `channels` must
        // not grow after this.
        for (Value& c : channels) rows.push_back(&c);
        const merge::SensorTimeBase time = merge::sensorTimeBase(
            fileName, rows, merged.field("timer", index), merged.field("timetag2", index),
            merged.field("datetag", index), nullptr);
        for (std::size_t c = 0; c < dataNames.size(); ++c)
            merged.setField(dataNames[c], channels[c], index);
        merged.setField("timetag2", time.timetag2, index);
        merged.setField("datetag", time.datetag, index);

        // Only an instrument that fell with the profiler is put on its cast.
        const std::string mode = textOf(merged.field("measureMode", index));
        if (!merge::startsWithNoCase(mode, "FreeFall")) continue;
        const merge::MasterBase master = merge::masterBase(Ancillary, Profiler);
        // Without profiler data the instrument keeps its own time base; a profiler that yields no
        // depth series is an error.
        if (!master.found) {
            if (Profiler.isEmpty()) continue;
            platform::runtime::undefinedError("intervalMaster");
        }
        // The finer spacing sets the step: samples 2 s apart against depths 0.5 s apart give a 0.5
        // s grid. A NaN spacing, as from a single sample, is passed over.
        const std::array<double, 2> both{time.interval, master.interval};
        const std::vector<double> grid =
            merge::overlapGrid({time.serialDate, master.serialDate}, merge::smallestInterval(both));
        merged.setField("depth", merge::interpolateRows(master.serialDate, master.depth, grid),
                        index);
        for (std::size_t c = 0; c < dataNames.size(); ++c)
            if (!channels[c].isEmpty())
                merged.setField(dataNames[c],
                                merge::interpolateRows(time.serialDate, channels[c], grid), index);
        merge::setGridTags(merged, "timetag2", "datetag", grid, index);
        // Comes last because the split cuts tags and channels at the deepest row of the new depth,
        // so all must already share the grid.
        merge::splitInstrumentDowncast(merged, index, dataNames);
    }
    return merged;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerQntnetecosensorhandler() {
    platform::runtime::registerEntryPoint({
        "qntnetecosensorhandler",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 4, 4);
            return {qntnetecosensorhandler(args[0], args[1], args[2], args[3].text())};
        },
        4,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void qntnetecosensorhandler() {
    registerQntnetecosensorhandler();
}
}  // namespace entries

}  // namespace kelvara
