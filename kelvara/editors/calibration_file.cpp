/*
 * Builds, converts, writes and re-reads the list of calibration files with their instrument
 * settings, sensors, heads and distances. localInitializeCalibrationFile appends one entry per
 * file, taking settings from a context table or, without one, from the file name, and fills
 * distances through localConfigureSensorDimensions. Default distances come from runtime globals,
 * so assignHeadDistanceGlobals has to run before a model is built for them to hold its values.
 * configurationFileText turns a model into tab-separated rows, after unwritableField has found
 * nothing against it. The remaining functions collect files in a work folder and edit the list the
 * user sees.
 */
#include "calibration_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include <zip.h>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara::context {

namespace fs = std::filesystem;
namespace rt = platform::runtime;
using rt::Value;

namespace {

std::string upperText(const std::string& s) {
    return rt::upper(s);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.starts_with(prefix);
}

// The first n characters of a name, upper-cased, compared with a code (false when shorter).
bool codeIs(const std::string& upperName, const std::string& code) {
    return upperName.size() >= code.size() && upperName.compare(0, code.size(), code) == 0;
}

// The argument must already be upper-cased. Each code is matched as a prefix, so "QNTBB3-014"
// counts as an ECO header while "QNTBB2" does not, being shorter than "QNTBB2F".
bool isEcoHeader(const std::string& upperText) {
    for (const char* h : {"QNTBB3", "QNTBF2", "QNTFL3", "QNTBB2F", "QNTFLCD"})
        if (codeIs(upperText, h)) return true;
    return false;
}

// A global that holds no number, or an empty one, counts as 0.0, so a distance taken from here is
// never absent.
double headGlobal(const char* name) {
    const Value& v = rt::getGlobal(name);
    return v.isNumberLike() && !v.isEmpty() ? v.number(0) : 0.0;
}

// An absent distance becomes a default Value instead of 0.0, because zero is a real distance and
// the two must stay apart.
Value distanceValue(const std::optional<double>& d) {
    return d ? Value(*d) : Value();
}

// The way back from distanceValue: an empty or non-numeric value is read as no distance.
std::optional<double> distanceOf(const Value& v) {
    if (v.isNumberLike() && !v.isEmpty()) return v.number(0);
    return std::nullopt;
}

// The first number a "%f" scan finds at the start of a text; none when the text begins with no
// number.
std::optional<double> scanNumber(const std::string& text) {
    double d = 0;
    // Text after the number is ignored, so "0.47 m" gives 0.47. The scan also accepts "inf" and
    // "nan"; unwritableField turns those away before they can be written.
    if (std::sscanf(text.c_str(), "%lf", &d) == 1) return d;
    return std::nullopt;
}

// Rows whose column begins with a text (case counts).
std::vector<std::size_t> rowsWithPrefix(const ContextTable& t, std::size_t column,
                                        const std::string& prefix) {
    // Rows are collected in ascending order, which intersect depends on.
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < t.rows(); ++r)
        if (startsWith(t.at(r, column), prefix)) rows.push_back(r);
    return rows;
}

