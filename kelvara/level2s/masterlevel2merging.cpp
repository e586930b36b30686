/*
 * Turns one Level 2 file into a Level 2s file whose instrument streams share common depth or time
 * coordinates. Control runs from readLevel2File, which loads the kept groups into CalFile, through
 * prepareStreams, which corrects the clocks, builds and merges the records and forms the
 * coordinates, to writeLevel2s and the text exports. The order matters: GPS fixes set the clock
 * offset before anything is resampled, the tables in CalFile are released once their records are
 * built, and the exports use the gridded records that writing leaves behind. Failures inside the
 * main sequence are caught there and reported as error 1.
 */
#include "kelvara/level2s/masterlevel2merging.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/editing/createtimedatatimer.h"
#include "kelvara/level2s/configuredksstructure.h"
#include "kelvara/level2s/configureecosensor.h"
#include "kelvara/level2s/configuregpsstructure.h"
#include "kelvara/level2s/configureprofilerstructure.h"
#include "kelvara/level2s/configurereferencestructure.h"
#include "kelvara/level2s/convertgpstimedate.h"
#include "kelvara/level2s/filterpressuredata.h"
#include "kelvara/level2s/generateinterppressure.h"
#include "kelvara/level2s/gpstimeadjust.h"
#include "kelvara/level2s/level2sdksdataintegration.h"
#include "kelvara/level2s/level2secosensordataintegration.h"
#include "kelvara/level2s/level2sgpsdataintegration.h"
#include "kelvara/level2s/level2sprofilerdataintegration.h"
#include "kelvara/level2s/level2sreferencedataintegration.h"
#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/level2s/qntnetdkshandler.h"
#include "kelvara/level2s/qntnetecosensorhandler.h"
#include "kelvara/level2s/qntnetgpshandler.h"
#include "kelvara/level2s/qntnetprofilerhandler.h"
#include "kelvara/level2s/qntnetreferencehandler.h"
#include "kelvara/level2s/record_fields.h"
#include "kelvara/level2s/writelevel2s_ascii_files.h"
#include "kelvara/level2s/writelevel2s_seabass_files.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/logger_start.h"
#include "kelvara/levelfile/processing_level.h"
#include "kelvara/parameters/parameter_catalogue.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::getGlobal;
using platform::runtime::printLine;
using platform::runtime::strcmpiText;
using platform::runtime::Value;
using namespace level2s;

