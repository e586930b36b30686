#include "kelvara/level2s/level2sdksdataintegration.h"

#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/level2s/writer_frame.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

Value integrate(const Value& Dks, hdf4::FileId file, const Value& Coordinates) {
    const std::vector<std::string> streams = writer::streamNames(Dks);
    const Value& masterTimeDks = Coordinates.field("masterTimeDks");
    // Without a grid there is no row to write (a radiometer of fewer than two samples).
    if (streams.empty() || masterTimeDks.isEmpty()) return {};
    const writer::TimeGrid grid = writer::timeGrid(masterTimeDks);
    writer::StreamVgroup vgroup(file, "DKS");
    for (const std::string& data_name : streams) {
        const Value& data = Dks.field("data" + data_name);
        // A stream without samples has no line to continue and no channels to name.
        if (data.isEmpty()) continue;
        const std::vector<double> coord_vect =
            merge::serialDates(Dks.field("timetag2" + data_name), Dks.field("datetag" + data_name));
        vgroup.write(data_name, writer::onTimeGrid(data, coord_vect, grid, true), nullptr,
                     Dks.field("fields" + data_name), Dks.field("units" + data_name));
    }
    vgroup.close();
    return {};
}

}  // namespace

void level2sdksdataintegration(const Value& Dks, hdf4::File& file, const Value& Coordinates) {
    (void)integrate(Dks, file.id(), Coordinates);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void level2sdksdataintegration() {
    writer::registerWriterEntry("level2sdksdataintegration", integrate, false);
}
}  // namespace entries

}  // namespace kelvara
