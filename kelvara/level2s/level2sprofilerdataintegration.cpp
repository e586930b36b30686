/*
 * Moves the down-cast streams of a profiler record onto the master depth grid, writing each to the
 * file and putting its gridded form into a copy of the record. That copy is returned, while values
 * are read from the untouched input, so no stream is gridded from one already replaced. Empty
 * streams and those not of the down-cast keep their original form in the result and are not
 * written.
 */
#include "kelvara/level2s/level2sprofilerdataintegration.h"

#include <array>
#include <string_view>

#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/level2s/writer_frame.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr std::array<std::string_view, 4> profiler_optical_variables{"LU", "LD", "ED", "EU"};

// Adds `dist` to every depth, keeping the series' shape.
Value lowered(const Value& depth, double dist) {
    // With no distance to add, the depths go back as they are and the element loop is skipped.
    if (dist == 0) return depth;
    Value out = depth;
    for (double& d : out.mutableNumbers()) d += dist;
    return out;
}

Value integrate(const Value& ProfilerIn, hdf4::FileId file, const Value& Coordinates) {
    Value Profiler = ProfilerIn;
    const Value coord_master = Coordinates.field("masterDepthDowncast");
    writer::StreamVgroup vgroup(file, "Profiler");
    for (const std::string& S : writer::streamNames(ProfilerIn)) {
        const Value& data = ProfilerIn.field("data" + S);
        if (data.isEmpty() || !writer::isDowncast(S)) continue;
        platform::runtime::inStage("writing table " + S + " of group Profiler", [&] {
            double dist = 0;
            // The first two letters of the stream name pick the distance: LU_downcast reads
            // distanceSurfaceLU, and with a distance of 0.25 a sample at depth 1.00 is gridded as
            // 1.25.
            if (merge::isRadiometer(S, profiler_optical_variables))
                dist = ProfilerIn.field("distanceSurface" + S.substr(0, 2)).scalarValue();
            const std::optional<writer::Gridded> gridded = writer::onDepthGrid(
                data, lowered(ProfilerIn.field("depth" + S), dist),
                ProfilerIn.field("timetag2" + S), ProfilerIn.field("datetag" + S), coord_master);
            if (!gridded) return;
            Profiler.setField("datetag" + S, gridded->datetag);
            Profiler.setField("timetag2" + S, gridded->timetag2);
            // The stream's own depths give way to the master grid, so that depth, times and data
            // of the returned stream describe the same rows.
            Profiler.setField("depth" + S, coord_master);
            Profiler.setField("data" + S, gridded->data);
            vgroup.write(S, *gridded, &coord_master, ProfilerIn.field("fields" + S),
                         ProfilerIn.field("units" + S));
        });
    }
    vgroup.close();
    return Profiler;
}

}  // namespace

Value level2sprofilerdataintegration(const Value& Profiler, hdf4::File& file,
                                     const Value& Coordinates) {
    return integrate(Profiler, file.id(), Coordinates);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void level2sprofilerdataintegration() {
    writer::registerWriterEntry("level2sprofilerdataintegration", integrate, true);
}
}  // namespace entries

}  // namespace kelvara