namespace {

// A sensor whose name begins with one of these, in any case, gets distance fields carrying its own
// name; applySensorTable uses the list for nothing else.
const std::vector<std::string> kOpticalHeads{"Lu", "Ed", "Eu", "Es", "Ls", "Ld", "Ef", "Ev"};

// An HDF4 failure ends the step with the library's account of it.
const levelfile::StepErrors hdfErrors{"kelvara:level2s:hdf", ""};

// Positions leave here counted from 1, so {0, 2} becomes the row 1 3. Code that reads these rows
// back must subtract 1 before indexing CalFile.
Value positionsRow(const std::vector<std::size_t>& zeroBasedPositions) {
    std::vector<double> v;
    for (std::size_t p : zeroBasedPositions) v.push_back(static_cast<double>(p + 1));
    return Value::row(std::move(v));
}

// The value of the first attribute whose name begins with `prefix` (any case); empty text when
// the group has none.
Value attributeBeginningWith(const std::vector<std::pair<std::string, Value>>& attrs,
                             std::string_view prefix) {
    for (const auto& [name, value] : attrs)
        if (startsWithNoCase(name, prefix)) return value;
    return Value("");
}

// Rows of texts, one per record, trailing blanks removed.
Value textColumn(const Value& field) {
    // A text field comes back with one record per column.
    std::vector<std::string> rows;
    // The characters of one record lie next to each other, since each record is a column. With a
    // width of 5, record 2 (from 0) takes characters 10 to 14.
    const std::size_t width = field.rows();
    const std::size_t n = field.isEmpty() ? 0 : field.cols();
    const auto chars = field.chars();
    for (std::size_t r = 0; r < n; ++r) {
        std::string t(chars.begin() + static_cast<std::ptrdiff_t>(r * width),
                      chars.begin() + static_cast<std::ptrdiff_t>(r * width + width));
        // The text ends at its first NUL, so padding or leftovers behind it are cut before
        // trailing blanks are removed.
        t.erase(std::find(t.begin(), t.end(), '\0'), t.end());
        rows.push_back(platform::runtime::deblank(t));
    }
    return Value::charMatrix(rows);
}

// Copies the rate and distances of the matching entries of the global Sensor table into
// CalFile(j). An optical sensor named "Lu" sets distanceSurfaceLu, any other sensor the plain
// distanceSurface. Several entries may share one calibration file: optical ones with different
// names each leave their own distances, while the rate and the plain fields keep the last match.
// Without a usable Sensor table nothing is set.
void applySensorTable(Value& CalFile, std::size_t j, const std::string& calfile) {
    const Value& sensors = getGlobal("Sensor");
    if (!sensors.isStruct() || !sensors.hasField("calfile") || !sensors.hasField("name")) return;
    for (std::size_t m = 0; m < sensors.numel(); ++m) {
        if (!strcmpiText(textOf(sensors.field("calfile", m)), calfile)) continue;
        const auto get = [&](const char* f) {
            // A column the Sensor table lacks gives an empty value, so the field is still created
            // in CalFile.
            return sensors.hasField(f) ? sensors.field(f, m) : Value();
        };
        CalFile.setField("rate", get("rate"), j);
        const std::string name = textOf(sensors.field("name", m));
        const bool optical =
            std::any_of(kOpticalHeads.begin(), kOpticalHeads.end(),
                        [&](const std::string& h) { return startsWithNoCase(name, h); });
        const std::string suffix = optical ? name : std::string();
        CalFile.setField("distancePressure" + suffix, get("distancePressure"), j);
        CalFile.setField("distanceSurface" + suffix, get("distanceSurface"), j);
    }
}

// True for a table whose data the record of a group of kind `kind` takes.
bool tableTaken(const std::string& kind, std::string_view table) {
    if (startsWithNoCase(kind, "Profiler")) return profilerTakesTable(table);
    if (startsWithNoCase(kind, "Reference")) return referenceTakesTable(table);
    if (startsWithNoCase(kind, "DKS")) return dksTakesTable(table);
    if (startsWithNoCase(kind, "GPS")) return gpsTakesTable(table);
    if (startsWithNoCase(kind, "ECO Series IOP")) return ecoSensorTakesTable(table);
    // A kind that matches no prefix above keeps the data of all its tables.
    return true;
}

// One kept group into CalFile(j).
void readGroup(const levelfile::LevelFile& file, const levelfile::Group& group,
               const std::string& kind, Value& CalFile, std::size_t j, bool takenTablesOnly) {
    // Read stopping at a failure, so every attribute has its name and value.
    std::vector<std::pair<std::string, Value>> attrs;
    for (const levelfile::GroupAttribute& a : group.attributes)
        attrs.emplace_back(*a.name, *a.value);
    const Value calfile = attributeBeginningWith(attrs, "CalFileName");
    CalFile.setField("typeFrame", attributeBeginningWith(attrs, "FrameType"), j);
    CalFile.setField("calfile", calfile, j);
    CalFile.setField("measureMode", attributeBeginningWith(attrs, "MeasMode"), j);
    CalFile.setField("typeClassification", Value(kind), j);

    std::vector<Value> names, data, fields, units;
    // Tables only (a nested group has no place in a Level 2 file); the continuation parts of a
    // wide table are read with its head.
    for (const levelfile::TableHead& head : group.tables) {
        // Upper case here is what lets loggerTags find TIMETAG2 and DATETAG by plain comparison.
        names.emplace_back(platform::runtime::upper(head.name));
        LocalReadVdataResult table = platform::runtime::inStage(
            "reading table " + names.back().text() + " of group " + kind,
            [&] { return tableRecords(hdfErrors.take(file.readTable(head.ref))); });
        // A table no record takes leaves an empty cell instead of being skipped. The four lists
        // therefore stay parallel, and a position found in the names is valid for the data, fields
        // and units too.
        data.push_back(takenTablesOnly && !tableTaken(kind, names.back().text())
                           ? Value()
                           : std::move(table.data));
        fields.emplace_back(table.field_list);
        units.push_back(std::move(table.units));
    }
    CalFile.setField("name", Value::cellRow(std::move(names)), j);
    CalFile.setField("data", Value::cellRow(std::move(data)), j);
    CalFile.setField("fields", Value::cellRow(std::move(fields)), j);
    CalFile.setField("units", Value::cellRow(std::move(units)), j);
    applySensorTable(CalFile, j, textOf(calfile));
}

}  // namespace

