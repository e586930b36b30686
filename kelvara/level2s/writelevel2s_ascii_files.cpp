/*
 * Writes the merged Level 2s streams as tab-separated text files, one per sensor, into the folder
 * "Ascii Files". writelevel2s_ascii_files picks the streams and their columns; write_ascii_file
 * builds the header lines, writes them and then the rows. With a profiler record the down-cast
 * fields of both records are used, without one the whole reference streams. The sensor type PRO or
 * REF decides whether depth and ancillary columns appear, and names, units and rows must follow it
 * alike or the columns shift.
 */
#include "kelvara/level2s/writelevel2s_ascii_files.h"

#include <cmath>
#include <filesystem>

#include "kelvara/export/ascii_write_header.h"
#include "kelvara/level2s/RenameAncillaryFields.h"
#include "kelvara/level2s/generatedecimalhour.h"
#include "kelvara/level2s/get_profiler_optical_data.h"
#include "kelvara/level2s/get_reference_optical_data.h"
#include "kelvara/level2s/level2s_export_rows.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;
namespace ex = level2s_export;

namespace {

const char* const kWho = "write_ascii_file";

// NaN fails the comparison and passes through unchanged; -0.002 becomes 0.
double zeroIfNegative(double v) {
    return v < 0 ? 0.0 : v;
}

}  // namespace

// fields and wl_line grow in step, one item per column. For a profile with depth, one ancillary
// field and sensor Lu at 412 and 443, fields ends in Lu412.00 and Lu443.00 and wl_line reads 0, 0,
// 0, 0, 0, 412.00, 443.00: a zero marks a column without a wavelength. An empty depth, or a type
// that is not a profile, leaves out the depth column.
AsciiGenerateFieldsResult AsciiGenerateFields(const Value& depth, const std::string& sensor,
                                              const Value& optical_wlens,
                                              const std::vector<std::string>& ancillary_fields,
                                              const std::string& sensor_type) {
    const bool profile = ex::isProfileType(sensor_type);
    AsciiGenerateFieldsResult r;
    if (!depth.isEmpty() && profile) {
        r.fields = "date\tdoy\ttime\tdepth";
        r.wl_line = "0\t0\t0\t0";
    } else {
        r.fields = "date\tdoy\ttime";
        r.wl_line = "0\t0\t0";
    }
    if (!ancillary_fields.empty() && profile)
        for (const std::string& name : RenameAncillaryFields(ancillary_fields)) {
            (r.fields += '\t') += name;
            r.wl_line += "\t0";
        }
    for (double w : optical_wlens.numbers()) {
        (r.fields += '\t') += sensor;
        ex::appendFixed(r.fields, w, 2);
        r.wl_line += '\t';
        ex::appendFixed(r.wl_line, w, 2);
    }
    return r;
}

// Follows the column order and the profile test of AsciiGenerateFields: time, depth, ancillary,
// optical. It adds one unit per element given, so the caller must pass one for each ancillary
// field and each wavelength.
std::string AsciiGenerateUnits(const Value& depth, const Value& optical_units,
                               const std::vector<Value>& ancillary_units,
                               const std::string& sensor_type) {
    const bool profile = ex::isProfileType(sensor_type);
    std::string units = !depth.isEmpty() && profile ? "yyyymmdd\tDDD\thh.hhhhhhhh\tm"
                                                    : "yyyymmdd\tDDD\thh.hhhhhhhh";
    if (profile)
        for (const Value& u : ancillary_units) (units += '\t') += ex::ancillaryUnit(u);
    for (const std::string& u : ex::unitTexts(optical_units)) (units += '\t') += u;
    return ex::withoutQuotes(std::move(units));
}

bool write_ascii_file(const ex::ExportTable& t, const HeaderClock& clock) {
    platform::runtime::printLine("(Level 2s) Writing ASCII File: " + t.fileName);
    auto file = ex::openExport(t.directory, t.fileName,
                               "write_ascii_file: Unable to open a new ASCII file to write to.");
    // The header is not started yet, so a failed open ends here and the caller counts the file as
    // unwritten.
    if (!file) return false;
    const AsciiGenerateFieldsResult lines = AsciiGenerateFields(
        t.depth, t.opticalSensor, t.wavelengths, t.ancillary.fields, t.sensorType);
    const std::string units =
        AsciiGenerateUnits(t.depth, ex::channelUnits(t.opticalUnits, t.wavelengths.numel()),
                           t.ancillary.units, t.sensorType);
    ascii_write_header(file->stream(), t.attributeName, t.attributeValue, lines.fields, units,
                       lines.wl_line, Value(0), "L2s", clock);

    const bool profile = ex::isProfileType(t.sensorType);
    const std::vector<double> serial = ex::serialDates(t.timetag2, t.datetag);
    // The tags are cut to the number of serial dates, so that the decimal hours match the rows
    // written below.
    const GeneratedecimalhourResult hours = generatedecimalhour(
        ex::firstSamples(t.timetag2, serial.size()), ex::firstSamples(t.datetag, serial.size()));
    // The style points at hours, which therefore has to live until writeRows is done. Only the
    // last filter changes values, setting negative ones to zero.
    const ex::RowStyle style{'\t',          ex::dayAndHour, &hours,
                             ex::unchanged, ex::unchanged,  zeroIfNegative};
    // keepExport runs only after writeRows succeeds, and a failure in either makes the result
    // false. Depth and ancillary data are held back for a REF sensor to match its header.
    return ex::writeRows(*file, serial, profile ? t.depth : Value(),
                         profile ? t.ancillary.data : std::vector<Value>{}, t.opticalData, style,
                         kWho) &&
           ex::keepExport(*file, kWho);
}

