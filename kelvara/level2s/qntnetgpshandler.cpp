#include "kelvara/level2s/qntnetgpshandler.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kelvara/level2s/merge_kernel.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

Value qntnetgpshandler(const Value& Gps, const Value& Ancillary, const Value& Profiler) {
    const std::size_t n = Gps.isStruct() ? Gps.numel() : 0;
    if (n == 0) return Gps;
    // Before the profiler's heads are joined its depth belongs to the head whose table filled
    // it last, so that head's tags time it.
    // Without a depth time base the cast's interval is NaN and no GPS time lies within it: each
    // element's grid is empty.
    const merge::MasterBase cast = merge::masterBase(Ancillary, Profiler);
    const double intervalDepth = cast.found ? cast.interval : std::nan("");
    const std::vector<std::string> gpsFields = merge::dataFieldNames(Gps);
    Value merged = Gps;
    for (std::size_t index = 0; index < n; ++index) {
        const std::vector<double> timeGps =
            merge::serialDates(merged.field("timetag2", index), merged.field("datetag", index));
        const std::array<double, 2> both{merge::meanInterval(timeGps), intervalDepth};
        const std::vector<double> grid =
            cast.found
                ? merge::overlapGrid({timeGps, cast.serialDate}, merge::smallestInterval(both))
                : std::vector<double>{};
        merged.setField("depth", merge::interpolateRows(cast.serialDate, cast.depth, grid), index);
        // Every channel shares the fixes' times and the grid.
        merge::RowInterpolator onGrid(timeGps, grid);
        for (const std::string& name : gpsFields) {
            const Value& channel = merged.field(name, index);
            if (!channel.isEmpty()) merged.setField(name, onGrid(channel), index);
        }
        merge::setGridTags(merged, "timetag2", "datetag", grid, index);
        merge::splitInstrumentDowncast(merged, index, gpsFields);
    }
    return merged;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerQntnetgpshandler() {
    platform::runtime::registerEntryPoint({
        "qntnetgpshandler",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 3, 3);
            return {qntnetgpshandler(args[0], args[1], args[2])};
        },
        3,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void qntnetgpshandler() {
    registerQntnetgpshandler();
}
}  // namespace entries

}  // namespace kelvara