namespace level2s {

// Converts a table as read into one value whose class depends on its columns: a numeric matrix
// when no column is text, a character matrix for a single text column, and a cell array when text
// stands beside other columns. The table is taken by value because its buffers are moved out.
LocalReadVdataResult tableRecords(levelfile::Table table) {
    std::vector<std::string>& names = table.fields;
    std::vector<Value>& buffer = table.columns;
    // A table without records holds no values of any class.
    if (table.records <= 0) std::fill(buffer.begin(), buffer.end(), Value());
    // A field without a unit gets the empty text.
    std::vector<Value> units;
    for (std::optional<Value>& u : table.units) units.push_back(u ? std::move(*u) : Value(""));
    LocalReadVdataResult r;
    r.units = Value::cellRow(std::move(units));
    // A trailing Dark column is dropped from the names and the buffers together, so field_list and
    // data keep the same columns.
    if (!names.empty() && strcmpiText(names.back(), "Dark")) {
        names.pop_back();
        buffer.pop_back();
    }
    r.field_list = table.fieldList();
    // A negative record count is raised to 0 first; converted directly it would wrap to a huge
    // size.
    const std::size_t nRecords = static_cast<std::size_t>(std::max(table.records, 0));
    const bool numeric =
        std::none_of(buffer.begin(), buffer.end(), [](const Value& v) { return v.isChar(); });
    if (numeric && buffer.size() == 1 && buffer[0].isDouble() && buffer[0].numel() == nRecords &&
        nRecords > 0) {
        // A single column of doubles is the table's data as it is, stood upright.
        r.data = std::move(buffer[0]);
        // The values are reused without a copy, and only the shape is set to one row per record.
        r.data.reshape({nRecords, 1});
    } else if (numeric) {
        // The columns side by side, a short one made up with zeros.
        std::vector<double> out;
        out.reserve(nRecords * buffer.size());
        for (std::size_t k = 0; k < buffer.size(); ++k) {
            // Other numeric classes are converted to double so that the columns can share one
            // matrix; an empty column is left as it is and filled with zeros below.
            const Value col = buffer[k].isDouble() || buffer[k].isEmpty()
                                  ? buffer[k]
                                  : buffer[k].cast(platform::runtime::ClassId::Double);
            const auto in = col.numbers();
            const std::size_t n = std::min(in.size(), nRecords);
            // At most nRecords values are taken from a column and the rest made up, so each column
            // adds exactly nRecords numbers and the next one starts in the right place. With 4
            // records, a column of 3 values gets one zero and a column of 6 loses two.
            out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
            out.resize(out.size() + (nRecords - n), 0.0);
        }
        r.data = Value::matrix(nRecords, buffer.size(), std::move(out));
    } else if (buffer.size() == 1) {
        r.data = textColumn(buffer.front());
    } else {
        // Text beside numbers: one cell per record and field.
        Value data = Value::cell(nRecords, buffer.size());
        for (std::size_t k = 0; k < buffer.size(); ++k) {
            const Value col = buffer[k].isChar() ? textColumn(buffer[k]) : buffer[k];
            // Cells are numbered down the columns: with 3 records, record 2 of field 1 (both from
            // 0) is cell 1 * 3 + 2 = 5.
            for (std::size_t i = 0; i < nRecords; ++i)
                data.setCell(k * nRecords + i,
                             col.isChar() ? Value(col.rowText(i)) : Value(col.number(i)));
        }
        r.data = std::move(data);
    }
    return r;
}

// Loads the groups that isMergedGroup accepts, sorts them by instrument and reads the file's
// attributes. The result is nullopt when no group is accepted, which the caller reports as a file
// without valid instruments. With takenTablesOnly set, tables that no record uses keep their name,
// fields and units but not their data.
std::optional<Level2FileContents> readLevel2File(hdf4::File level2File,
                                                 const std::string& level2_file_path,
                                                 bool takenTablesOnly) {
    Level2FileContents c;
    {
        // The enclosing block ends the life of this object, and commit is checked inside it,
        // before readFileAttributes goes to the same path again.
        levelfile::LevelFile file = levelfile::LevelFile::adopt(std::move(level2File));
        const std::vector<levelfile::Group> kept = hdfErrors.take(
            file.groups({.wanted =
                             [](const std::string& name) {
                                 return levelfile::isMergedGroup(platform::runtime::upper(name));
                             },
                         .attributes = true,
                         .tables = true}));
        if (kept.empty()) return std::nullopt;
        for (const levelfile::Group& group : kept)
            c.vgroup_names.push_back(platform::runtime::upper(group.name));
        for (std::size_t j = 0; j < kept.size(); ++j)
            readGroup(file, kept[j], c.vgroup_names[j], c.CalFile, j, takenTablesOnly);
        hdfErrors.check(file.commit());
    }

    // These positions count from 0 and serve only to keep dark frames out of the instrument
    // indices made below.
    std::vector<std::size_t> shutterDark;
    for (std::size_t j = 0; j < c.CalFile.numel(); ++j)
        if (startsWithNoCase(textOf(c.CalFile.field("typeFrame", j)), "ShutterDark"))
            shutterDark.push_back(j);
    // Collects the groups whose name begins with the prefix. Dark groups are left out for the
    // Profiler, Reference and DKS kinds, but are not looked for in the GPS and ECO kinds. The dark
    // groups stay in CalFile, so positions in the indices still refer to the full list.
    const auto kind = [&](std::string_view prefix, bool withoutDark) {
        std::vector<std::size_t> out;
        for (std::size_t j = 0; j < c.vgroup_names.size(); ++j) {
            if (!startsWithNoCase(c.vgroup_names[j], prefix)) continue;
            if (withoutDark &&
                std::find(shutterDark.begin(), shutterDark.end(), j) != shutterDark.end())
                continue;
            out.push_back(j);
        }
        return positionsRow(out);
    };
    c.indexProfiler = kind("Profiler", true);
    c.indexReference = kind("Reference", true);
    c.indexDks = kind("DKS", true);
    c.indexGps = kind("GPS", false);
    c.indexEcoSensor = kind("ECO Series IOP", false);

    std::vector<Value> names, values;
    for (auto& [name, value] : hdfErrors.take(levelfile::readFileAttributes(level2_file_path))) {
        names.emplace_back(name);
        values.push_back(std::move(value));
    }
    // One empty pair closes the attribute lists. writeLevel2s relies on it and stops one entry
    // short of the end; without the pair it would lose the last real attribute.
    names.emplace_back();
    values.emplace_back();
    c.attribute_name = Value::cellRow(std::move(names));
    c.attribute_value = Value::cellRow(std::move(values));
    return c;
}

Value timeGrid(std::span<const double> t) {
    // An empty series is refused here because front() and back() below need at least one sample.
    if (t.empty())
        platform::runtime::error("kelvara:level2s:noTimes",
                                 "a time series without samples has no grid");
    // One sample has no interval to average, so the grid is that single time.
    if (t.size() == 1) return Value::column({t[0]});
    return Value::column(merge::regularGrid(t.front(), merge::meanInterval(t), t.back()));
}

}  // namespace level2s

