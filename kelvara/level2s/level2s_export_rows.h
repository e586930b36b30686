// What the Level 2s SeaBASS and ASCII exports share: the ancillary lists of a pass, the unit texts,
// the sample times of a row and fast fixed-point formatting of the row values.
#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kelvara/export/export_file.h"
#include "kelvara/export/header_clock.h"
#include "platform/runtime/value.h"

namespace kelvara::level2s_export {

// The ancillary streams an export may show, in column order.
extern const std::vector<std::string> kAncillarySensors;

// Parallel lists, one entry per ancillary stream present.
struct AncillaryLists {
    std::vector<std::string> fields;  // the stream name followed by "_"
    std::vector<platform::runtime::Value> units;
    std::vector<platform::runtime::Value> data;
};

// Appends every ancillary stream of `record` whose field "data" + name + suffix exists.
void gatherAncillary(const platform::runtime::Value& record, const std::string& suffix,
                     AncillaryLists& lists);

// One optical sensor's series; the fields "datetag", "timetag2", ["depth",] "fields", "units" and
// "data", each followed by `name`. Sets the SeaBASS start and end dates and times from its first
// and last samples.
struct OpticalSeries {
    platform::runtime::Value datetag, timetag2, depth, wlens, units, data;
};
OpticalSeries fetchOpticalSeries(const platform::runtime::Value& Instrument,
                                 const std::string& name, bool withDepth);

// The elements of a cell list, and their texts, for the entries that take the lists as cells.
std::vector<platform::runtime::Value> listElements(const platform::runtime::Value& list);
std::vector<std::string> listNames(const platform::runtime::Value& list);

// The first n samples of a series, as a column.
platform::runtime::Value firstSamples(const platform::runtime::Value& series, std::size_t n);

// Whether `record` is a struct with the field (a stream is present when its data field is).
bool hasStream(const platform::runtime::Value& record, const std::string& field);
// n depths at the surface distance of the reference's radiance sensor (LS_DIST_SURF), NaN when
// that global holds no number.
platform::runtime::Value surfaceDepths(std::size_t n);
// When LS_DIST_SURF holds no number, prints the line saying that the depths of `fileName` (an Ls
// or Ev table, which takes them from it) are written as `writtenAs`.
void reportSurfaceDistance(const std::string& who, const std::string& fileName,
                           const std::string& writtenAs);
// A SeaBASS Ls or Ev file cannot say its depth without LS_DIST_SURF (the archive takes no
// missing depth): true, with the line naming the distance and the file, when it holds no number.
bool seabassLacksSurfaceDistance(const std::string& who, const std::string& fileName);
// The distance (m) to the surface of the instrument context's sensor `name` (the global Sensor
// table, names compared without case): the measurement depth of a table without a depth column.
// 0 when the context has no such sensor or gives it no distance.
double sensorSurfaceDistance(const std::string& name);

// "PRO" in any case: a profile-like table with depth and ancillary columns.
bool isProfileType(const std::string& sensor_type);

// The texts of a unit list (a cell of texts, or one text).
std::vector<std::string> unitTexts(const platform::runtime::Value& units);
// One unit text per channel of a table of n channels: unit k of `units`, the last one where the
// list is shorter (empty where there is none), so that a file has as many units as fields.
platform::runtime::Value channelUnits(const platform::runtime::Value& units, std::size_t n);
// The first unit of an ancillary stream, "'C'" as "degreesC".
std::string ancillaryUnit(const platform::runtime::Value& units);
std::string withoutQuotes(std::string text);

// A sample's calendar time: false when its serial date is no date.
struct SampleTime {
    int year, month, day, hour, minute, second;
    std::string dateDigits() const;  // yyyymmdd
    std::string clockText() const;   // HH:MM:SS, whole seconds
};
bool calendarTime(double serialDate, SampleTime& t);
// The serial dates of a series' samples (TIMETAG2 first, DATETAG second), as many as the shorter
// of the two series has.
std::vector<double> serialDates(const platform::runtime::Value& timetag2,
                                const platform::runtime::Value& datetag);
// Sets the SeaBASS start and end dates and times (SBASS_START_DATE ... SBASS_END_TIME) from the
// first and last of the first `rows` samples that have a calendar date, the rows a file writes;
// with none, all four are "NA" and `failureLine` (when not empty) is printed.
void setSeabassTimes(const std::vector<double>& serialDates, std::size_t rows,
                     const std::string& failureLine);

// Appends `v` as printf's "%.<precision>f" would, with NaN and Inf spelled as the runtime's
// formatted print spells them.
void appendFixed(std::string& out, double v, int precision);

// The i-th element (from 0) of a series, false when the series is shorter.
inline bool elementAt(const platform::runtime::Value& series, std::size_t i, double& v) {
    const auto n = series.numbers();
    if (i >= n.size()) return false;
    v = n[i];
    return true;
}

// One export file: where it goes, the Level 2 file's header tags, the sensor and its rows, and
// "PRO" (depth and ancillary columns shown) or "REF".
struct ExportTable {
    std::string directory;
    std::string fileName;
    std::string opticalSensor;
    platform::runtime::Value attributeName, attributeValue;
    platform::runtime::Value datetag, timetag2, depth, wavelengths, opticalUnits, opticalData;
    AncillaryLists ancillary;
    std::string sensorType;
};

// The step's local-function entries of one export: its driver (6 inputs) and its one-file
// writer (15 inputs, the ancillary lists as cells), each named "masterlevel2merging/" + name.
// The driver gives the number of files it could not write, the writer whether it wrote its file.
using ExportDriver = std::size_t (*)(const std::string&, const std::string&,
                                     const platform::runtime::Value&,
                                     const platform::runtime::Value&,
                                     const platform::runtime::Value&,
                                     const platform::runtime::Value&, const HeaderClock&);
using ExportFileWriter = bool (*)(const ExportTable&, const HeaderClock&);
void registerExportEntries(const std::string& driverName, int driverLine, ExportDriver driver,
                           const std::string& writerName, int writerLine, ExportFileWriter writer);

// Creates the export folder when it is missing; a folder that cannot be made shows up as each
// file's open failure.
void ensureFolder(const std::filesystem::path& folder);

// Opens `folder`/`fileName` as a whole-or-nothing export; gives nullptr after a line when the name
// is not a plain file name or the folder cannot hold the file: `openFailure` (the writer's own
// text), then which file and why.
std::unique_ptr<ExportFile> openExport(const std::filesystem::path& folder,
                                       const std::string& fileName, const std::string& openFailure);

// How a table's rows look. Each row: the time columns of its sample, then the depth (when
// given), the ancillary values and the channels, each after the separator.
struct RowStyle {
    char separator;
    // Appends the time columns of sample i (from 0).
    void (*timeColumns)(std::string& row, const SampleTime& t, std::size_t i, const void* context);
    const void* context;
    double (*depthValue)(double);
    double (*ancillaryValue)(double);
    double (*opticalValue)(double);
};
// The time columns of a SeaBASS row: yyyymmdd,HH:MM:SS.
void dateAndClock(std::string& row, const SampleTime& t, std::size_t i, const void* context);
// The time columns of an ASCII row: date, day of year ("%3.0f") and decimal hour of sample i, the
// context being the samples' GeneratedecimalhourResult.
void dayAndHour(std::string& row, const SampleTime& t, std::size_t i, const void* context);

// The missing value the SeaBASS header declares ("/missing=-999").
inline constexpr double kMissingValue = -999.0;

// Value rules of the row columns: as they are; the missing value for NaN; the missing value for
// NaN and for a negative radiance.
inline double unchanged(double v) {
    return v;
}
inline double missingIfNaN(double v) {
    return std::isnan(v) ? kMissingValue : v;
}
inline double missingRadiance(double v) {
    return std::isnan(v) || v < 0 ? kMissingValue : v;
}

// The rows of an export, one per row of `optical_data` whose sample has a date; `depth` empty
// and `ancillary` empty leave those columns out. False, after the console line of reportRow,
// when a row lacks a value or cannot be written.
bool writeRows(ExportFile& file, const std::vector<double>& serialDates,
               const platform::runtime::Value& depth,
               const std::vector<platform::runtime::Value>& ancillary,
               const platform::runtime::Value& optical_data, const RowStyle& style,
               const std::string& who);

// The console line for a data row that cannot be written; the file is then not kept.
void reportRow(const ExportFile& file, std::size_t rowNumber, const std::string& who);
// Writes one data row; false (and the line of reportRow) when the stream failed.
bool rowWritten(ExportFile& file, const std::string& row, std::size_t rowNumber,
                const std::string& who);
// Keeps a finished export; false after a line naming the file and why when it cannot be kept.
[[nodiscard]] bool keepExport(ExportFile& file, const std::string& who);

}  // namespace kelvara::level2s_export
