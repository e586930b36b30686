/*
 * Puts the streams of a reference record on the master depth grid or, lacking one, on the
 * reference's master time grid, then writes them and returns the updated record. The grid is
 * settled once before the loop, so the streams share it. Values are read from the input record and
 * results set in a copy, which keeps the streams independent of each other.
 */
#include "kelvara/level2s/level2sreferencedataintegration.h"

#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/level2s/writer_frame.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

Value integrate(const Value& ReferenceIn, hdf4::FileId file, const Value& Coordinates) {
    Value Reference = ReferenceIn;
    const Value& coord_master = Coordinates.field("masterDepthDowncast");
    const bool profiler = !coord_master.isEmpty();
    writer::TimeGrid time;
    if (!profiler) {
        const Value& coord_interp = Coordinates.field("masterTimeReference");
        // This return comes before the vgroup object is made, so without a grid the file is not
        // touched.
        if (coord_interp.isEmpty()) return Reference;
        time = writer::timeGrid(coord_interp);
    }
    writer::StreamVgroup vgroup(file, "Reference");
    for (const std::string& S : writer::streamNames(ReferenceIn)) {
        // An empty stream is neither written nor changed in the returned record.
        const Value& data = ReferenceIn.field("data" + S);
        if (data.isEmpty()) continue;
        platform::runtime::inStage("writing table " + S + " of group Reference", [&] {
            const Value& timetag2 = ReferenceIn.field("timetag2" + S);
            const Value& datetag = ReferenceIn.field("datetag" + S);
            std::optional<writer::Gridded> gridded;
            if (profiler)
                gridded = writer::onDepthGrid(data, ReferenceIn.field("depth" + S), timetag2,
                                              datetag, coord_master);
            else
                gridded = writer::onTimeGrid(data, merge::serialDates(timetag2, datetag), time);
            // A stream that cannot be gridded leaves the lambda here, before any field is set, so
            // the returned record keeps its date tags, time tags and data together in their
            // original form.
            if (!gridded) return;
            Reference.setField("datetag" + S, gridded->datetag);
            Reference.setField("timetag2" + S, gridded->timetag2);
            Reference.setField("data" + S, gridded->data);
            // The reference's table has no Depth column on either grid.
            vgroup.write(S, *gridded, nullptr, ReferenceIn.field("fields" + S),
                         ReferenceIn.field("units" + S));
        });
    }
    vgroup.close();
    return Reference;
}

}  // namespace

Value level2sreferencedataintegration(const Value& Reference, hdf4::File& file,
                                      const Value& Coordinates) {
    return integrate(Reference, file.id(), Coordinates);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void level2sreferencedataintegration() {
    writer::registerWriterEntry("level2sreferencedataintegration", integrate, true);
}
}  // namespace entries

}  // namespace kelvara