namespace {

// The order is a priority: downcastCoordinates stops at the first of these with a non-empty depth
// series, so ED supplies the master depths whenever it has any.
const std::vector<std::string> kProfilerSensorsDowncast{
    "ED_downcast", "LU_downcast",       "EU_downcast",      "LD_downcast",
    "T_downcast",  "ABS_TILT_downcast", "VELOCITY_downcast"};
const std::vector<std::string> kReferenceSensors{"ES", "LS", "LU", "EV", "EU", "EF", "ED"};
const std::vector<std::string> kDksSensors{"LT", "ES", "LI"};

bool modeIs(const Value& Ancillary, std::string_view mode) {
    return !Ancillary.isEmpty() && Ancillary.isStruct() && Ancillary.hasField("mode") &&
           strcmpiText(textOf(Ancillary.field("mode")), mode);
}

// The result is a reference into the record, or to the runtime's empty value when the field is
// missing. The record must therefore outlive every use of it.
const Value& fieldOf(const Value& record, const std::string& name) {
    return record.isStruct() && record.hasField(name) ? record.field(name)
                                                      : platform::runtime::emptyValue();
}

// The name of a record's field, matched whole without regard to case.
std::optional<std::string> fieldNoCase(const Value& record, const std::string& name) {
    if (!record.isStruct()) return std::nullopt;
    for (const std::string& f : record.fieldNames())
        if (strcmpiText(f, name)) return f;
    return std::nullopt;
}

Value serialDates(const Value& timetag2, const Value& datetag) {
    return generateserialdate(timetag2, datetag);
}

// The down-cast depth series, its sample times and the regular depth grid.
void downcastCoordinates(const Value& Profiler, Value& Coordinates) {
    for (const std::string& N : kProfilerSensorsDowncast) {
        const std::optional<std::string> depthField = fieldNoCase(Profiler, "depth" + N);
        // A sensor without depths passes the turn to the next one. If none has any, Coordinates
        // keeps the empty values it came with.
        if (!depthField || Profiler.field(*depthField).isEmpty()) continue;
        const FilterpressuredataResult filtered = filterpressuredata(Profiler.field(*depthField));
        Coordinates.setField("indexDepthDowncast", filtered.indexDepth);
        Coordinates.setField("depthDowncast", filtered.dataDepth);
        // A sample without a depth (a pressure glitch taken out) bounds nothing: the grid runs
        // from the first to the last depth the cast has, as each field's own grid does.
        const std::span<const double> depth = filtered.dataDepth.numbers();
        const auto isDepth = [](double z) { return std::isfinite(z); };
        // With depths NaN, 0.4, 0.9, 12.1, NaN the grid runs from 0.4 to 12.1. The test on first
        // below covers last as well: if the forward search finds no finite depth, neither does the
        // backward one, and neither iterator is dereferenced.
        const auto first = std::find_if(depth.begin(), depth.end(), isDepth);
        const auto last = std::find_if(depth.rbegin(), depth.rend(), isDepth);
        Coordinates.setField("masterDepthDowncast", first == depth.end()
                                                        ? Value::zeros(0, 1)
                                                        : generateinterppressure(*first, *last));
        // The positions kept by the pressure filter also select the time and date tags, so
        // timeDowncast has an entry for each row of depthDowncast. They count from 1 and are
        // converted before use.
        const std::vector<std::size_t> kept = zeroBased(filtered.indexDepth);
        Coordinates.setField("timeDowncast",
                             serialDates(pick(fieldOf(Profiler, "timetag2" + N), kept),
                                         pick(fieldOf(Profiler, "datetag" + N), kept)));
        return;
    }
}

bool anyFieldBeginsWith(const Value& record, const std::string& prefix) {
    if (!record.isStruct()) return false;
    const auto& names = record.fieldNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& f) { return f.rfind(prefix, 0) == 0; });
}

// Looks for the reference's times in a fixed order: the ancillary record when its mode is
// Reference, then the sensors in list order, then the T stream. Each candidate must have non-empty
// time tags, and running out of candidates is an error, because no time grid can be formed.
Value referenceTimes(const Value& Reference, const Value& Ancillary) {
    if (modeIs(Ancillary, "Reference"))
        return serialDates(Ancillary.field("timetag2"), Ancillary.field("datetag"));
    for (const std::string& R : kReferenceSensors)
        if (anyFieldBeginsWith(Reference, "timetag2" + R) &&
            !fieldOf(Reference, "timetag2" + R).isEmpty())
            return serialDates(Reference.field("timetag2" + R), fieldOf(Reference, "datetag" + R));
    if (anyFieldBeginsWith(Reference, "timetag2T") && !fieldOf(Reference, "timetag2T").isEmpty())
        return serialDates(Reference.field("timetag2T"), fieldOf(Reference, "datetagT"));
    platform::runtime::error("kelvara:level2s:noReferenceTimes",
                             "masterlevel2merging: the reference data have no time tags");
}

// The logger's TIMETAG2 and DATETAG tables of group j (from 0) of CalFile; nothing when the
// group carries no stamps, one per frame.
std::optional<std::pair<const Value*, const Value*>> loggerTags(const Value& CalFile,
                                                                std::size_t j) {
    const std::vector<std::string> names = CalFile.field("name", j).cellTexts();
    const auto t = std::find(names.begin(), names.end(), "TIMETAG2");
    const auto d = std::find(names.begin(), names.end(), "DATETAG");
    if (t == names.end() || d == names.end()) return std::nullopt;
    const Value& data = CalFile.field("data", j);
    // The pointers handed back lead into CalFile, so they hold only until that group's data field
    // is replaced, as releaseTables does.
    const Value& timetag2 = data.cellAt(static_cast<std::size_t>(t - names.begin()));
    const Value& datetag = data.cellAt(static_cast<std::size_t>(d - names.begin()));
    // Stamps are used only in pairs, so tables of different length count as no stamps.
    if (timetag2.isEmpty() || timetag2.numel() != datetag.numel()) return std::nullopt;
    return std::pair{&timetag2, &datetag};
}

