/*
 * Turns merged profiler and reference records into comma-separated SeaBASS tables. The top
 * function walks fixed stream lists, fetches the data of a stream that is present, pairs it with
 * ancillary lists gathered beforehand, and hands the bundle to the single-table writer. That
 * writer opens an export, builds the field and unit lines, sets the header times, writes header
 * and rows, and keeps the export last. The sensor type "PRO" or "REF" travels with the table and
 * decides in names, units and rows alike whether depth and ancillary columns appear. Failures come
 * back as false and are summed into a count.
 */
#include "kelvara/level2s/writelevel2s_seabass_files.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "kelvara/export/seabass_write_header.h"
#include "kelvara/level2s/RenameAncillaryFields.h"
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

const char* const kWho = "write_seabass_file";

// Bundles a fetched down-cast stream with its names and lists into an ExportTable. The initializer
// is positional, so its order must follow the struct's members; several neighbours are plain
// Values, and swapping two of them would still compile.
bool writeFetched(const std::string& folder, const std::string& fname, const std::string& sensor,
                  const Value& names, const Value& values, const GetProfilerOpticalDataResult& s,
                  const ex::AncillaryLists& lists, const std::string& sensor_type,
                  const HeaderClock& clock) {
    return write_seabass_file({folder, fname, sensor, names, values, s.datetag, s.timetag2, s.depth,
                               s.wlens, s.units, s.data, lists, sensor_type},
                              clock);
}

}  // namespace

// The conditions for depth and ancillary names must match those in SeabassGenerateUnits and in the
// rows, or columns shift against their names. With a filled depth, "PRO", no ancillary fields,
// sensor "Lu" and wavelengths 412.5 and 443, the line is "date,time,depth,Lu412.50,Lu443.00"; with
// "REF" it starts "date,time,Lu412.50".
std::string SeabassGenerateFields(const Value& depth, const std::string& sensor,
                                  const Value& optical_wlens,
                                  const std::vector<std::string>& ancillary_fields,
                                  const std::string& sensor_type) {
    const bool profile = ex::isProfileType(sensor_type);
    std::string fields = !depth.isEmpty() && profile ? "date,time,depth" : "date,time";
    if (!ancillary_fields.empty() && profile)
        for (const std::string& name : RenameAncillaryFields(ancillary_fields))
            (fields += ',') += name;
    for (double w : optical_wlens.numbers()) {
        (fields += ',') += sensor;
        ex::appendFixed(fields, w, 2);
    }
    return fields;
}

// Adds one entry per optical unit text, so `optical_units` needs a text for each channel to keep
// pace with the field line. Quotes are stripped from the finished line, which covers the ancillary
// units too.
std::string SeabassGenerateUnits(const Value& depth, const Value& optical_units,
                                 const std::vector<Value>& ancillary_units,
                                 const std::string& sensor_type) {
    const bool profile = ex::isProfileType(sensor_type);
    std::string units = !depth.isEmpty() && profile ? "yyyymmdd,hh:mm:ss,m" : "yyyymmdd,hh:mm:ss";
    if (!ancillary_units.empty() && profile)
        for (const Value& u : ancillary_units) (units += ',') += ex::ancillaryUnit(u);
    for (const std::string& u : ex::unitTexts(optical_units)) (units += ',') += u;
    return ex::withoutQuotes(std::move(units));
}

bool write_seabass_file(const ex::ExportTable& t, const HeaderClock& clock) {
    platform::runtime::printLine("(Level 2s) Writing SeaBASS File: " + t.fileName);
    auto file =
        ex::openExport(t.directory, t.fileName,
                       "write_seabass_file: Unable to open a new SeaBASS file to write to.");
    // Nothing after this runs without an open file, and the caller counts the table as not
    // written.
    if (!file) return false;
    const std::string fields = SeabassGenerateFields(t.depth, t.opticalSensor, t.wavelengths,
                                                     t.ancillary.fields, t.sensorType);
    // The units are requested by wavelength count because the field line has one name per
    // wavelength.
    const std::string units =
        SeabassGenerateUnits(t.depth, ex::channelUnits(t.opticalUnits, t.wavelengths.numel()),
                             t.ancillary.units, t.sensorType);
    // A profile with an empty depth has no depth column, so it gets a measurement depth in the
    // header just as a "REF" table does.
    const bool profile = ex::isProfileType(t.sensorType);
    // A table without a depth column lies at its sensor's distance to the surface.
    const std::optional<double> measurementDepth =
        !t.depth.isEmpty() && profile
            ? std::nullopt
            : std::optional(ex::sensorSurfaceDistance(platform::runtime::upper(t.opticalSensor)));
    // The header starts and ends where the rows do; a series without any date was named when
    // it was fetched.
    const std::vector<double> dates = ex::serialDates(t.timetag2, t.datetag);
    // Has to come before the header call, which is handed no dates of its own.
    ex::setSeabassTimes(dates, t.opticalData.rows(), "");
    seabass_write_header(file->stream(), t.attributeName, t.attributeValue, fields, units, Value(0),
                         "2s", measurementDepth, clock);

    const ex::RowStyle style{
        ',', ex::dateAndClock, nullptr, ex::missingIfNaN, ex::missingIfNaN, ex::missingRadiance};
    // Depth and ancillary data are left out for a non-profile table, so the rows carry the columns
    // the field line names. The && reaches keepExport only when writeRows succeeded.
    return ex::writeRows(*file, dates, profile ? t.depth : Value(),
                         profile ? t.ancillary.data : std::vector<Value>{}, t.opticalData, style,
                         kWho) &&
           ex::keepExport(*file, kWho);
}