// Returns how many files could not be written. A stream that is absent is skipped and does not
// count.
std::size_t writelevel2s_ascii_files(const std::string& directory, const std::string& level2s_fname,
                                     const Value& attribute_name, const Value& attribute_value,
                                     const Value& Profiler, const Value& Reference,
                                     const HeaderClock& clock) {
    const std::string folder = (std::filesystem::path(directory) / "Ascii Files").string();
    ex::ensureFolder(folder);
    std::size_t unwritten = 0;
    // A base name cast1 and sensor Lu give cast1Lu_L2s.dat.
    auto fileName = [&](const std::string& name) { return level2s_fname + name + "_L2s.dat"; };
    static const std::vector<std::string> kProfilerSensors = {"Lu", "Ld", "Ed", "Eu"};
    static const std::vector<std::string> kReferenceSensors = {"Es", "Ls", "Ev"};

    if (!Profiler.isEmpty()) {
        ex::AncillaryLists profilerLists;
        ex::gatherAncillary(Profiler, "_downcast", profilerLists);
        for (const std::string& name : kProfilerSensors) {
            const std::string S = platform::runtime::upper(name);
            if (!ex::hasStream(Profiler, "data" + S + "_downcast")) continue;
            const GetProfilerOpticalDataResult s = get_profiler_optical_data(Profiler, S);
            // The negated bool adds 1 for a failed file and 0 for a written one; the loop goes on
            // to the next sensor either way.
            unwritten += !write_ascii_file(
                {folder, fileName(name), name, attribute_name, attribute_value, s.datetag,
                 s.timetag2, s.depth, s.wlens, s.units, s.data, profilerLists, "PRO"},
                clock);
        }
        if (Reference.isEmpty()) return unwritten;
        // The surface radiance and upwelling irradiance read as profiles with the profiler's
        // ancillary columns; the surface irradiance shows none.
        const ex::AncillaryLists none;
        for (const std::string& name : kReferenceSensors) {
            const std::string S = platform::runtime::upper(name);
            if (!ex::hasStream(Reference, "data" + S + "_downcast")) continue;
            // The type goes with the choice of lists: REF for ES also suppresses the depth column,
            // although s.depth is handed over.
            const bool profile = S == "LS" || S == "EV";
            const ex::AncillaryLists& lists = profile ? profilerLists : none;
            // The profiler's reader serves the reference record here, since the stream being
            // exported is a down-cast one like the profiler's.
            const GetProfilerOpticalDataResult s = get_profiler_optical_data(Reference, S);
            unwritten += !write_ascii_file(
                {folder, fileName(name), name, attribute_name, attribute_value, s.datetag,
                 s.timetag2, s.depth, s.wlens, s.units, s.data, lists, profile ? "PRO" : "REF"},
                clock);
        }
        return unwritten;
    }
    if (Reference.isEmpty()) return unwritten;
    ex::AncillaryLists lists;
    // Without a profiler record the whole streams are exported, so the field names carry no
    // suffix.
    ex::gatherAncillary(Reference, "", lists);
    for (const std::string& name : kReferenceSensors) {
        const std::string S = platform::runtime::upper(name);
        if (!ex::hasStream(Reference, "data" + S)) continue;
        const GetReferenceOpticalDataResult s = get_reference_optical_data(Reference, S);
        const bool profile = name == "Ls" || name == "Ev";
        if (profile) ex::reportSurfaceDistance(kWho, fileName(name), "NaN");
        // LS and EV take their depths from surfaceDepths, sized by the number of samples, so that
        // they still get the depth column of a profile.
        const Value depth = profile ? ex::surfaceDepths(s.datetag.numel()) : Value();
        unwritten += !write_ascii_file(
            {folder, fileName(name), name, attribute_name, attribute_value, s.datetag, s.timetag2,
             depth, s.wlens, s.units, s.data, lists, profile ? "PRO" : "REF"},
            clock);
    }
    return unwritten;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerAsciiExport() {
    using platform::runtime::textOf;
    const std::string module = "masterlevel2merging";
    ex::registerExportEntries("writelevel2s_ascii_files", 561, writelevel2s_ascii_files,
                              "write_ascii_file", 1092, write_ascii_file);
    platform::runtime::registerLocalFunction(
        module, {"AsciiGenerateFields",
                 [](int, const Args& a) -> Results {
                     platform::runtime::checkArgumentCount(a.size(), 5, 5);
                     auto r = AsciiGenerateFields(a[0], textOf(a[1]), a[2], ex::listNames(a[3]),
                                                  textOf(a[4]));
                     // Callers by name get wl_line first and fields second.
                     return {Value(r.wl_line), Value(r.fields)};
                 },
                 5, 2, module + "/AsciiGenerateFields", 1230});
    platform::runtime::registerLocalFunction(
        module,
        {"AsciiGenerateUnits",
         [](int, const Args& a) -> Results {
             platform::runtime::checkArgumentCount(a.size(), 4, 4);
             return {Value(AsciiGenerateUnits(a[0], a[1], ex::listElements(a[2]), textOf(a[3])))};
         },
         4, 1, module + "/AsciiGenerateUnits", 1187});
}
}  // namespace

namespace entries {
void writelevel2s_ascii_files() {
    registerAsciiExport();
}
}  // namespace entries

}  // namespace kelvara