// The logger stamps of group j (from 0) of CalFile as serial dates, one per frame; empty when
// the group carries none.
Value groupLoggerStamps(const Value& CalFile, std::size_t j) {
    const auto tags = loggerTags(CalFile, j);
    return tags ? serialDates(*tags->first, *tags->second) : Value();
}

// The earliest finite logger stamp of group j (from 0) of CalFile as a serial date, taken stamp
// by stamp rather than from a series of them all; NaN when the group carries none.
double earliestLoggerStamp(const Value& CalFile, std::size_t j) {
    double start = NAN;
    const auto tags = loggerTags(CalFile, j);
    if (!tags) return start;
    const TagPairing pairing = pairTags(*tags->first, *tags->second);
    const std::span<const double> time = tags->first->numbers(), date = tags->second->numbers();
    TagClock clock;
    for (std::size_t i = 0; i < pairing.count; ++i) {
        const double v = clock.serialDate(time[i], date[i]);
        // The negated comparison also holds while start is still NaN, so the first finite stamp is
        // accepted without a separate flag. Stamps NaN, 5, 3 give first 5 and then 3.
        if (std::isfinite(v) && !(v >= start)) start = v;
    }
    return start;
}

// The logger's clock at the recording's first sample: the stamp the Level 2 step kept of the
// recording before anything was cut, else the earliest stamp of the groups left. Never the
// header's time stamp, which says when the logger opened the file, not when it sampled. NaN
// without either.
double loggerStart(const Level2FileContents& c) {
    for (std::size_t m = 0; m < c.attribute_name.numel(); ++m) {
        if (!strcmpiText(textOf(c.attribute_name.cellAt(m)), levelfile::kLoggerStartAttribute))
            continue;
        const Value& text = c.attribute_value.cellAt(m);
        // An attribute that is not text, or whose text cannot be read as a stamp, does not end the
        // search; with no readable one the groups are scanned below.
        if (const auto stamp = levelfile::readLoggerStart(text.isChar() ? text.text() : ""))
            return stamp->serialDate();
    }
    double start = NAN;
    // This scan reads the TIMETAG2 and DATETAG tables in CalFile, so it has to run before they are
    // released. Dark groups of the radiometer kinds are not in the indices and have no say in the
    // result.
    for (const Value* index :
         {&c.indexProfiler, &c.indexReference, &c.indexDks, &c.indexEcoSensor, &c.indexGps})
        for (const double k : index->numbers()) {
            const double v = earliestLoggerStamp(c.CalFile, static_cast<std::size_t>(k) - 1);
            if (std::isfinite(v) && !(v >= start)) start = v;
        }
    return start;
}

// Each GPS element's logger stamps beside its fixes, as a channel, so the fixes kept by the time
// conversion keep the stamps of the frames that carried them.
Value withLoggerStamps(Value Gps, const Level2FileContents& c) {
    const std::span<const double> groups = c.indexGps.numbers();
    // Element e of the record is taken to come from the e-th entry of indexGps.
    for (std::size_t e = 0; e < Gps.numel() && e < groups.size(); ++e) {
        Value stamps = groupLoggerStamps(c.CalFile, static_cast<std::size_t>(groups[e]) - 1);
        // Stamps are kept only when there is one per fix; otherwise they could be paired with the
        // wrong fixes, so the channel is left empty.
        if (stamps.numel() != Gps.field("timetag2", e).numel()) stamps = Value();
        Gps.setField(kGpsLoggerStamps, std::move(stamps), e);
    }
    return Gps;
}

// Lets go of the tables of the groups at the 1-based positions `index`, their record being built.
void releaseTables(Value& CalFile, const Value& index) {
    for (const double k : index.numbers())
        CalFile.setField("data", Value(), static_cast<std::size_t>(k) - 1);
}

// Lets go of the tables of the groups no record is built from, the logger stamps being taken.
void releaseUnbuiltTables(Level2FileContents& c) {
    std::vector<bool> built(c.CalFile.numel(), false);
    // indexGps is missing from this list on purpose of the order of work: by now the GPS record
    // has been built, so its tables are let go here together with those of dark groups.
    for (const Value* index : {&c.indexProfiler, &c.indexReference, &c.indexDks, &c.indexEcoSensor})
        for (const double k : index->numbers()) built[static_cast<std::size_t>(k) - 1] = true;
    for (std::size_t j = 0; j < built.size(); ++j)
        if (!built[j]) c.CalFile.setField("data", Value(), j);
}

// True when the GPS merge found fixes within the cast for some GPS instrument.
bool gpsMetTheCast(const Value& Gps) {
    // One element with time tags left is enough; the others may have come out of the merge empty.
    for (std::size_t e = 0; e < Gps.numel(); ++e)
        if (!Gps.field("timetag2", e).isEmpty()) return true;
    return false;
}

Value dksTimes(const Value& Dks) {
    // The first of LT, ES and LI with non-empty time tags sets the time base of the above-water
    // radiometer.
    for (const std::string& D : kDksSensors)
        if (Dks.isStruct() && Dks.hasField("timetag2" + D) && !Dks.field("timetag2" + D).isEmpty())
            return serialDates(Dks.field("timetag2" + D), fieldOf(Dks, "datetag" + D));
    platform::runtime::error(
        "kelvara:level2s:noDksTimes",
        "masterlevel2merging: the above-water radiometer data have no time tags");
}

}  // namespace