// Both lists must be ascending, as std::set_intersection requires; the result is ascending too and
// can be passed in again.
std::vector<std::size_t> intersect(const std::vector<std::size_t>& a,
                                   const std::vector<std::size_t>& b) {
    std::vector<std::size_t> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The one DISTANCE row of a kind for a file's sensor, when the table names exactly one.
std::optional<std::size_t> distanceRow(const ContextTable& t, const std::string& kind,
                                       const std::string& fileName, const std::string& sensorName) {
    std::vector<std::size_t> rows =
        intersect(rowsWithPrefix(t, 1, fileName), rowsWithPrefix(t, 2, kind));
    // The sensor name is consulted only when file and kind leave several rows. With ED and EU rows
    // of kind "Pressure" for one file, column 3 decides between them; a single row is taken
    // without looking at its sensor.
    if (rows.size() > 1) rows = intersect(rows, rowsWithPrefix(t, 3, sensorName));
    if (rows.size() != 1) return std::nullopt;
    return rows[0];
}

// Names the two globals that hold the default distances for one file prefix and one sensor kind.
// Both keys must match exactly.
struct DefaultPair {
    const char* prefix;
    const char* sensor;
    const char* surface;
    const char* pressure;
};
// Light and dark instruments share their globals: HPE and PED read the same pair, as do HPL and
// PLD. With the values from assignHeadDistanceGlobals, an HPE file gives 0.0 and 0.786 for ED, but
// 0.2 and 0.47 for EU.
constexpr std::array<DefaultPair, 8> kDefaultPairs{{
    {"HPE", "ED", "ProfilerEdSurfaceHyper", "ProfilerEdPressureHyper"},
    {"HPE", "EU", "SurfaceEuSurfaceHyper", "SurfaceEuPressureHyper"},
    {"PED", "ED", "ProfilerEdSurfaceHyper", "ProfilerEdPressureHyper"},
    {"PED", "EU", "SurfaceEuSurfaceHyper", "SurfaceEuPressureHyper"},
    {"HPL", "LU", "ProfilerLuSurfaceHyper", "ProfilerLuPressureHyper"},
    {"HPL", "LS", "SurfaceLuSurfaceHyper", "SurfaceLuPressureHyper"},
    {"PLD", "LU", "ProfilerLuSurfaceHyper", "ProfilerLuPressureHyper"},
    {"PLD", "LS", "SurfaceLuSurfaceHyper", "SurfaceLuPressureHyper"},
}};

// Default distances by the name's first three letters (case counts) and the sensor kind.
std::pair<double, double> defaultDistances(const std::string& fileName,
                                           const std::string& sensorName) {
    // A name shorter than three letters is taken whole without an error; it then matches no row
    // and ends at 0.0 and 0.0. The pair returned is surface first, pressure second.
    const std::string prefix = fileName.substr(0, 3);
    for (const auto& p : kDefaultPairs)
        if (prefix == p.prefix && sensorName == p.sensor)
            return {headGlobal(p.surface), headGlobal(p.pressure)};
    return {0.0, 0.0};
}

// Settings for a file used at the surface. Null globals mean that only the settings change and the
// sensors keep the distances they have.
struct SurfaceRule {
    InstrumentSettings settings;
    const char* surfaceGlobal = nullptr;
    const char* pressureGlobal = nullptr;
};

// Finds the surface settings that localInitializeCalibrationFile applies once an EU sensor has
// turned up. Unlike defaultDistances, the match ignores case. No result means the file keeps what
// it already has.
std::optional<SurfaceRule> surfaceRuleFor(const std::string& fileName) {
    const std::string u = upperText(fileName);
    struct Row {
        const char* code;
        SurfaceRule rule;
    };
    static const std::vector<Row> rows{
        {"HPE",
         {{"Reference", "Water", "Surface", "ShutterLight"},
          "SurfaceEuSurfaceHyper",
          "SurfaceEuPressureHyper"}},
        {"PED",
         {{"Reference", "Water", "Surface", "ShutterDark"},
          "SurfaceEuSurfaceHyper",
          "SurfaceEuPressureHyper"}},
        {"HPL",
         {{"Reference", "Water", "Surface", "ShutterLight"},
          "SurfaceLuSurfaceHyper",
          "SurfaceLuPressureHyper"}},
        {"PLD",
         {{"Reference", "Water", "Surface", "ShutterDark"},
          "SurfaceLuSurfaceHyper",
          "SurfaceLuPressureHyper"}},
        {"HSE", {{"Reference", "Air", "Surface", "ShutterLight"}}},
        {"HED", {{"Reference", "Air", "Surface", "ShutterDark"}}},
        {"MPR", {{"Reference", "Water", "Surface", "Anc"}}},
    };
    for (const auto& r : rows)
        if (codeIs(u, r.code)) return r.rule;
    if (isEcoHeader(u))
        return SurfaceRule{{"ECO Series IOP", "Not Required", "Surface", "Not Required"}};
    return std::nullopt;
}

void applySettings(CalibrationEntry& e, const InstrumentSettings& s) {
    e.instrumentType = s.instrumentType;
    e.immersionCoefficient = s.immersionCoefficient;
    e.measurementMode = s.measurementMode;
    e.frameType = s.frameType;
}

// With ignoreCase off, the tag is still upper-cased before the comparison, so kind must be given
// in upper case: a tag "ed" is found for "ED". Positions come back zero-based and ascending, ready
// to index the identifier list beside the tags.
std::vector<std::size_t> positionsOf(const std::vector<std::string>& tags, const std::string& kind,
                                     bool ignoreCase) {
    std::vector<std::size_t> out;
    for (std::size_t n = 0; n < tags.size(); ++n)
        if (ignoreCase ? rt::strcmpiText(tags[n], kind) : upperText(tags[n]) == kind)
            out.push_back(n);
    return out;
}

// Reads past the end as empty text, so an identifier list shorter than its tag list does no harm.
std::string at(const std::vector<std::string>& v, std::size_t n) {
    return n < v.size() ? v[n] : std::string();
}

// These characters separate fields and rows in the context file, so a text holding one would split
// into extra fields or rows.
bool hasLineBreakOrTab(const std::string& s) {
    return s.find_first_of("\t\r\n") != std::string::npos;
}

// The result includes the dot: "A1.CAL" gives ".cal". A name that is only ".cal" has no extension
// by the filesystem library's rules and gives empty text.
std::string lowerExtension(const std::string& name) {
    return rt::lower(fs::path(name).extension().string());
}

// Writes bytes as the whole file through a temporary file; the reason on failure.
std::string writeFileBytes(const fs::path& target, const std::string& bytes) {
    try {
        rt::AtomicFile out(target);
        // The new content is kept only after the write has succeeded. Callers take an empty result
        // as success, so both ways of failing must return a reason.
        if (!out.write(bytes) || !out.keep()) return out.errorText();
        return {};
    } catch (const rt::RuntimeError& e) {
        return e.what();
    }
}

std::optional<std::string> readFileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    // Streaming an empty file sets the fail state of s, not of in, so an empty file still yields
    // empty text and only a real read error yields no result.
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

}  // namespace

// ---- model as a value ---------------------------------------------------------------------------

