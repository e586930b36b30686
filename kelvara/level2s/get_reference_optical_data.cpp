/*
 * Fetches the whole series of one optical sensor, without depth, through the same
 * fetchOpticalSeries as the profiler getter, and registers it as a local function of
 * masterlevel2merging with five outputs.
 */
#include "kelvara/level2s/get_reference_optical_data.h"

#include "kelvara/level2s/level2s_export_rows.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

GetReferenceOpticalDataResult get_reference_optical_data(const Value& Instrument,
                                                         const std::string& optical_sensor) {
    // The sensor name goes in without a suffix, so "ES" stays "ES"; the profiler getter passes
    // true here and returns the depth as well.
    const level2s_export::OpticalSeries s =
        level2s_export::fetchOpticalSeries(Instrument, optical_sensor, false);
    // s.depth is left out because the result has no member for it; wlens therefore follows
    // timetag2 directly.
    return {s.datetag, s.timetag2, s.wlens, s.units, s.data};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerGetReferenceOpticalData() {
    platform::runtime::registerLocalFunction(
        "masterlevel2merging", {"get_reference_optical_data",
                                [](int, const Args& args) -> Results {
                                    platform::runtime::checkArgumentCount(args.size(), 2, 2);
                                    auto r = get_reference_optical_data(
                                        args[0], platform::runtime::textOf(args[1]));
                                    // Outputs are positional, and their number matches the 5
                                    // registered below.
                                    return {r.datetag, r.timetag2, r.wlens, r.units, r.data};
                                },
                                2, 5, "masterlevel2merging/get_reference_optical_data", 756});
}
}  // namespace

namespace entries {
void get_reference_optical_data() {
    registerGetReferenceOpticalData();
}
}  // namespace entries

}  // namespace kelvara
