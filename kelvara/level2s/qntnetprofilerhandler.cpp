#include "kelvara/level2s/qntnetprofilerhandler.h"

#include <array>
#include <string_view>
#include <vector>

#include "kelvara/level2s/merge_kernel.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr std::array<std::string_view, 4> kOpticalSensors{"LU", "ED", "EU", "LD"};

// The profiler's ancillary stream, when it belongs to the profiler: the time and depth base of
// the streams that carry no depth of their own.
struct AncillaryBase {
    std::vector<double> serialDate;
    double interval = 0;
    Value depth;
    bool given = false;
};

// Puts every head of stream S on one time base and joins them.
Value localIntegrate(Value Profiler, const std::string& S, const std::string& fileName,
                     const AncillaryBase& ancillary) {
    Value depth = Profiler.field("depth" + S);
    merge::StreamHeads heads = merge::streamHeads(Profiler, S, fileName, &depth);
    if (depth.isEmpty()) {
        // No depth of its own: a grid inside every head and the ancillary stream, with its depth.
        std::vector<double> intervals = heads.intervals();
        if (ancillary.given) intervals.push_back(ancillary.interval);
        std::vector<std::span<const double>> spans;
        for (const auto& t : heads.time) spans.emplace_back(t.serialDate);
        spans.emplace_back(ancillary.serialDate);
        const std::vector<double> grid =
            merge::overlapGrid(spans, merge::smallestInterval(intervals));
        depth = merge::interpolateRows(ancillary.serialDate, ancillary.depth, grid);
        merge::resampleHeads(heads, grid);
        merge::setGridTags(Profiler, "timetag2" + S, "datetag" + S, grid);
    } else {
        Profiler.setField("timetag2" + S, heads.time.front().timetag2);
        Profiler.setField("datetag" + S, heads.time.front().datetag);
    }
    Profiler.setField("depth" + S, depth);
    const merge::JoinedHeads joined = merge::joinHeads(heads.data, heads.fields, heads.units,
                                                       merge::isRadiometer(S, kOpticalSensors));
    merge::storeJoined(Profiler, S, joined);
    return Profiler;
}

Value localCheckCastTypes(Value Profiler, const std::string& S) {
    merge::splitStreamDowncast(Profiler, S, false);
    return Profiler;
}

}  // namespace

QntnetprofilerhandlerResult qntnetprofilerhandler(Value Profiler, const Value& Ancillary,
                                                  const std::string& fileName) {
    AncillaryBase ancillary;
    if (merge::ancillaryOfProfiler(Ancillary)) {
        ancillary.given = true;
        ancillary.serialDate =
            merge::serialDates(Ancillary.field("timetag2"), Ancillary.field("datetag"));
        ancillary.interval = merge::meanInterval(ancillary.serialDate);
        ancillary.depth = Ancillary.field("depth");
    }
    const std::vector<std::string> streams = merge::filledStreams(Profiler);
    Value merged = std::move(Profiler);
    for (const std::string& S : streams) {
        merged = localIntegrate(std::move(merged), S, fileName, ancillary);
        merged = localCheckCastTypes(std::move(merged), S);
    }
    return {merged, Ancillary};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerQntnetprofilerhandler() {
    platform::runtime::registerEntryPoint({
        "qntnetprofilerhandler",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 3, 3);
            auto r = qntnetprofilerhandler(args[0], args[1], args[2].text());
            return {r.Profiler, r.Ancillary};
        },
        3,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void qntnetprofilerhandler() {
    registerQntnetprofilerhandler();
}
}  // namespace entries

}  // namespace kelvara