Value toValue(const CalibrationModel& model) {
    // An empty model becomes a default Value instead of a structure without elements;
    // modelFromValue reads anything that is not a structure as an empty model.
    if (model.empty()) return Value();
    static const std::vector<std::string> fields{
        "name",     "instrumentType", "immersionCoefficient", "measurementMode", "frameType",
        "frameTag", "sensor"};
    Value v = Value::structArray(1, model.size(), fields);
    for (std::size_t k = 0; k < model.size(); ++k) {
        const CalibrationEntry& e = model[k];
        v.setField("name", Value::str(e.name), k);
        v.setField("instrumentType", Value::str(e.instrumentType), k);
        v.setField("immersionCoefficient", Value::str(e.immersionCoefficient), k);
        v.setField("measurementMode", Value::str(e.measurementMode), k);
        v.setField("frameType", Value::str(e.frameType), k);
        v.setField("frameTag", Value::str(e.frameTag), k);
        // The field names are given even for zero sensors, so the nested structure has the same
        // shape in every entry.
        Value sensors = Value::structArray(
            1, e.sensor.size(), {"name", "heads", "surfaceDistance", "pressureDistance"});
        for (std::size_t j = 0; j < e.sensor.size(); ++j) {
            const SensorEntry& s = e.sensor[j];
            sensors.setField("name", Value::str(s.name), j);
            sensors.setField("heads", Value::cellstrRow(s.heads), j);
            sensors.setField("surfaceDistance", distanceValue(s.surfaceDistance), j);
            sensors.setField("pressureDistance", distanceValue(s.pressureDistance), j);
        }
        v.setField("sensor", sensors, k);
    }
    return v;
}

// Rebuilds a model from what toValue produced, or from a structure with fewer fields: a missing
// text becomes empty, a missing distance stays absent, and missing sensors or heads give empty
// lists.
CalibrationModel modelFromValue(const Value& v) {
    CalibrationModel model;
    if (!v.isStruct()) return model;
    auto text = [&](const Value& rec, const char* f, std::size_t k) {
        return rec.hasField(f) ? rt::textOf(rec.field(f, k)) : std::string();
    };
    for (std::size_t k = 0; k < v.numel(); ++k) {
        CalibrationEntry e;
        e.name = text(v, "name", k);
        e.instrumentType = text(v, "instrumentType", k);
        e.immersionCoefficient = text(v, "immersionCoefficient", k);
        e.measurementMode = text(v, "measurementMode", k);
        e.frameType = text(v, "frameType", k);
        e.frameTag = text(v, "frameTag", k);
        const Value sensors = v.hasField("sensor") ? v.field("sensor", k) : Value();
        if (sensors.isStruct())
            for (std::size_t j = 0; j < sensors.numel(); ++j) {
                SensorEntry s;
                s.name = text(sensors, "name", j);
                if (sensors.hasField("heads")) {
                    const Value& h = sensors.field("heads", j);
                    if (h.isCell())
                        for (std::size_t n = 0; n < h.numel(); ++n)
                            s.heads.push_back(rt::textOf(h.cellAt(n)));
                }
                if (sensors.hasField("surfaceDistance"))
                    s.surfaceDistance = distanceOf(sensors.field("surfaceDistance", j));
                if (sensors.hasField("pressureDistance"))
                    s.pressureDistance = distanceOf(sensors.field("pressureDistance", j));
                e.sensor.push_back(std::move(s));
            }
        model.push_back(std::move(e));
    }
    return model;
}

// Takes a cell of at least seven columns, each itself a cell; further columns are ignored.
// Anything else gives an empty table, which the model builder treats as having no table and falls
// back on file names.
ContextTable contextTableFrom(const Value& configC) {
    ContextTable t;
    if (!configC.isCell() || configC.numel() < 7) return t;
    for (std::size_t c = 0; c < 7; ++c) {
        const Value& column = configC.cellAt(c);
        if (!column.isCell()) return ContextTable{};
        for (std::size_t r = 0; r < column.numel(); ++r)
            t.columns[c].push_back(rt::textOf(column.cellAt(r)));
    }
    const std::size_t n = t.columns[0].size();
    // The first column sets the row count. If it has five rows and column 6 has three, column 6
    // gains two empty texts; a longer column is cut. After this any row below rows() can be read
    // in all seven columns.
    for (auto& column : t.columns) column.resize(n);
    return t;
}

// Row order matters: localInitializeCalibrationFile pairs the first row found here with the first
// calibration file, the second with the second, and so on. Only the first eleven characters of
// column 0 are compared, whatever their case.
std::vector<std::size_t> calFileRows(const ContextTable& configuration) {
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < configuration.rows(); ++r) {
        const std::string& a = configuration.at(r, 0);
        if (a.size() >= 11 && rt::strcmpiText(a.substr(0, 11), "CalFileName")) rows.push_back(r);
    }
    return rows;
}

// Sets all the globals that the tables in this code refer to, in metres. headGlobal looks them up
// by these exact names, and a misspelt name would not fail but could turn the distance into 0.0.
void assignHeadDistanceGlobals() {
    rt::setGlobal("SurfaceEuSurfaceHyper", Value(0.2));
    rt::setGlobal("SurfaceEuPressureHyper", Value(0.47));
    rt::setGlobal("SurfaceLuSurfaceHyper", Value(0.2));
    rt::setGlobal("SurfaceLuPressureHyper", Value(0.0));
    rt::setGlobal("ProfilerEdSurfaceHyper", Value(0.0));
    rt::setGlobal("ProfilerEdPressureHyper", Value(0.786));
    rt::setGlobal("ProfilerLuSurfaceHyper", Value(0.316));
    rt::setGlobal("ProfilerLuPressureHyper", Value(0.0));
}

