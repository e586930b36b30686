/*
 * Fetches one optical sensor's down-cast series through the shared fetchOpticalSeries and offers
 * it to the runtime as a local function of masterlevel2merging, so C++ callers and the runtime
 * entry get the same six values.
 */
#include "kelvara/level2s/get_profiler_optical_data.h"

#include "kelvara/level2s/level2s_export_rows.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

GetProfilerOpticalDataResult get_profiler_optical_data(const Value& Instrument,
                                                       const std::string& optical_sensor) {
    // The suffix picks the down-cast fields: "ED" is looked up as "ED_downcast".
    const level2s_export::OpticalSeries s =
        level2s_export::fetchOpticalSeries(Instrument, optical_sensor + "_downcast", true);
    // Filled by position in the struct's declaration order; all six are Values, so a swapped pair
    // would still compile.
    return {s.datetag, s.timetag2, s.depth, s.wlens, s.units, s.data};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerGetProfilerOpticalData() {
    platform::runtime::registerLocalFunction(
        "masterlevel2merging",
        {"get_profiler_optical_data",
         [](int, const Args& args) -> Results {
             platform::runtime::checkArgumentCount(args.size(), 2, 2);
             auto r = get_profiler_optical_data(args[0], platform::runtime::textOf(args[1]));
             return {r.datetag, r.timetag2, r.depth, r.wlens, r.units, r.data};
         },
         2, 6, "masterlevel2merging/get_profiler_optical_data", 740});
}
}  // namespace

namespace entries {
void get_profiler_optical_data() {
    registerGetProfilerOpticalData();
}
}  // namespace entries

}  // namespace kelvara