// With a profiler, both records are read through their "_downcast" fields; without one, the
// reference is read through its unsuffixed fields. When both records are empty the folder is still
// ensured and the count is 0.
std::size_t writelevel2s_seabass_files(const std::string& directory,
                                       const std::string& level2s_fname,
                                       const Value& attribute_name, const Value& attribute_value,
                                       const Value& Profiler, const Value& Reference,
                                       const HeaderClock& clock) {
    const std::string folder = (std::filesystem::path(directory) / "SeaBASS Files").string();
    ex::ensureFolder(folder);
    // A stream the record lacks is skipped without being counted. The `!` on a writer's result
    // adds 1 for false and 0 for true.
    std::size_t unwritten = 0;
    auto fileName = [&](const std::string& name) {
        return level2s_fname + "SB_" + name + "_L2s.dat";
    };
    static const std::vector<std::string> kProfilerSensors = {"Lu", "Ed", "Eu"};
    static const std::vector<std::string> kReferenceSensors = {"Es", "Ld", "Lt", "Li", "Ls", "Ev"};

    if (!Profiler.isEmpty()) {
        ex::AncillaryLists profilerLists;
        ex::gatherAncillary(Profiler, "_downcast", profilerLists);
        for (const std::string& name : kProfilerSensors) {
            // Record fields carry the upper-case name while file and column names keep the mixed
            // case: "Lu" is looked up as "dataLU_downcast".
            const std::string S = platform::runtime::upper(name);
            if (!ex::hasStream(Profiler, "data" + S + "_downcast")) continue;
            unwritten +=
                !writeFetched(folder, fileName(name), name, attribute_name, attribute_value,
                              get_profiler_optical_data(Profiler, S), profilerLists, "PRO", clock);
        }
        if (Reference.isEmpty()) return unwritten;
        ex::AncillaryLists referenceLists;
        ex::gatherAncillary(Reference, "_downcast", referenceLists);
        // The surface radiance and upwelling irradiance read as profiles: the reference's own
        // ancillary columns, then the profiler's.
        ex::AncillaryLists bothLists = referenceLists;
        // Gathers into the copy, so `referenceLists` stays free of the profiler's columns.
        ex::gatherAncillary(Profiler, "_downcast", bothLists);
        for (const std::string& name : kReferenceSensors) {
            const std::string S = platform::runtime::upper(name);
            if (!ex::hasStream(Reference, "data" + S + "_downcast")) continue;
            const bool profile = S == "LS" || S == "EV";
            unwritten +=
                !writeFetched(folder, fileName(name), name, attribute_name, attribute_value,
                              get_profiler_optical_data(Reference, S),
                              profile ? bothLists : referenceLists, profile ? "PRO" : "REF", clock);
        }
        return unwritten;
    }
    if (Reference.isEmpty()) return unwritten;
    ex::AncillaryLists lists;
    ex::gatherAncillary(Reference, "", lists);
    for (const std::string& name : kReferenceSensors) {
        const std::string S = platform::runtime::upper(name);
        if (!ex::hasStream(Reference, "data" + S)) continue;
        const GetReferenceOpticalDataResult s = get_reference_optical_data(Reference, S);
        Value depth;
        std::string sensor = name, sensor_type = "REF";
        // These two are written as profiles at a made-up depth, one value per date tag. Only the
        // column names change: "Ls" at 412.5 becomes "Lu412.50", while the file is still named
        // after "Ls".
        if (name == "Ls" || name == "Ev") {
            // The `continue` bypasses the adding statement at the end of the loop, so the refused
            // table is counted here.
            if (ex::seabassLacksSurfaceDistance(kWho, fileName(name))) {
                ++unwritten;
                continue;
            }
            depth = ex::surfaceDepths(s.datetag.numel());
            sensor = name == "Ls" ? "Lu" : "Eu";
            sensor_type = "PRO";
        }
        unwritten += !write_seabass_file(
            {folder, fileName(name), sensor, attribute_name, attribute_value, s.datetag, s.timetag2,
             depth, s.wlens, s.units, s.data, lists, sensor_type},
            clock);
    }
    return unwritten;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

// Makes both writers and both line builders callable through the runtime. The lambdas unpack
// arguments by position, so their order must stay that of the C++ parameters.
void registerSeabassExport() {
    using platform::runtime::textOf;
    const std::string module = "masterlevel2merging";
    ex::registerExportEntries("writelevel2s_seabass_files", 370, writelevel2s_seabass_files,
                              "write_seabass_file", 771, write_seabass_file);
    platform::runtime::registerLocalFunction(
        module, {"SeabassGenerateFields",
                 [](int, const Args& a) -> Results {
                     platform::runtime::checkArgumentCount(a.size(), 5, 5);
                     return {Value(SeabassGenerateFields(a[0], textOf(a[1]), a[2],
                                                         ex::listNames(a[3]), textOf(a[4])))};
                 },
                 5, 1, module + "/SeabassGenerateFields", 959});
    platform::runtime::registerLocalFunction(
        module,
        {"SeabassGenerateUnits",
         [](int, const Args& a) -> Results {
             platform::runtime::checkArgumentCount(a.size(), 4, 4);
             return {Value(SeabassGenerateUnits(a[0], a[1], ex::listElements(a[2]), textOf(a[3])))};
         },
         4, 1, module + "/SeabassGenerateUnits", 1002});
}
}  // namespace

namespace entries {
// Registers the entries and writes no file; it shares the writer's name but lives in namespace
// `entries`.
void writelevel2s_seabass_files() {
    registerSeabassExport();
}
}  // namespace entries

}  // namespace kelvara