// ---- instrument settings ---------------------------------------------------------------------

InstrumentSettings settingsForName(const std::string& fileName) {
    const std::string u = upperText(fileName);
    static const std::vector<std::pair<const char*, InstrumentSettings>> rows{
        {"HPE", {"Profiler", "Water", "FreeFall", "ShutterLight"}},
        {"PED", {"Profiler", "Water", "FreeFall", "ShutterDark"}},
        {"HPL", {"Profiler", "Water", "FreeFall", "ShutterLight"}},
        {"PLD", {"Profiler", "Water", "FreeFall", "ShutterDark"}},
        {"HSE", {"Reference", "Air", "Surface", "ShutterLight"}},
        {"HED", {"Reference", "Air", "Surface", "ShutterDark"}},
        {"MPR", {"Profiler", "Water", "FreeFall", "Anc"}},
    };
    for (const auto& [code, settings] : rows)
        if (codeIs(u, code)) return settings;
    if (isEcoHeader(u)) return {"ECO Series IOP", "Not Required", "FreeFall", "Not Required"};
    // An unknown name is treated as a profiler whose light and ancillary data share a frame.
    return {"Profiler", "Water", "FreeFall", "LightAncCombined"};
}

// Gives the choices for immersion coefficient, measurement mode and frame type, in that order,
// that go with an instrument type. typePosition counts from 1; an unlisted position gives empty
// lists. typeDefaults holds positions in these lists, so reordering one here changes what its
// numbers select.
DependentLists dependentLists(std::size_t typePosition) {
    const std::vector<std::string> frames{"ShutterLight", "ShutterDark", "Anc", "LightAncCombined"};
    switch (typePosition) {
        case 1:
            return {{"Water"}, {"FreeFall"}, frames};
        case 2:
            return {{"Air", "Water"}, {"Surface", "Logger"}, frames};
        case 3:
            return {{"Water"}, {"Chain"}, {"LightAncCombined"}};
        case 4:
            return {{"Air"}, {"VesselBorne", "AirBorne"}, frames};
        case 5:
            return {{"Not Required"}, {"Not Required"}, {"Not Required"}};
        case 6:
            return {{"Not Required"}, {"FreeFall", "Surface"}, {"Not Required"}};
        default:
            return {};
    }
}

// Picks the preselected rows of dependentLists for a type and file name, counting from 1. For
// position 2 and an HPE file, {2, 1, 1} selects "Water", "Surface" and "ShutterLight"; an HSE file
// gets {1, 1, 1}, so "Air" instead of "Water".
TypeDefaults typeDefaults(std::size_t typePosition, const std::string& fileName) {
    const std::string id = upperText(fileName.substr(0, 3));
    struct Row {
        const char* code;  // nullptr: any other name
        TypeDefaults d;
    };
    // The first matching row wins and the nullptr row matches every name, so it must stay last in
    // both tables.
    static const std::vector<Row> profiler{
        {"HPE", {1, 1, 1, "ProfilerEdSurfaceHyper", "ProfilerEdPressureHyper", true}},
        {"PED", {1, 1, 2, "ProfilerEdSurfaceHyper", "ProfilerEdPressureHyper", true}},
        {"HPL", {1, 1, 1, "ProfilerLuSurfaceHyper", "ProfilerLuPressureHyper", true}},
        {"PLD", {1, 1, 2, "ProfilerLuSurfaceHyper", "ProfilerLuPressureHyper", true}},
        {"MPR", {1, 1, 3, nullptr, nullptr, true}},
        {nullptr, {1, 1, 4, nullptr, nullptr, true}},
    };
    static const std::vector<Row> reference{
        {"HPE", {2, 1, 1, "SurfaceEuSurfaceHyper", "SurfaceEuPressureHyper", true}},
        {"PED", {2, 1, 2, "SurfaceEuSurfaceHyper", "SurfaceEuPressureHyper", true}},
        {"HPL", {2, 1, 1, "SurfaceLuSurfaceHyper", "SurfaceLuPressureHyper", true}},
        {"PLD", {2, 1, 2, "SurfaceLuSurfaceHyper", "SurfaceLuPressureHyper", true}},
        {"HSE", {1, 1, 1, nullptr, nullptr, false}},
        {"HED", {1, 1, 2, nullptr, nullptr, false}},
        {"MPR", {2, 1, 3, nullptr, nullptr, false}},
        {nullptr, {1, 1, 4, nullptr, nullptr, false}},
    };
    if (typePosition == 1 || typePosition == 2) {
        // For positions 1 and 2 this loop always returns, because the closing nullptr row catches
        // whatever the codes did not.
        for (const Row& r : typePosition == 1 ? profiler : reference)
            if (!r.code || id == r.code) return r.d;
    }
    switch (typePosition) {
        case 3:
            return {1, 1, 1};
        case 4:
            // The fourth frame type for position 4 is "LightAncCombined". Position 3 offers that
            // same type as its only choice, which is why it uses 1.
            return {1, 1, 4};
        default:
            return {1, 1, 1};
    }
}

// ---- building the model ----------------------------------------------------------------------

