/*
 * Joins the heads of each filled reference stream into one table and, when a master with depth
 * exists, ties that table to the master's time and depth. The entry function finds the master
 * once, then moves the record through localIntegrate and localCheckCastTypes for one stream after
 * another. The split works on the depth that localIntegrate stores, so that order is fixed, and
 * the same master test guards both. Without a master depth a stream stays on its own time base and
 * its cast is not split.
 */
#include "kelvara/level2s/qntnetreferencehandler.h"

#include <array>
#include <string_view>
#include <vector>

#include "kelvara/level2s/merge_kernel.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr std::array<std::string_view, 4> kOpticalSensors{"ES", "LS", "EV", "EF"};

// Puts every head of stream S on one time base, joins them and, against a master, puts the stream
// on a grid inside the master's span with the master's depth.
Value localIntegrate(Value Reference, const std::string& S, const merge::MasterBase& master,
                     const std::string& fileName) {
    // No depth is asked for (null pointer), since a reference stream gets its depth from the
    // master further down.
    merge::StreamHeads heads = merge::streamHeads(Reference, S, fileName, nullptr);
    double interval = heads.time.front().interval;
    std::vector<double> serialDate;
    if (heads.data.size() > 1) {
        // At most two heads are merged. The four lists are cut together because they are read by
        // the same index.
        heads.data.resize(2);
        heads.fields.resize(2);
        heads.units.resize(2);
        heads.time.resize(2);
        interval = merge::smallestInterval(heads.intervals());
        std::vector<std::span<const double>> spans;
        for (const auto& t : heads.time) spans.emplace_back(t.serialDate);
        serialDate = merge::overlapGrid(spans, interval);
        merge::resampleHeads(heads, serialDate);
        merge::setGridTags(Reference, "timetag2" + S, "datetag" + S, serialDate);
        // Back through the tags, as the master stage sees them: whole milliseconds.
        serialDate =
            merge::serialDates(Reference.field("timetag2" + S), Reference.field("datetag" + S));
    } else {
        // A single head keeps its own samples and tags without resampling.
        serialDate = std::move(heads.time.front().serialDate);
        Reference.setField("timetag2" + S, heads.time.front().timetag2);
        Reference.setField("datetag" + S, heads.time.front().datetag);
    }
    merge::JoinedHeads joined = merge::joinHeads(heads.data, heads.fields, heads.units,
                                                 merge::isRadiometer(S, kOpticalSensors));
    if (master.found && !master.depth.isEmpty()) {
        // interval is the step of serialDate here: the lone head's own, or the smallest of the two
        // heads. The finer of it and the master's step sets the new grid.
        const std::array<double, 2> both{interval, master.interval};
        const std::vector<double> grid =
            merge::overlapGrid({serialDate, master.serialDate}, merge::smallestInterval(both));
        Reference.setField("depth" + S,
                           merge::interpolateRows(master.serialDate, master.depth, grid));
        // The joined rows move from serialDate to the grid, so that depth, data and the tags
        // rewritten below have one row per grid time.
        joined.data = merge::interpolateRows(serialDate, joined.data, grid);
        merge::setGridTags(Reference, "timetag2" + S, "datetag" + S, grid);
    }
    merge::storeJoined(Reference, S, joined);
    return Reference;
}

// Keeps only the down-cast of a stream merged against the master.
Value localCheckCastTypes(Value Reference, const std::string& S) {
    merge::splitStreamDowncast(Reference, S, true);
    return Reference;
}

}  // namespace

QntnetreferencehandlerResult qntnetreferencehandler(Value Reference, const Value& Ancillary,
                                                    const Value& Profiler,
                                                    const std::string& fileName) {
    const merge::MasterBase master = merge::masterBase(Ancillary, Profiler);
    // Listed before the move below, after which Reference must not be read.
    const std::vector<std::string> streams = merge::filledStreams(Reference);
    Value merged = std::move(Reference);
    for (const std::string& S : streams) {
        merged = localIntegrate(std::move(merged), S, master, fileName);
        if (master.found && !master.depth.isEmpty()) {
            merged = localCheckCastTypes(std::move(merged), S);
            // The split has used the whole-cast depth by now; dropping it earlier would leave the
            // split without one.
            merged.removeField("depth" + S);
        }
    }
    return {merged, Ancillary};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerQntnetreferencehandler() {
    platform::runtime::registerEntryPoint({
        "qntnetreferencehandler",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 4, 4);
            auto r = qntnetreferencehandler(args[0], args[1], args[2], args[3].text());
            return {r.Reference, r.Ancillary};
        },
        4,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void qntnetreferencehandler() {
    registerQntnetreferencehandler();
}
}  // namespace entries

}  // namespace kelvara