namespace level2s {

// Forms the grids on which the writers place the streams. A profiler group gives depth coordinates
// and rules out the reference's time grid, so a file with both has its reference put on depth. The
// above-water radiometer's time grid is added in either case.
Value buildCoordinates(const Level2FileContents& c, const PreparedStreams& s) {
    // The six fields exist from the start, so the writers can ask for any grid and test it for
    // emptiness.
    Value Coordinates = Value::record({{"depthDowncast", Value()},
                                       {"timeDowncast", Value()},
                                       {"indexDepthDowncast", Value()},
                                       {"masterDepthDowncast", Value()},
                                       {"masterTimeReference", Value()},
                                       {"masterTimeDks", Value()}});
    if (!c.indexProfiler.isEmpty()) {
        downcastCoordinates(s.Profiler, Coordinates);
    } else if (!c.indexReference.isEmpty()) {
        Coordinates.setField("masterTimeReference",
                             timeGrid(referenceTimes(s.Reference, s.Ancillary).numbers()));
    }
    if (!c.indexDks.isEmpty())
        Coordinates.setField("masterTimeDks", timeGrid(dksTimes(s.Dks).numbers()));
    return Coordinates;
}

Level2sNames level2sNames(const StepFiles& files) {
    Level2sNames n;
    n.level2s_file_name = levelfile::outputStem(files.inputName());
    n.level2s_hdf_file_name = levelfile::outputName(files.inputName(), "2s");
    n.level2s_directory = files.outputFolder();
    return n;
}

// Builds and merges the record of each instrument found in the file, then the coordinates. The
// steps depend on each other: GPS gives the clock offset, the Profiler follows because the later
// merges receive its record and the ancillary stream, and the coordinates come last. The tables in
// c are released along the way, so c cannot serve a second call.
PreparedStreams prepareStreams(Level2FileContents& c, const std::string& level2_file_path) {
    PreparedStreams s;
    bool gps = !c.indexGps.isEmpty();
    // One offset for every series of the logger's clock, taken before anything is resampled or
    // cut to the cast, so a series is never judged by its own first sample.
    double offset = 0;
    using platform::runtime::inStage;
    if (gps) {
        std::optional<GpsFix> fix;
        inStage("reading the GPS fixes", [&] {
            // The stamps are attached before the time conversion, so that they can follow their
            // fixes through it.
            s.Gps = withLoggerStamps(configuregpsstructure(c.CalFile, c.indexGps), c);
            s.Gps = convertgpstimedate(s.Gps, level2_file_path, loggerStart(c));
            fix = firstGpsFix(s.Gps);
            // The stamp channel has served its purpose once the first fix is paired, and it goes
            // no further with the record.
            if (s.Gps.hasField(kGpsLoggerStamps)) s.Gps.removeField(kGpsLoggerStamps);
            // A fix is paired with the logger's stamp of the frame that carried it, which holds
            // also for a receiver that locks late; without stamps the first fix stands for the
            // logger's first sample.
            if (fix)
                offset = loggerClockOffset(
                    fix->utc, std::isfinite(fix->logger) ? fix->logger : loggerStart(c));
        });
        // Without a fix the offset stays 0, so the shifts below add nothing, and the emptied
        // record keeps writeLevel2s from writing a GPS group.
        if (!fix) {
            printLine("MasterLevel2Merging: " + fs::path(level2_file_path).filename().string() +
                      ": the GPS gives no usable time; the instrument clocks stay as recorded");
            s.Gps = Value();
            gps = false;
        }
    }
    // This must follow the GPS block, which reads the stamps and GPS tables from CalFile both for
    // the record and for loggerStart.
    releaseUnbuiltTables(c);
    if (!c.indexProfiler.isEmpty()) {
        inStage("building the Profiler record", [&] {
            ConfigureprofilerstructureResult p = configureprofilerstructure(
                c.CalFile, c.indexProfiler, s.Ancillary, s.Profiler, level2_file_path);
            // The tables are let go as soon as the record is built, before the merge needs memory
            // of its own.
            releaseTables(c.CalFile, c.indexProfiler);
            s.Profiler = shiftLoggerClock(p.Profiler, offset);
            s.Ancillary = std::move(p.Ancillary);
            if (modeIs(s.Ancillary, "Profiler"))
                s.Ancillary = shiftLoggerClock(s.Ancillary, offset);
        });
        // The fixes are merged while s.Profiler still holds the streams as built and shifted; the
        // merge further down moves that record away and replaces it.
        if (gps) {
            bool based = true;
            inStage("merging the GPS fixes into the cast", [&] {
                // The depth time base is tested first, so the GPS handler is called only when
                // there is something to merge against.
                based = merge::masterBase(s.Ancillary, s.Profiler).found;
                if (based) s.Gps = qntnetgpshandler(s.Gps, s.Ancillary, s.Profiler);
            });
            const std::string name = fs::path(level2_file_path).filename().string();
            if (!based)
                printLine("MasterLevel2Merging: " + name +
                          ": the Profiler gives no depth time base (no profiler ancillary "
                          "stream, no ED, LU, EU or LD stream with a depth), so no GPS fix can be "
                          "put on the cast; the file has no GPS data");
            else if (!gpsMetTheCast(s.Gps))
                printLine("MasterLevel2Merging: " + name +
                          ": no GPS fix lies within the cast; the file has no GPS data");
            // Both failures end with an empty record, the sign by which writeLevel2s leaves the
            // GPS group out.
            if (!based || !gpsMetTheCast(s.Gps)) s.Gps = Value();
        }
        inStage("merging the Profiler streams", [&] {
            QntnetprofilerhandlerResult h =
                qntnetprofilerhandler(std::move(s.Profiler), s.Ancillary, level2_file_path);
            s.Profiler = std::move(h.Profiler);
            s.Ancillary = std::move(h.Ancillary);
        });
    }
    if (!c.indexReference.isEmpty()) {
        inStage("building the Reference record", [&] {
            ConfigurereferencestructureResult r =
                configurereferencestructure(c.CalFile, c.indexReference, c.indexDks, s.Ancillary,
                                            s.Reference, level2_file_path);
            releaseTables(c.CalFile, c.indexReference);
            s.Reference = shiftLoggerClock(r.Reference, offset);
            s.Ancillary = std::move(r.Ancillary);
            // The ancillary stream is shifted here only if it belongs to the reference. One with
            // mode Profiler was shifted in the Profiler block, and a second shift would move it by
            // twice the offset.
            if (modeIs(s.Ancillary, "Reference"))
                s.Ancillary = shiftLoggerClock(s.Ancillary, offset);
        });
        inStage("merging the Reference streams", [&] {
            // The Profiler record passed here is already merged, or empty when the file has no
            // profiler group.
            QntnetreferencehandlerResult h = qntnetreferencehandler(
                std::move(s.Reference), s.Ancillary, s.Profiler, level2_file_path);
            s.Reference = std::move(h.Reference);
            s.Ancillary = std::move(h.Ancillary);
        });
    }
    if (!c.indexDks.isEmpty())
        inStage("merging the DKS streams", [&] {
            // The clock is shifted before the merge, with the same offset as the other
            // instruments, so their times stay comparable.
            s.Dks = shiftLoggerClock(configuredksstructure(c.CalFile, c.indexDks, s.Dks), offset);
            releaseTables(c.CalFile, c.indexDks);
            s.Dks = qntnetdkshandler(s.Dks, level2_file_path);
        });
    if (!c.indexEcoSensor.isEmpty())
        inStage("merging the ECO Series IOP streams", [&] {
            s.EcoSensor = shiftLoggerClock(configureecosensor(c.CalFile, c.indexEcoSensor), offset);
            releaseTables(c.CalFile, c.indexEcoSensor);
            s.EcoSensor =
                qntnetecosensorhandler(s.EcoSensor, s.Ancillary, s.Profiler, level2_file_path);
        });

    // The grids are taken from the merged and shifted records, so this has to stay behind every
    // block above.
    s.Coordinates =
        inStage("forming the master coordinates", [&] { return buildCoordinates(c, s); });
    return s;
}

}  // namespace level2s