CalibrationModel localConfigureSensorDimensions(const std::string& sensorName,
                                                const ContextTable& configuration, std::size_t i,
                                                std::size_t j, CalibrationModel calibrationFile,
                                                std::size_t offset) {
    // With offset 2 and i 1 this is index 2, the third entry. If i and offset are both 0 the
    // unsigned result wraps to the largest value, which the range check below also catches.
    const std::size_t e = i + offset - 1;
    if (e >= calibrationFile.size() || j == 0 || j > calibrationFile[e].sensor.size())
        rt::indexOutOfRange();
    CalibrationEntry& entry = calibrationFile[e];
    SensorEntry& sensor = entry.sensor[j - 1];
    const auto [surfaceDefault, pressureDefault] = defaultDistances(entry.name, sensorName);
    if (configuration.empty()) {
        sensor.pressureDistance = pressureDefault;
        sensor.surfaceDistance = surfaceDefault;
        return calibrationFile;
    }
    // A table that names no single row of a kind for the sensor leaves that distance at its
    // default, so the sensor still gets a number.
    const auto p = distanceRow(configuration, "Pressure", entry.name, sensorName);
    const auto s = distanceRow(configuration, "Surface", entry.name, sensorName);
    // Column 6 is where configurationFileText puts the distance. A row that is found but does not
    // begin with a number leaves the distance absent instead of at its default, and
    // unwritableField then reports it as empty.
    sensor.pressureDistance = p ? scanNumber(configuration.at(*p, 6)) : pressureDefault;
    sensor.surfaceDistance = s ? scanNumber(configuration.at(*s, 6)) : surfaceDefault;
    return calibrationFile;
}

// Appends one entry per element of Type to the model. Type and ID are parallel: ID[i][n] is the
// identifier for tag Type[i][n]. The work is done on a copy that replaces the model on the last
// line, so an exception on the way leaves the caller's model as it was.
void localInitializeCalibrationFile(CalibrationModel& model,
                                    const std::vector<std::vector<std::string>>& Type,
                                    const std::vector<std::vector<std::string>>& ID,
                                    const ContextTable& configuration,
                                    std::vector<std::string> calFileNames) {
    // Sensors are added in this order, not in the order of the tags in the file, so a file listing
    // ES before LU still gets LU first.
    static const std::array<const char*, 10> kinds{"LU", "ED", "EU", "ES", "LS",
                                                   "EV", "LD", "EF", "LT", "LI"};
    const std::size_t offset = model.size();
    const std::size_t nCalFiles = Type.size();
    const std::vector<std::size_t> indexCalFile = calFileRows(configuration);
    // With a table the names passed in are dropped and refilled from its rows below, so that the
    // surface pass at the end looks at the names in the table.
    if (!configuration.empty()) calFileNames.assign(nCalFiles, std::string());
    CalibrationModel work = model;
    work.resize(offset + nCalFiles);
    bool EU_FOUND = false;
    for (std::size_t i = 1; i <= nCalFiles; ++i) {
        CalibrationEntry& entry = work[i + offset - 1];
        const std::vector<std::string>& tags = Type[i - 1];
        const std::vector<std::string> noIds;
        const std::vector<std::string>& ids = i - 1 < ID.size() ? ID[i - 1] : noIds;
        if (!configuration.empty()) {
            // Every file needs its own CalFileName row; a table with fewer rows than files cannot
            // be matched up and is an error.
            if (i > indexCalFile.size()) rt::indexOutOfRange();
            const std::size_t r = indexCalFile[i - 1];
            entry.name = configuration.at(r, 1);
            calFileNames[i - 1] = entry.name;
            entry.instrumentType = configuration.at(r, 2);
            entry.immersionCoefficient = configuration.at(r, 3);
            entry.measurementMode = configuration.at(r, 4);
            entry.frameType = configuration.at(r, 5);
            entry.frameTag = configuration.at(r, 6);
        } else {
            if (i > calFileNames.size()) rt::indexOutOfRange();
            std::vector<std::size_t> instrument = positionsOf(tags, "INSTRUMENT", true);
            // VLF_INSTRUMENT is only a fallback, so a file with both tags does not get both
            // identifiers in its frame tag.
            if (instrument.empty()) instrument = positionsOf(tags, "VLF_INSTRUMENT", true);
            std::string frameTag;
            for (std::size_t n : instrument) frameTag += at(ids, n);
            // The serial number follows the instrument identifier without a separator: "ABC" and
            // "0123" give the frame tag "ABC0123".
            for (std::size_t n : positionsOf(tags, "SN", true)) frameTag += at(ids, n);
            rt::print("Calfile = " + calFileNames[i - 1] + "\r\n");
            entry.name = calFileNames[i - 1];
            entry.frameTag = frameTag;
            applySettings(entry, settingsForName(entry.name));
        }

        entry.sensor.clear();
        bool gps = false, eco = false;
        const auto vlf = positionsOf(tags, "VLF_INSTRUMENT", true);
        // Only the first VLF_INSTRUMENT tag is looked at. "$GP" is how NMEA sentences from a GPS
        // receiver begin.
        if (!vlf.empty()) {
            const std::string v = upperText(at(ids, vlf.front()));
            gps = codeIs(v, "$GP");
            eco = isEcoHeader(v);
        }
        std::vector<std::pair<std::string, std::vector<std::size_t>>> found;
        for (const char* k : kinds) {
            auto positions = positionsOf(tags, k, false);
            if (!positions.empty()) found.emplace_back(k, std::move(positions));
        }
        // A file with no known sensor still gets one placeholder, so no entry is left without a
        // sensor. The placeholder has fixed zero distances and skips the table lookup.
        if (found.empty() && !gps && !eco) {
            entry.sensor.push_back({"ANC", {"None"}, 0.0, 0.0});
            continue;
        }
        // Position of the sensor just added, counted from 1 as localConfigureSensorDimensions
        // expects.
        std::size_t b = 1;
        for (const auto& [kind, positions] : found) {
            SensorEntry s;
            s.name = kind;
            for (std::size_t n : positions) {
                const std::string head = at(ids, n);
                // A head whose identifier begins with "NONE" in any case is left out. The sensor
                // itself stays even with no heads left: it then gets DISTANCE rows but no Head
                // rows in the context file.
                if (!upperText(head).starts_with("NONE")) s.heads.push_back(head);
            }
            // The sensor must be added before the call below, which rejects a position beyond the
            // end of the list.
            entry.sensor.push_back(std::move(s));
            // The model is moved in and moved back out, so its elements stay where they are in
            // memory and the reference entry remains usable on the next pass. Passing a copy here
            // would leave entry dangling.
            work =
                localConfigureSensorDimensions(kind, configuration, i, b, std::move(work), offset);
            ++b;
            // One flag for the whole batch: an EU sensor in any file affects the other files too,
            // which is why the surface pass waits until all of them are built.
            if (kind == "EU") EU_FOUND = true;
        }
        if (eco) {
            work[i + offset - 1].sensor.push_back({"ECO SERIES IOP", {"None"}, {}, {}});
            // The name is in none of the default pairs, so without a matching table row both
            // distances become 0.0.
            work = localConfigureSensorDimensions("ECO SERIES IOP", configuration, i, b,
                                                  std::move(work), offset);
            ++b;
        }
        // GPS comes last and takes fixed zeros, so b need not be advanced for it.
        if (gps) work[i + offset - 1].sensor.push_back({"GPS", {"None"}, 0.0, 0.0});
    }
    // An EU sensor means the instruments were used at the surface. Files with a surface rule then
    // lose the settings and, where the rule names globals, the distances given above, even those
    // from the table: an ED sensor in an HPE file goes from 0.0 and 0.786 to 0.2 and 0.47. Entries
    // from before this batch are not touched.
    if (EU_FOUND) {
        for (std::size_t j = 1; j <= nCalFiles; ++j) {
            // The index is in range: with a table the names were sized to the number of files, and
            // without one the loop above has checked each position.
            const auto rule = surfaceRuleFor(calFileNames[j - 1]);
            if (!rule) continue;
            CalibrationEntry& entry = work[j + offset - 1];
            applySettings(entry, rule->settings);
            if (rule->surfaceGlobal)
                for (SensorEntry& s : entry.sensor) {
                    s.surfaceDistance = headGlobal(rule->surfaceGlobal);
                    s.pressureDistance = headGlobal(rule->pressureGlobal);
                }
        }
    }
    model = std::move(work);
}

