/*
 * Puts the streams of each ECO Series IOP sensor on a common grid and writes them to an HDF4 file.
 * The measurement mode picks the path: surface sensors are gridded on time, free-fall sensors on
 * the downcast master depth. A sensor with another mode is reported and skipped, and the rest
 * still run. The same integrate function serves the direct call and the registered entry.
 */
#include "kelvara/level2s/level2secosensordataintegration.h"

#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/level2s/writer_frame.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

Value integrate(const Value& EcoSensor, hdf4::FileId file, const Value& Coordinates) {
    const std::vector<std::string> streams = writer::streamNames(EcoSensor);
    const Value& masterDepth = Coordinates.field("masterDepthDowncast");
    const Value& masterTime = Coordinates.field("masterTimeReference");
    // EcoSensor is a struct array with one element per sensor; the stream names are taken once and
    // looked up in each element.
    for (std::size_t e = 0; e < EcoSensor.numel(); ++e) {
        const std::string measureMode =
            platform::runtime::textOf(EcoSensor.field("measureMode", e));
        const std::string mode = platform::runtime::upper(measureMode);
        const bool surface = mode == "SURFACE";
        if (!surface && mode != "FREEFALL") {
            platform::runtime::printLine("level2secosensordataintegration: ECO Series IOP sensor " +
                                         std::to_string(e + 1) + " has the measurement mode \"" +
                                         measureMode +
                                         "\", neither surface nor free-fall: not written");
            continue;
        }
        // Filled for surface sensors alone; the free-fall path does not read the grid or the
        // sample times.
        writer::TimeGrid grid;
        std::vector<double> sampleTimes;
        if (surface) {
            sampleTimes =
                merge::serialDates(EcoSensor.field("timetag2", e), EcoSensor.field("datetag", e));
            // Leaves before the grid is built and before a vgroup is opened for this sensor.
            if (sampleTimes.empty()) continue;
            if (masterTime.isEmpty()) {
                // A cast with a profiler has no reference time grid; the surface data are kept
                // on their own times rather than lost.
                platform::runtime::printLine(
                    "level2secosensordataintegration: no reference time grid, ECO Series IOP "
                    "sensor " +
                    std::to_string(e + 1) + " is written on its own sample times");
                grid = writer::timeGrid(Value::column(sampleTimes));
            } else {
                grid = writer::timeGrid(masterTime);
            }
        }
        // Opened once per sensor that gets this far, under the same name each time.
        writer::StreamVgroup vgroup(file, "ECO Series IOP");
        for (const std::string& S : streams) {
            const Value& data = EcoSensor.field("data" + S, e);
            if (data.isEmpty()) continue;
            std::optional<writer::Gridded> gridded;
            if (surface) {
                gridded = writer::onTimeGrid(data, sampleTimes, grid);
            } else {
                // Free-fall sensors write their downcast streams only, since the depth and tags
                // passed below are those of the downcast.
                if (!writer::isDowncast(S)) continue;
                gridded = writer::onDepthGrid(data, EcoSensor.field("depth_downcast", e),
                                              EcoSensor.field("timetag2_downcast", e),
                                              EcoSensor.field("datetag_downcast", e), masterDepth);
            }
            // A stream whose gridding gave no result is left out, and the dereference below relies
            // on this test.
            if (!gridded) continue;
            // The null depth pointer marks surface rows, which lie on a time grid and have no
            // master depth.
            vgroup.write(S, *gridded, surface ? nullptr : &masterDepth,
                         EcoSensor.field("fields" + S, e), EcoSensor.field("units" + S, e));
        }
        vgroup.close();
    }
    return {};
}

}  // namespace

void level2secosensordataintegration(const Value& EcoSensor, hdf4::File& file,
                                     const Value& Coordinates) {
    (void)integrate(EcoSensor, file.id(), Coordinates);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void level2secosensordataintegration() {
    writer::registerWriterEntry("level2secosensordataintegration", integrate, false);
}
}  // namespace entries

}  // namespace kelvara