namespace {

// Only the error code is set; the file name and directory keep their defaults.
LevelStepResult failed() {
    LevelStepResult r;
    r.error = 1;
    return r;
}

void setSurfaceDistance() {
    // When no distance is found for LU, the global keeps whatever value it had.
    if (const std::optional<Value> distance = sensorSurfaceDistance("LU"))
        platform::runtime::setGlobal("LS_DIST_SURF", *distance);
}

std::string depthResolutionText() {
    // The setting is divided by 100 to give metres, so 10 is written as "0.1 m".
    const double cm = parameter_catalogue::globalNumber(
        "DEPTH_RESOLUTION", "kelvara:level2s:depthResolution", "masterlevel2merging");
    return platform::runtime::num2str(cm / 100) + " m";
}

// Creates the Level 2s file, sets its attributes and writes one instrument after another. The
// Profiler and Reference records in s are replaced by their gridded forms, which the exports use
// afterwards, so s is changed as well as the file.
void writeLevel2s(const std::string& level2s_file_path, const Level2FileContents& c,
                  PreparedStreams& s) {
    using platform::runtime::inStage;
    hdf4::File file = hdfErrors.take(hdf4::File::create(level2s_file_path));
    std::vector<std::pair<std::string, Value>> attributes;
    // The empty pair that ends the lists is left out. Writing the bound as m + 1 also keeps it
    // right for an empty list, where numel() - 1 would wrap around.
    for (std::size_t m = 0; m + 1 < c.attribute_name.numel(); ++m)
        attributes.emplace_back(textOf(c.attribute_name.cellAt(m)), c.attribute_value.cellAt(m));
    attributes.emplace_back("PROCESSING_LEVEL", Value("2s"));
    attributes.emplace_back("FILE_CREATION_TIME",
                            Value(platform::runtime::dateText(platform::runtime::creationClock())));
    attributes.emplace_back("DEPTH_RESOLUTION", Value(depthResolutionText()));
    hdfErrors.check(file.setFileAttributes(attributes));
    if (!c.indexProfiler.isEmpty())
        inStage("writing the Profiler group", [&] {
            s.Profiler = level2sprofilerdataintegration(s.Profiler, file, s.Coordinates);
        });
    if (!c.indexReference.isEmpty())
        inStage("writing the Reference group", [&] {
            s.Reference = level2sreferencedataintegration(s.Reference, file, s.Coordinates);
        });
    if (!c.indexDks.isEmpty())
        inStage("writing the DKS group",
                [&] { level2sdksdataintegration(s.Dks, file, s.Coordinates); });
    if (!c.indexEcoSensor.isEmpty())
        inStage("writing the ECO Series IOP group",
                [&] { level2secosensordataintegration(s.EcoSensor, file, s.Coordinates); });
    // The record is tested rather than indexGps, since prepareStreams may have dropped the fixes
    // of a file that does have GPS groups.
    if (!s.Gps.isEmpty())
        inStage("writing the GPS group",
                [&] { level2sgpsdataintegration(s.Gps, file, s.Coordinates); });
    // The commit is checked as a stage of its own, so a failure to finish the file ends the step
    // before any export is made.
    inStage("closing the Level 2s file", [&] { hdfErrors.check(file.commit()); });
}

}  // namespace