std::vector<std::vector<std::string>> nestedTexts(const Value& lists) {
    std::vector<std::vector<std::string>> out;
    if (!lists.isCell()) return out;
    for (std::size_t k = 0; k < lists.numel(); ++k) {
        std::vector<std::string> texts;
        const Value& inner = lists.cellAt(k);
        if (inner.isCell())
            for (std::size_t n = 0; n < inner.numel(); ++n)
                texts.push_back(rt::textOf(inner.cellAt(n)));
        // An inner value that is not a cell still adds an empty list, so later lists keep their
        // positions and stay matched to their files.
        out.push_back(std::move(texts));
    }
    return out;
}

// ---- the context file ------------------------------------------------------------------------

std::string configurationFileText(const std::string& pressTare, const std::string& waterMedium,
                                  const CalibrationModel& model) {
    std::string out;
    auto row = [&out](std::initializer_list<std::string> fields) {
        bool first = true;
        for (const auto& f : fields) {
            if (!first) out += '\t';
            out += f;
            first = false;
        }
        out += '\n';
    };
    auto number = [](const std::optional<double>& d) {
        // An absent distance would leave the last field empty, so unwritableField is meant to be
        // asked first.
        return d ? rt::num2str(*d) : std::string();
    };
    row({"PressureTare", pressTare});
    row({"WaterMedium", waterMedium});
    for (const auto& e : model)
        row({"CalFileName", e.name, e.instrumentType, e.immersionCoefficient, e.measurementMode,
             e.frameType, e.frameTag});
    for (const auto& e : model)
        for (const auto& s : e.sensor)
            for (const auto& h : s.heads) row({"Head", e.name, s.name, "1", "1", h, "DY"});
    for (const auto& e : model)
        for (const auto& s : e.sensor) {
            row({"DISTANCE", e.name, "Pressure", s.name, "1", "1", number(s.pressureDistance)});
            row({"DISTANCE", e.name, "Surface", s.name, "1", "1", number(s.surfaceDistance)});
        }
    return out;
}

