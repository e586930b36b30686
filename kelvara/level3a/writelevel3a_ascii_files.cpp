/*
 * Writes the ASCII exports of a Level 3a step, one .dat file for each sensor file that
 * forEachSensorFile hands over. Each file is opened, given its header, filled with rows and then
 * kept, in that order. A file that reports failure is counted and the next one is still tried, so
 * the caller gets the number of unwritten files.
 */
#include "kelvara/level3a/writelevel3a_ascii_files.h"

#include <cmath>
#include <filesystem>

#include "kelvara/export/ascii_write_header.h"
#include "kelvara/level2s/generatedecimalhour.h"
#include "kelvara/level2s/level2s_export_rows.h"
#include "kelvara/level2s/writelevel2s_ascii_files.h"
#include "kelvara/level3a/export_tables.h"
#include "platform/runtime/print.h"

namespace kelvara::level3a {

namespace ex = level2s_export;

namespace {

const char* const kWho = "write_ascii_file";

// Light values below zero and missing ones read as no light.
double lightValue(double v) {
    // NaN needs its own test because comparing it with 0 is false: -0.2 and NaN both give 0, while
    // 0.35 stays.
    return std::isnan(v) || v < 0 ? 0.0 : v;
}

bool write_ascii_file(const std::filesystem::path& folder, const std::string& ascii_fname,
                      const Value& attribute_name, const Value& attribute_value,
                      const SensorFile& f, const HeaderClock& clock) {
    platform::runtime::printLine("(Level 3a) Writing ASCII File: " + ascii_fname);
    auto file = ex::openExport(folder, ascii_fname,
                               "write_ascii_file: Unable to open a new ASCII file to write to.");
    if (!file) return false;
    // The same mark goes to the field line and the unit line, so both are told alike whether there
    // is a depth column.
    const Value depthMark = f.hasDepth ? Value(1.0) : Value();
    const AsciiGenerateFieldsResult lines =
        AsciiGenerateFields(depthMark, f.label, f.wavelengths, f.ancillary_fields, f.sensor_type);
    const std::string units =
        AsciiGenerateUnits(depthMark, f.channel_units, f.ancillary_units, f.sensor_type);
    ascii_write_header(file->stream(), attribute_name, attribute_value, lines.fields, units,
                       lines.wl_line, Value(0), "L3a", clock);

    const std::vector<double> serial = ex::serialDates(f.timetag2, f.datetag);
    const GeneratedecimalhourResult hours = generatedecimalhour(
        ex::firstSamples(f.timetag2, serial.size()), ex::firstSamples(f.datetag, serial.size()));
    // The style holds a pointer to the local hours, so it must not be used after this function
    // returns.
    const ex::RowStyle style{'\t',          ex::dayAndHour, &hours,
                             ex::unchanged, ex::unchanged,  lightValue};
    // The export is kept only when writeRows succeeded; either failure makes the result false.
    return ex::writeRows(*file, serial, f.depth, f.ancillary, f.channels, style, kWho) &&
           ex::keepExport(*file, kWho);
}

}  // namespace

std::size_t writelevel3a_ascii_files(const std::string& directory, const std::string& level3a_fname,
                                     const Value& attribute_name, const Value& attribute_value,
                                     const std::vector<Instrument>& instruments,
                                     const HeaderClock& clock) {
    const std::filesystem::path folder = std::filesystem::path(directory) / "Ascii Files";
    ex::ensureFolder(folder);
    std::size_t unwritten = 0;
    forEachSensorFile(instruments, [&](const SensorFile& f) {
        // The negated result adds 1 per failed file. The name parts are joined without a
        // separator, so nameLabel has to bring its own.
        unwritten += !write_ascii_file(folder, level3a_fname + f.nameLabel + "_L3a.dat",
                                       attribute_name, attribute_value, f, clock);
    });
    return unwritten;
}

}  // namespace kelvara::level3a
