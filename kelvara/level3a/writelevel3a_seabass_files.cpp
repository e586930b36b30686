/*
 * Exports the binned tables as SeaBASS text files, one for each sensor file that forEachSensorFile
 * derives from the instruments. The public function prepares the folder, picks the sensor name to
 * show and counts failures, while write_seabass_file opens, fills and keeps a single file. Header
 * and rows draw on the same dates and depth flag, so both describe the same table.
 */
#include "kelvara/level3a/writelevel3a_seabass_files.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "kelvara/export/seabass_write_header.h"
#include "kelvara/level2s/level2s_export_rows.h"
#include "kelvara/level2s/writelevel2s_seabass_files.h"
#include "kelvara/level3a/export_tables.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara::level3a {

namespace ex = level2s_export;

namespace {

const char* const kWho = "write_seabass_file";

bool write_seabass_file(const std::filesystem::path& folder, const std::string& seabass_fname,
                        const std::string& optical_sensor, const Value& attribute_name,
                        const Value& attribute_value, const SensorFile& f,
                        const HeaderClock& clock) {
    // This test stands before the open, so a file refused here is neither announced nor opened.
    if (f.insertDepth && ex::seabassLacksSurfaceDistance(kWho, seabass_fname)) return false;
    platform::runtime::printLine("(Level 3a) Writing SeaBASS File: " + seabass_fname);
    auto file =
        ex::openExport(folder, seabass_fname,
                       "write_seabass_file: Unable to open a new SeaBASS file to write to.");
    if (!file) return false;
    // Only a table with a depth column gets a non-empty mark. The same mark goes to the field and
    // the unit generator, so the two header lists agree on whether depth is present.
    const Value depthMark = f.hasDepth ? Value(1.0) : Value();
    const std::string fields = SeabassGenerateFields(depthMark, optical_sensor, f.wavelengths,
                                                     f.ancillary_fields, f.sensor_type);
    const std::string units =
        SeabassGenerateUnits(depthMark, f.channel_units, f.ancillary_units, f.sensor_type);
    // A table without a depth column lies at its sensor's distance to the surface.
    const std::optional<double> measurementDepth =
        f.hasDepth ? std::nullopt
                   : std::optional(ex::sensorSurfaceDistance(platform::runtime::upper(f.label)));
    // The header starts and ends where the rows do.
    const std::vector<double> dates = ex::serialDates(f.timetag2, f.datetag);
    // The times are set before the header is written, from the same dates that the rows use later.
    ex::setSeabassTimes(dates, f.channels.rows(),
                        "MasterLevel3a: Get SeaBASS end date/time error.");
    seabass_write_header(file->stream(), attribute_name, attribute_value, fields, units, Value(0),
                         "3a", measurementDepth, clock);
    const ex::RowStyle style{
        ',', ex::dateAndClock, nullptr, ex::missingIfNaN, ex::missingIfNaN, ex::missingRadiance};
    // The export is kept only if the rows were written; a failure there skips keepExport and
    // returns false.
    return ex::writeRows(*file, dates, f.depth, f.ancillary, f.channels, style, kWho) &&
           ex::keepExport(*file, kWho);
}

}  // namespace

std::size_t writelevel3a_seabass_files(const std::string& directory,
                                       const std::string& level3a_fname,
                                       const Value& attribute_name, const Value& attribute_value,
                                       const std::vector<Instrument>& instruments,
                                       const HeaderClock& clock) {
    const std::filesystem::path folder = std::filesystem::path(directory) / "SeaBASS Files";
    ex::ensureFolder(folder);
    std::size_t unwritten = 0;
    forEachSensorFile(instruments, [&](const SensorFile& f) {
        // The surface radiance and upwelling irradiance read as the profiler's sensors.
        std::string optical_sensor = f.label;
        // Only the displayed sensor name changes, whatever the case of the label. The file name
        // still uses `nameLabel`, and the surface distance is still looked up by the original
        // label.
        if (platform::runtime::strcmpiText(f.label, "Ls")) optical_sensor = "Lu";
        if (platform::runtime::strcmpiText(f.label, "Ev")) optical_sensor = "Eu";
        // The negated result adds 1 for a failure and 0 for a success, and the loop goes on either
        // way: three files of which the second fails give 1.
        unwritten += !write_seabass_file(folder, level3a_fname + "SB_" + f.nameLabel + "_L3a.dat",
                                         optical_sensor, attribute_name, attribute_value, f, clock);
    });
    return unwritten;
}

}  // namespace kelvara::level3a