// Returns the first reason why the model cannot be written, or empty text when there is none.
// Empty fields are refused because contextFileNames reads several TABs in a row as one: a file row
// with an empty frame type would come back with six fields and be passed over.
std::string unwritableField(const CalibrationModel& model) {
    for (const auto& e : model) {
        const std::string file = e.name.empty() ? std::string("a file without a name") : e.name;
        const std::pair<const char*, const std::string*> texts[] = {
            {"name", &e.name},
            {"instrumentType", &e.instrumentType},
            {"immersionCoefficient", &e.immersionCoefficient},
            {"measurementMode", &e.measurementMode},
            {"frameType", &e.frameType},
            {"frameTag", &e.frameTag}};
        for (const auto& [field, text] : texts) {
            if (text->empty()) return file + ": " + field + " is empty";
            if (hasLineBreakOrTab(*text)) return file + ": " + field + " holds a TAB or line break";
        }
        for (const auto& s : e.sensor) {
            if (s.name.empty() || hasLineBreakOrTab(s.name))
                return file + ": a sensor name is empty or holds a TAB or line break";
            for (const auto& h : s.heads)
                if (h.empty() || hasLineBreakOrTab(h))
                    return file + ": a head of sensor " + s.name +
                           " is empty or holds a TAB or line break";
            for (const auto& [field, d] : {std::pair{"surfaceDistance", &s.surfaceDistance},
                                           std::pair{"pressureDistance", &s.pressureDistance}}) {
                // Presence is tested first, since the finite test below reads the value inside.
                if (!*d) return file + ": " + field + " of sensor " + s.name + " is empty";
                if (!std::isfinite(**d))
                    return file + ": " + field + " of sensor " + s.name + " is " +
                           rt::num2str(**d) + ", not a finite number of metres";
            }
        }
    }
    return {};
}

// Lists the calibration file names in a context file. A file that cannot be opened gives an empty
// list, the same as one without such rows.
std::vector<std::string> contextFileNames(const fs::path& cfs) {
    std::vector<std::string> names;
    std::ifstream in(cfs, std::ios::binary);
    std::string line;
    for (int n = 0; std::getline(in, line); ++n) {
        // The first two lines are the PressureTare and WaterMedium rows and are skipped without
        // being looked at.
        if (n < 2) continue;
        // getline removes only the line feed, so a file with CR LF endings would otherwise keep a
        // carriage return in its last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::size_t p = 0;
        while (p < line.size()) {
            // A run of TABs counts as one separator: "a", TAB, TAB, "b" gives two fields, not
            // three.
            const std::size_t start = line.find_first_not_of('\t', p);
            if (start == std::string::npos) break;
            const std::size_t end = line.find('\t', start);
            fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
            p = end == std::string::npos ? line.size() : end;
        }
        if (fields.size() == 7 && rt::strcmpiText(fields[0], "CalFileName"))
            names.push_back(fields[1]);
    }
    return names;
}

// ---- the context list ------------------------------------------------------------------------

bool listHoldsName(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& line : lines) {
        std::string l = line;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (rt::deblank(l) == name && !l.empty()) return true;
    }
    return false;
}

// ---- gathering files -------------------------------------------------------------------------

fs::path makeWorkFolder(const fs::path& temp) {
    std::error_code ec;
    // The error is not examined here: if the parent folder could not be made, mkdtemp fails next
    // and that is reported.
    fs::create_directories(temp, ec);
    std::string pattern = (temp / "context-XXXXXX").string();
    // mkdtemp replaces the six X characters in the buffer itself, so afterwards pattern holds the
    // path of the new folder.
    if (!::mkdtemp(pattern.data())) rt::error("Unable to create a work folder in " + temp.string());
    return pattern;
}

// Unpacks the .cal and .tdf entries of a package directly into the work folder, dropping any
// folders in their names; entries with the same base name therefore share one target. A bad entry
// adds a line to the result and the others are still unpacked. An empty result means no problems.
std::vector<std::string> unpackPackage(const fs::path& package, const fs::path& workFolder) {
    std::vector<std::string> problems;
    const std::string shown = package.filename().string();
    int err = 0;
    zip_t* zip = zip_open(package.c_str(), ZIP_RDONLY, &err);
    if (!zip) return {shown + ": not a readable package"};
    const zip_int64_t n = zip_get_num_entries(zip, 0);
    for (zip_int64_t k = 0; k < n; ++k) {
        const char* raw = zip_get_name(zip, static_cast<zip_uint64_t>(k), ZIP_FL_ENC_GUESS);
        if (!raw) continue;
        const std::string entry = raw;
        if (entry.empty() || entry.back() == '/' || entry.back() == '\\') continue;
        std::vector<std::string> parts;
        std::string part;
        // The added slash flushes the last part: "sub/a.cal" gives "sub" and "a.cal". Both kinds
        // of slash separate, whichever system made the package.
        for (char c : entry + "/") {
            if (c == '/' || c == '\\') {
                parts.push_back(part);
                part.clear();
            } else {
                part += c;
            }
        }
        // The colon test catches drive letters such as "C:a.cal".
        const bool absolute =
            entry.front() == '/' || entry.front() == '\\' || (entry.size() > 1 && entry[1] == ':');
        // Only a whole part equal to ".." counts, so a name like "a..b.cal" is let through. This
        // comes before the extension filter, so such a path is reported for an entry of any type.
        const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
        if (absolute || climbs) {
            problems.push_back(shown + ": entry " + entry +
                               " refused (it would leave the work folder)");
            continue;
        }
        const std::string base = parts.back();
        const std::string ext = lowerExtension(base);
        if (ext != ".cal" && ext != ".tdf") continue;
        if (!rt::isPlainName(base)) {
            problems.push_back(shown + ": entry " + entry + " refused (not a plain file name)");
            continue;
        }
        zip_stat_t st;
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(k), 0);
        if (!f || zip_stat_index(zip, static_cast<zip_uint64_t>(k), 0, &st) != 0) {
            // The entry may have been opened even though its size could not be read, and must then
            // be closed here.
            if (f) zip_fclose(f);
            problems.push_back(shown + ": entry " + entry + " cannot be read");
            continue;
        }
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        const zip_int64_t got = zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        // libzip returns -1 on an error, so this one comparison covers both a failed and a short
        // read.
        if (got != static_cast<zip_int64_t>(st.size)) {
            problems.push_back(shown + ": entry " + entry + " cannot be read");
            continue;
        }
        const std::string why = writeFileBytes(workFolder / base, bytes);
        if (!why.empty()) problems.push_back(shown + ": entry " + entry + " not unpacked: " + why);
    }
    // Closes the package and frees its handle without writing anything back.
    zip_discard(zip);
    return problems;
}