LevelStepResult masterlevel2merging(const std::string& level2_file_name,
                                    const std::string& level2_directory) {
    StepFiles files("masterlevel2merging", level2_file_name, level2_directory);
    return masterlevel2merging(files);
}

// Runs the whole step and reports its outcome in the result. Opening the file, checking its level,
// finding no instruments and an output that is not ready each end it early with error 1. From the
// reading of the groups on, exceptions derived from std::exception are turned into a printed line
// and the same error.
LevelStepResult masterlevel2merging(StepFiles& files) {
    const std::string& level2_file_name = files.inputName();
    const std::string& level2_directory = files.inputFolder();
    setSurfaceDistance();
    std::string why;
    std::optional<hdf4::File> level2File =
        hdf4::openLevelFile(level2_directory, level2_file_name, why);
    if (!level2File) {
        printLine("MasterLevel2Merging.zs: Unable to open HDF file " + level2_file_name + ": " +
                  why);
        return failed();
    }
    const std::string level2_file_path = (fs::path(level2_directory) / level2_file_name).string();
    printLine("(Level 2s) Reading HDF File: " + level2_file_name);
    if (!checkProcessingLevel("MasterLevel2Merging.zs", level2_file_path, "2")) return failed();
    using platform::runtime::inStage;
    try {
        std::optional<Level2FileContents> contents = inStage("reading the Level 2 file", [&] {
            // The open handle is handed over here, so level2File must not be used after this call.
            return readLevel2File(std::move(*level2File), level2_file_path, true);
        });
        if (!contents) {
            printLine(
                "MasterLevel2Merging.zs: No valid instrument types for level 2s data "
                "processing for file ( " +
                level2_file_name + " )");
            return failed();
        }
        const Level2sNames names = level2sNames(files);
        const std::string level2s_file_path =
            (fs::path(names.level2s_directory) / names.level2s_hdf_file_name).string();
        // The line names the Level 2s file that cannot be written, as a failed write would.
        if (!files.readyToWrite(level2s_file_path)) return failed();

        // The contents are passed as changeable because their tables are released on the way; the
        // indices and attributes needed for writing and exporting remain.
        PreparedStreams streams = prepareStreams(*contents, level2_file_path);
        printLine("(Level 2s) Writing HDF File: " + names.level2s_hdf_file_name);
        inStage("writing the Level 2s file",
                [&] { writeLevel2s(level2s_file_path, *contents, streams); });
        // The exports work from the merged records, the file being complete and closed.
        LevelStepResult r;
        const Value& seabass = getGlobal("SEABASS_L2S");
        // The SeaBASS files are made only when the setting is a numeric scalar equal to 1. The
        // class and size are tested first, so that number(0) is read only from such a value.
        if (seabass.isNumberLike() && seabass.isScalar() && seabass.number(0) == 1)
            r.unwrittenOutputs += inStage("writing the SeaBASS files", [&] {
                return writelevel2s_seabass_files(
                    names.level2s_directory, names.level2s_file_name, contents->attribute_name,
                    contents->attribute_value, streams.Profiler, streams.Reference);
            });
        // Export files that could not be written are counted, not treated as a failure: the step
        // still returns its file name, and the caller receives the count.
        r.unwrittenOutputs += inStage("writing the ASCII files", [&] {
            return writelevel2s_ascii_files(names.level2s_directory, names.level2s_file_name,
                                            contents->attribute_name, contents->attribute_value,
                                            streams.Profiler, streams.Reference);
        });

        printLine("MasterLevel2Merging: Level 2s processing complete");
        r.fileName = Value(names.level2s_hdf_file_name);
        r.directory = Value(names.level2s_directory);
        return r;
    } catch (const std::exception& e) {
        // Every handle of the step is closed and a half-written Level 2s file removed by now.
        const auto* runtime = dynamic_cast<const platform::runtime::RuntimeError*>(&e);
        // A runtime error is shown by its own message(), any other exception by what().
        printLine("MasterLevel2Merging.zs: Level 2s processing failed for file ( " +
                  level2_file_name + " ): " + (runtime ? runtime->message() : e.what()));
        return failed();
    }
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

std::string textArgument(const Value& v) {
    return levelStepText(v, "kelvara:level2s:argument", "masterlevel2merging");
}

void registerMasterLevel2Merging() {
    platform::runtime::registerEntryPoint({
        "masterlevel2merging",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            // The two arguments are converted to text before the step starts. Its results go back
            // in the order error, file name, directory, and a failed step also returns all three
            // instead of throwing.
            LevelStepResult r = masterlevel2merging(textArgument(args[0]), textArgument(args[1]));
            platform::runtime::noteUnwrittenOutputs(r.unwrittenOutputs);
            return {Value(r.error), r.fileName, r.directory};
        },
        2,
        3,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void masterlevel2merging() {
    registerMasterLevel2Merging();
}
}  // namespace entries

}  // namespace kelvara
