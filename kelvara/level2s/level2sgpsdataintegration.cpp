/*
 * Resamples each element of a GPS record onto one grid shared by its streams and writes it as a
 * vgroup of its own. A non-empty master depth grid selects the depth path, where only down-cast
 * streams are placed by their element's own depths. Otherwise the streams go on a time grid,
 * down-cast copies by the down-cast times and the others by the full series. The input record is
 * not changed, so the table entry hands back an empty value and the public function drops it.
 */
#include "kelvara/level2s/level2sgpsdataintegration.h"

#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/level2s/writer_frame.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

Value integrate(const Value& Gps, hdf4::FileId file, const Value& Coordinates) {
    const Value& coordMaster = Coordinates.field("masterDepthDowncast");
    const bool profiler = !coordMaster.isEmpty();
    Value interpTime;
    if (!profiler) {
        interpTime = Coordinates.field("masterTimeReference");
        if (interpTime.isEmpty()) interpTime = Coordinates.field("masterTimeDks");
        if (interpTime.isEmpty()) return {};
    }
    const std::vector<std::string> streams = writer::streamNames(Gps);
    for (std::size_t e = 0; e < Gps.numel(); ++e) {
        writer::StreamVgroup vgroup(file, "GPS");
        std::vector<double> coordVect, downcastTimes;
        writer::TimeGrid grid;
        if (!profiler) {
            // Without serial dates the element's samples have no place on a time grid, so it is
            // passed over before its streams are looked at.
            coordVect = merge::serialDates(Gps.field("timetag2", e), Gps.field("datetag", e));
            if (coordVect.empty()) continue;
            grid = writer::timeGrid(interpTime);
            // Down-cast copies (a profiler without a down-cast) hold the down-cast rows only.
            if (Gps.hasField("timetag2_downcast"))
                downcastTimes = merge::serialDates(Gps.field("timetag2_downcast", e),
                                                   Gps.field("datetag_downcast", e));
        }
        for (const std::string& S : streams) {
            const Value& data = Gps.field("data" + S, e);
            if (data.isEmpty()) continue;
            std::optional<writer::Gridded> gridded;
            if (profiler) {
                if (!writer::isDowncast(S)) continue;
                gridded = writer::onDepthGrid(data, Gps.field("depth_downcast", e),
                                              Gps.field("timetag2_downcast", e),
                                              Gps.field("datetag_downcast", e), coordMaster);
            } else {
                // A down-cast copy has fewer rows than the full series, so it is paired with its
                // own times; with coordVect its rows would be matched to the wrong samples.
                gridded = writer::onTimeGrid(
                    data, writer::isDowncast(S) ? downcastTimes : coordVect, grid);
            }
            // A stream that yields no gridded form is left out by itself, and the element's other
            // streams are still written.
            if (!gridded) continue;
            vgroup.write(S, *gridded, profiler ? &coordMaster : nullptr, Gps.field("fields" + S, e),
                         Gps.field("units" + S, e));
        }
        vgroup.close();
    }
    return {};
}

}  // namespace

void level2sgpsdataintegration(const Value& Gps, hdf4::File& file, const Value& Coordinates) {
    (void)integrate(Gps, file.id(), Coordinates);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void level2sgpsdataintegration() {
    writer::registerWriterEntry("level2sgpsdataintegration", integrate, false);
}
}  // namespace entries

}  // namespace kelvara