// Copies the named files into the work folder and unpacks .qip packages there. Like unpackPackage
// it carries on after a problem and returns one line for each, so part of the files may have
// arrived when the result is not empty.
std::vector<std::string> gatherFiles(const fs::path& directory,
                                     const std::vector<std::string>& names,
                                     const fs::path& workFolder) {
    std::vector<std::string> problems;
    for (const auto& name : names) {
        if (!rt::isPlainName(name)) {
            problems.push_back(name + ": not a plain file name");
            continue;
        }
        const std::string ext = lowerExtension(name);
        if (ext == ".qip") {
            const auto more = unpackPackage(directory / name, workFolder);
            problems.insert(problems.end(), more.begin(), more.end());
        } else if (ext == ".cal" || ext == ".tdf") {
            const auto bytes = readFileBytes(directory / name);
            if (!bytes) {
                problems.push_back(name + ": cannot be read");
                continue;
            }
            const std::string why = writeFileBytes(workFolder / name, *bytes);
            if (!why.empty()) problems.push_back(name + ": not copied: " + why);
        } else {
            problems.push_back(name + ": not a calibration, telemetry-definition or package file");
        }
    }
    return problems;
}

// Lists calibration files first and telemetry definitions after them, each group sorted: b.cal,
// A.tdf and a.cal come back as a.cal, b.cal, A.tdf. Sorting is by character code, so capitals come
// before small letters. A folder that cannot be read gives an empty list.
std::vector<std::string> listWorkFolder(const fs::path& workFolder) {
    std::vector<std::string> cal, tdf;
    std::error_code ec;
    for (fs::directory_iterator it(workFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        const std::string ext = lowerExtension(name);
        if (ext == ".cal") cal.push_back(name);
        if (ext == ".tdf") tdf.push_back(name);
    }
    std::sort(cal.begin(), cal.end());
    std::sort(tdf.begin(), tdf.end());
    cal.insert(cal.end(), tdf.begin(), tdf.end());
    return cal;
}

void emptyFolder(const fs::path& folder) {
    std::error_code ec;
    // Paths are gathered before any is removed, because it is unspecified whether a directory
    // iterator notices changes made while it runs. Subfolders are left alone, and a file that
    // cannot be removed is passed over.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) files.push_back(it->path());
    for (const auto& f : files) fs::remove(f, ec);
}

// ---- list operations -------------------------------------------------------------------------

AddChoice chooseForAdd(const std::vector<std::string>& available,
                       const std::vector<std::string>& loaded,
                       const std::vector<double>& selected) {
    AddChoice choice;
    auto isIn = [](const std::vector<std::string>& list, const std::string& name) {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& l) { return rt::strcmpiText(l, name); });
    };
    double last = 0;
    for (double p : selected) {
        if (p < 1 || p > static_cast<double>(available.size())) continue;
        last = std::max(last, p);
        const std::string& name = available[static_cast<std::size_t>(p) - 1];
        if (!isIn(loaded, name) && !isIn(choice.potentialFiles, name))
            choice.potentialFiles.push_back(name);
    }
    // The selection moves down one row as long as it stays in the list: with five files, {2, 3}
    // becomes {3, 4}. If it reaches the last row, or nothing was selected, it returns to the
    // first.
    if (!selected.empty() && last < static_cast<double>(available.size()))
        for (double p : selected) choice.nextSelection.push_back(p + 1);
    else
        choice.nextSelection = {1};
    return choice;
}

void removeSelected(CalibrationModel& model, std::vector<std::string>& rows,
                    const std::vector<double>& selected) {
    // Highest position first and without duplicates, so that erasing one row does not shift those
    // still to go: a selection of {1, 3, 3} removes index 2 and then index 0.
    std::set<std::size_t, std::greater<>> positions;
    for (double p : selected)
        if (p >= 1 && p <= static_cast<double>(rows.size()))
            positions.insert(static_cast<std::size_t>(p) - 1);
    for (std::size_t p : positions) {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(p));
        // Row p and model entry p describe the same file, so both go together; the check allows
        // for a list that is longer than the model.
        if (p < model.size()) model.erase(model.begin() + static_cast<std::ptrdiff_t>(p));
    }
}

}  // namespace kelvara::context
