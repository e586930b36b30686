/*
 * Fills the viewer's list boxes from the loaded level file and builds the GraphData record that
 * describes the chosen table. The file's level picks a rule, and the rule splits the table into
 * depth, time, date, data, units and channel names; later steps test which of these are empty to
 * decide what to offer. The window updates read the current choices from the controls and share
 * one record, kept as application data on the viewer figure. localUpdateListBoxIndVar writes that
 * record and both range updates read it, so they must run after it. Times of GPS groups take their
 * own route, through packed date and time numbers.
 */
#include "kelvara/editors/hdfviewer_lists.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/levelfile/time_stamp.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/errors.h"

namespace kelvara::hdfviewer_detail {

namespace rt = platform::runtime;
namespace gr = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;

namespace {

// Only the first two characters are compared, ignoring case, so a longer table name with one of
// these beginnings also counts as optical.
constexpr std::array<const char*, 10> kOpticalVariables = {"Lu", "Eu", "Ld", "Ed", "Ls",
                                                           "Es", "Ev", "Ef", "Lt", "Li"};
// Level 4 profile groups that offer their channels as wavelengths.
constexpr std::array<const char*, 3> kWavelengthProfileGroups = {
    "K Values", "Remote Sensing Reflectance Profiles", "Reflectance Profiles"};

bool equalsAny(std::string_view name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* n) { return rt::strcmpiText(name, n); });
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Column k (0-based) of a records-by-fields matrix; the runtime's index error past the last.
Value column(const Value& data, std::size_t k) {
    // Must come before the copy below, which would otherwise read past the end of the numbers.
    if (k >= data.cols()) rt::indexOutOfRange();
    const std::size_t rows = data.rows();
    // The numbers lie column after column, so column k fills places k*rows up to (k+1)*rows. With
    // 3 rows, column 2 is entries 6 to 8.
    const auto all = data.numbers();
    return Value::column(
        std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(k * rows),
                            all.begin() + static_cast<std::ptrdiff_t>((k + 1) * rows)));
}

// Columns from k (0-based) to the last; none left gives records-by-0.
Value columnsFrom(const Value& data, std::size_t k) {
    const std::size_t rows = data.rows(), cols = data.cols();
    if (k == 0) return data;
    // Also keeps the unsigned cols - k below from wrapping round when k is past the last column.
    if (k >= cols) return Value::zeros(rows, 0);
    const auto all = data.numbers();
    return Value::matrix(
        rows, cols - k,
        std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(k * rows), all.end()));
}

// Entries from k (0-based) of a cell array, as a cell of the same orientation; empty when none.
Value entriesFrom(const Value& cells, std::size_t k) {
    // A value that is not a cell array gives empty as well, so units stored in another form are
    // dropped once leading columns are cut off.
    if (!cells.isCell() || k >= cells.numel()) return Value();
    std::vector<Value> out;
    for (std::size_t i = k; i < cells.numel(); ++i) out.push_back(cells.cellAt(i));
    // Only a column with more than one row stays a column; a 1-by-1 cell comes back as a row.
    return cells.cols() == 1 && cells.rows() > 1 ? Value::cellColumn(std::move(out))
                                                 : Value::cellRow(std::move(out));
}

// Field names as a cell column, entries from k on; empty when none.
Value fieldsFrom(const std::vector<std::string>& fields, std::size_t k) {
    // A table with nothing left after its leading columns gives an empty value, which
    // independentVariableNames and dependentRange read as "no such channels".
    if (k >= fields.size()) return Value();
    return Value::cellstrColumn(
        std::vector<std::string>(fields.begin() + static_cast<std::ptrdiff_t>(k), fields.end()));
}

// Tells only that the field exists, not where. The callers then take the depths from the third
// column, so Depth has to stand right after date and time.
bool hasDepthField(const SensorTable& t) {
    return std::any_of(t.fields.begin(), t.fields.end(),
                       [](const std::string& f) { return rt::strcmpiText(f, "Depth"); });
}

// A stored attribute as one line of text.
std::string valueText(const Value& v) {
    if (v.isChar()) return v.text();
    // Anything that is neither text nor numbers becomes an empty text, so a label then shows its
    // caption alone. Several numbers are joined by blanks: 3 and 4 give "3 4".
    if (!v.isNumberLike() || v.isEmpty()) return {};
    std::string out;
    for (std::size_t i = 0; i < v.numel(); ++i) {
        if (i) out += ' ';
        out += rt::num2str(v.number(i));
    }
    return out;
}

std::vector<std::string> cellLabels(const Value& cells) {
    std::vector<std::string> out;
    if (cells.isCell())
        for (std::size_t i = 0; i < cells.numel(); ++i) out.push_back(rt::textOf(cells.cellAt(i)));
    return out;
}

// The count travels with the rows because the range updates use it both for the list's Max and for
// selecting every row.
RangeList textRange(const Value& cells, std::string caption) {
    const std::vector<std::string> labels = cellLabels(cells);
    return {Value::charMatrix(labels), std::move(caption), labels.size()};
}

// The depths themselves: the list shows each number as its own entry, unpadded.
RangeList depthRange(const Value& depth) {
    // The count is the number of rows here, whereas timeRange counts elements.
    return {depth.isEmpty() ? Value::str("") : depth, "Depth (m)", depth.rows()};
}

RangeList timeRange(const Value& serialDates) {
    return {timeOfDayRows(serialDates), "Time (HH:MM:SS)", serialDates.numel()};
}

// Two-digit-year receiver dates to four digits around the pivot 70.
double fullYear(double yy) {
    // For example 70 gives 1970, 99 gives 1999 and 69 gives 2069. NaN fails both comparisons and
    // is passed on unchanged.
    if (yy >= 70) return yy + 1900;
    if (yy < 70) return yy + 2000;
    return yy;  // NaN
}

// ---- the window's controls --------------------------------------------------------------------

double control(const Value& handles, std::string_view tag) {
    // Checked first so that a wrong or incomplete handles record is reported with the name of the
    // missing control.
    if (!handles.isStruct() || !handles.hasField(tag))
        rt::error("kelvara:hdfviewer:handles",
                  "The viewer's handles record has no " + std::string(tag));
    return handles.field(tag).scalarValue();
}

double valueOf(const Value& handles, std::string_view tag) {
    const Value v = gr::get(control(handles, tag), "Value");
    // A control without a value reads as 0. For a list box that means no row, since rows count
    // from 1, and callers test for group >= 1.
    return v.isEmpty() ? 0 : v.number(0);
}

// The selected row of a list box, trailing blanks removed; nullopt when the list is empty.
std::optional<std::string> selectedRow(const Value& handles, std::string_view tag) {
    // An empty list is an ordinary state and gives nullopt, but a list with rows and no valid
    // selection is an error. Where several rows are selected, the first one counts.
    const double h = control(handles, tag);
    const Value list = gr::get(h, "String");
    if (list.isEmpty()) return std::nullopt;
    const Value sel = gr::get(h, "Value");
    if (sel.isEmpty()) rt::indexOutOfRange();
    const double v = sel.number(0);
    const std::size_t count = list.isCell() ? list.numel() : list.rows();
    // Written as !(v >= 1) so that NaN is refused too. The checks must precede the cast below,
    // because converting a negative, NaN or huge double to an unsigned integer is undefined.
    if (!(v >= 1) || v > static_cast<double>(count) || v != std::floor(v)) rt::indexOutOfRange();
    const auto r = static_cast<std::size_t>(v) - 1;
    // Rows of a character matrix are padded to one width, so the blanks have to go before the text
    // can match a table name.
    return rt::deblank(list.isCell() ? rt::textOf(list.cellAt(r)) : list.rowText(r));
}

// Row numbers 1 to n, as a list box counts them; n of 0 gives an empty selection.
Value allRows(std::size_t n) {
    std::vector<double> rows(n);
    for (std::size_t i = 0; i < n; ++i) rows[i] = static_cast<double>(i + 1);
    return Value::row(std::move(rows));
}

GraphData storedGraphData(const Value& handles) {
    return GraphData::fromValue(gr::getappdata(viewerFigure(handles), "GraphData"));
}

}  // namespace

// ---- GraphData ---------------------------------------------------------------------------------

Value GraphData::toValue() const {
    // fromValue reads these fields back by name and takes a missing one as empty. A field renamed
    // or added on one side only would therefore vanish without an error.
    return Value::record({{"data", data},
                          {"timetag2", timetag2},
                          {"datetag", datetag},
                          {"depth", depth},
                          {"units", units},
                          {"wavelengths", wavelengths},
                          {"tiltaxis", tiltaxis},
                          {"variables", variables},
                          {"coefficients", coefficients},
                          {"name", name},
                          {"instrumentType", instrumentType},
                          {"level", level}});
}

GraphData GraphData::fromValue(const Value& v) {
    GraphData g;
    // Anything but a filled record, such as application data not yet set, gives a GraphData whose
    // parts are all empty.
    if (!v.isStruct() || v.isEmpty()) return g;
    const auto f = [&](std::string_view n) { return v.hasField(n) ? v.field(n) : Value(); };
    g.data = f("data");
    g.timetag2 = f("timetag2");
    g.datetag = f("datetag");
    g.depth = f("depth");
    g.units = f("units");
    g.wavelengths = f("wavelengths");
    g.tiltaxis = f("tiltaxis");
    g.variables = f("variables");
    g.coefficients = f("coefficients");
    g.name = f("name");
    g.instrumentType = f("instrumentType");
    g.level = f("level");
    return g;
}

std::string GraphData::nameText() const {
    return rt::textOf(name);
}
std::string GraphData::instrumentTypeText() const {
    return rt::textOf(instrumentType);
}
std::string GraphData::levelText() const {
    return rt::textOf(level);
}

// ---- name rules
// ----------------------------------------------------------------------------------

bool beginsWith(std::string_view name, std::string_view member, std::size_t n) {
    // Both texts need at least n characters, so "L" does not begin with "Lu". An n of 0 would
    // compare two empty texts, which is why callers that pass a name's own size rule out empty
    // names first.
    if (name.size() < n || member.size() < n) return false;
    return rt::strcmpiText(name.substr(0, n), member.substr(0, n));
}

bool isOpticalName(std::string_view name) {
    return std::any_of(kOpticalVariables.begin(), kOpticalVariables.end(),
                       [&](const char* m) { return beginsWith(name, m, 2); });
}

bool isTurbidityName(std::string_view name) {
    return beginsWith(name, "NTU", 3);
}

namespace {
// The viewer's rule for each level of the chain, in the chain's order: one recording's frames up
// to Level 2, merged streams at Levels 2s and 3a, products at Level 4.
constexpr std::array<LevelRule, levelfile::kLevelRules.size()> kLevelStages = {
    LevelRule::Level1,    LevelRule::Level1,    LevelRule::Level1,
    LevelRule::Level2s3a, LevelRule::Level2s3a, LevelRule::Level4};
}  // namespace

LevelRule levelRule(std::string_view level) {
    // Stages and level rules are paired by position. The array takes its size from kLevelRules,
    // and a missing entry would be filled with the enumerator of value 0 without a compile error,
    // so a new level needs its stage added by hand.
    for (std::size_t i = 0; i < kLevelStages.size(); ++i) {
        const std::string_view l = levelfile::kLevelRules[i].level;
        // The frame levels also answer to a leading part of their name ("1").
        const bool hit = kLevelStages[i] == LevelRule::Level1
                             ? !level.empty() && beginsWith(l, level, level.size())
                             : rt::strcmpiText(level, l);
        // The first match in chain order wins.
        if (hit) return kLevelStages[i];
    }
    return LevelRule::None;
}

bool usesGpsCodes(const GraphData& g) {
    // Both the instrument type and the level must match in full here; levelRule, by contrast, also
    // accepts a leading part of a frame level's name.
    if (!rt::strcmpiText(g.instrumentTypeText(), "GPS")) return false;
    for (std::size_t i = 0; i < kLevelStages.size(); ++i)
        if (kLevelStages[i] == LevelRule::Level1 &&
            rt::strcmpiText(g.levelText(), levelfile::kLevelRules[i].level))
            return true;
    return false;
}

// ---- plain list builders
// -------------------------------------------------------------------------

Value groupListString(const ViewerFile& file) {
    // Rows follow the order of sensorGroup, so list row r stands for sensorGroup[r - 1]. The other
    // updates rely on this, so the list must not be sorted or filtered.
    std::vector<std::string> rows;
    for (const SensorGroup& g : file.sensorGroup) rows.push_back(g.name);
    return Value::charMatrix(rows);
}

std::string cruiseLabel(const ViewerFile& file) {
    return "Cruise ID: " + valueText(file.cruiseId);
}
std::string dateLabel(const ViewerFile& file) {
    return "File Date: " + valueText(file.fileDate);
}
std::string levelLabel(const ViewerFile& file) {
    return "File Level: " + valueText(file.fileLevel);
}

std::vector<std::string> dependentVariableNames(const SensorGroup& group) {
    std::vector<std::string> out;
    // A table is dropped when its whole name is a leading part of an exclusion. An exclusion
    // "ABCD" would drop tables "ABCD" and "AB" but keep "ABCDE".
    for (const SensorTable& t : group.sensor) {
        const std::string& s = t.name;
        // A blank name could never be chosen back from the list.
        const bool excluded =
            s.empty() || std::any_of(kExclusionVariables.begin(), kExclusionVariables.end(),
                                     [&](const char* e) { return beginsWith(e, s, s.size()); });
        if (!excluded) out.push_back(s);
    }
    return out;
}

// Chooses the column layout by the group's name and the target for the channel names by the
// table's name. A group name not listed leaves the record as it was; a later matching table
// overwrites what an earlier one set.
void applyLevel4Rule(GraphData& g, const SensorTable& t) {
    const std::string kind = upper(g.instrumentTypeText());
    // The kind is already in upper case and compared exactly, so the names passed in must be
    // written in upper case.
    const auto is = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return kind == n; });
    };
    // Column 0 holds the depths and the rest are channels. Data, units and names all skip that one
    // column, so entry i of each still describes the same channel.
    const auto profile = [&] {
        g.name = Value::str(t.name);
        g.data = columnsFrom(t.data, 1);
        g.depth = column(t.data, 0);
        g.units = entriesFrom(t.attrValues, 1);
        g.wavelengths = fieldsFrom(t.fields, 1);
    };
    // A family: its member and how many leading characters are compared.
    struct Family {
        const char* member;
        std::size_t n;
        // A pointer to the member that receives the channel names; dependentRange later picks the
        // list's caption by which member is filled.
        Value GraphData::*target;
    };
    // Layout: date, time, an optional depth, then channels. With a Depth field the channels start
    // at column 3, without one at column 2, and data, units and names must share that offset.
    const auto timeSeries = [&](std::initializer_list<Family> families) {
        g.name = Value::str(t.name);
        std::size_t index = 0;
        if (hasDepthField(t)) {
            index = 1;
            g.depth = column(t.data, 2);
        }
        // A table name outside the families still gets its data and units below, only without
        // channel names.
        for (const Family& f : families)
            if (beginsWith(t.name, f.member, f.n)) g.*(f.target) = fieldsFrom(t.fields, 2 + index);
        g.datetag = column(t.data, 0);
        g.timetag2 = column(t.data, 1);
        g.data = columnsFrom(t.data, 2 + index);
        g.units = entriesFrom(t.attrValues, 2 + index);
    };
    if (is({"K VALUES", "REMOTE SENSING REFLECTANCE PROFILES", "REFLECTANCE PROFILES"})) {
        profile();
    } else if (is({"SURFACE OPTICAL DATA", "WATER LEAVING RADIANCES",
                   "SURFACE REMOTE SENSING REFLECTANCES", "SURFACE REFLECTANCES"})) {
        // These tables are used whole: every column is a channel, and neither depth nor time is
        // set.
        g.name = Value::str(t.name);
        g.data = t.data;
        g.units = t.attrValues;
        g.wavelengths = fieldsFrom(t.fields, 0);
    } else if (is({"CHLOROPHYLL ESTIMATES"})) {
        // Same layout as the profiles, so the column names land in wavelengths here too, though
        // independentVariableNames does not offer this group a Wavelength axis.
        profile();
    } else if (is({"PHOTOSYNTHETICALLY AVAILABLE RADIATION", "ENERGY FLUXES"})) {
        timeSeries(
            {{"EnergyFluxes", 12, &GraphData::variables}, {"PAR", 3, &GraphData::variables}});
    } else if (is({"WATER PROPERTIES"})) {
        timeSeries({{"Properties", 9, &GraphData::variables}});
    } else if (is({"SCATTERING"})) {
        timeSeries({{"Turbidity", 9, &GraphData::wavelengths},
                    {"BackScatter", 11, &GraphData::coefficients}});
    }
}

GraphData buildGraphData(const ViewerFile& file, std::size_t group,
                         const std::string& dependantVariable) {
    GraphData g;
    // The group counts from 0. One out of range, as after an outdated selection, gives a record
    // with nothing but the level.
    if (group >= file.sensorGroup.size()) {
        g.level = file.fileLevel;
        return g;
    }
    const SensorGroup& grp = file.sensorGroup[group];
    g.instrumentType = Value::str(grp.name);
    g.level = file.fileLevel;
    switch (levelRule(g.levelText())) {
        case LevelRule::Level1:
            // Every table is visited; a later one overwrites an earlier.
            for (const SensorTable& s : grp.sensor) {
                // Depth, time and date are separate tables of the group at these levels, so one
                // pass gathers them along with the chosen table. They are tested first: choosing
                // one of them as the variable fills only its own field and leaves data empty.
                if (equalsAny(s.name, {"Press", "Pres"})) {
                    g.depth = s.data;
                } else if (equalsAny(s.name, {"Timetag2", "Utcpos"})) {
                    g.timetag2 = s.data;
                } else if (equalsAny(s.name, {"Datetag", "Date"})) {
                    g.datetag = s.data;
                } else if (rt::strcmpiText(s.name, dependantVariable)) {
                    g.name = Value::str(s.name);
                    g.data = s.data;
                    g.units = s.attrValues;
                    if (isOpticalName(s.name)) g.wavelengths = fieldsFrom(s.fields, 0);
                    if (isTurbidityName(s.name)) g.wavelengths = fieldsFrom(s.fields, 0);
                    if (rt::strcmpiText(s.name, "TILT")) g.tiltaxis = fieldsFrom(s.fields, 0);
                }
            }
            break;
        case LevelRule::Level2s3a: {
            const auto t = std::find_if(
                grp.sensor.begin(), grp.sensor.end(),
                [&](const SensorTable& s) { return rt::strcmpiText(s.name, dependantVariable); });
            // Without the chosen table the record keeps only instrument type and level, so the
            // independent-variable list comes out empty.
            if (t == grp.sensor.end()) break;
            // Same column layout as the Level 4 time series: the channels start at column 2, or at
            // 3 when a Depth field is present.
            std::size_t index = 0;
            if (hasDepthField(*t)) {
                index = 1;
                g.depth = column(t->data, 2);
            }
            // Other tables at these levels get no channel names, and so no Wavelength entry.
            if (isOpticalName(t->name) || isTurbidityName(t->name))
                g.wavelengths = fieldsFrom(t->fields, 2 + index);
            g.name = Value::str(t->name);
            g.datetag = column(t->data, 0);
            g.timetag2 = column(t->data, 1);
            g.data = columnsFrom(t->data, 2 + index);
            g.units = entriesFrom(t->attrValues, 2 + index);
            break;
        }
        case LevelRule::Level4:
            // Every table whose name leads the chosen one takes part, in table order.
            for (const SensorTable& s : grp.sensor)
                if (!s.name.empty() && beginsWith(dependantVariable, s.name, s.name.size()))
                    applyLevel4Rule(g, s);
            break;
        case LevelRule::None:
            break;
    }
    return g;
}

std::vector<std::string> independentVariableNames(const GraphData& g) {
    // These exact words come back through selectedRow and are compared in dependentRange and
    // independentRange, so a change here must be made there too.
    std::vector<std::string> out;
    if (!g.depth.isEmpty()) out.emplace_back("Depth");
    if (!g.timetag2.isEmpty()) out.emplace_back("Time");
    const std::string type = g.instrumentTypeText();
    // At Level 4 the wavelengths field can hold plain column names, as it does for chlorophyll and
    // turbidity tables, so only the listed profile groups may use it as an axis.
    if (!g.wavelengths.isEmpty() &&
        (!rt::strcmpiText(g.levelText(), "4") ||
         std::any_of(kWavelengthProfileGroups.begin(), kWavelengthProfileGroups.end(),
                     [&](const char* n) { return rt::strcmpiText(type, n); })))
        out.emplace_back("Wavelength");
    return out;
}

// Lists what can still be chosen once the axis is fixed: channels for a graph over depth or time,
// depths or times for one over wavelength. The tests run in order of precedence, so wavelengths
// hide the other channel names and depth hides time.
RangeList dependentRange(const GraphData& g, const std::string& independentVariable) {
    const std::string v = upper(independentVariable);
    if (v == "TIME" || v == "DEPTH") {
        if (!g.wavelengths.isEmpty()) return textRange(g.wavelengths, "Wavelength (nm)");
        if (!g.tiltaxis.isEmpty()) return textRange(g.tiltaxis, "Tilt Axis");
        if (!g.coefficients.isEmpty()) return textRange(g.coefficients, "Coefficient");
        if (!g.variables.isEmpty()) return textRange(g.variables, "Variable");
    } else if (v == "WAVELENGTH") {
        if (!g.depth.isEmpty()) return depthRange(g.depth);
        if (!g.timetag2.isEmpty()) return timeRange(generateserialdate(g.timetag2, g.datetag));
    } else if (!g.wavelengths.isEmpty()) {
        // Reached with "None" when the independent-variable list is empty. Level 4 surface tables,
        // which have channels but neither depth nor time, get their list this way.
        return textRange(g.wavelengths, "Wavelength (nm)");
    }
    return {Value::str(""), "Range", 0};
}

RangeList independentRange(const GraphData& g, const std::string& independentVariable,
                           const std::string& file_name) {
    // The comparison ignores case, and any other text, such as "None", gives an empty list with
    // the caption "Range".
    const std::string v = upper(independentVariable);
    if (v == "DEPTH") return depthRange(g.depth);
    if (v == "TIME") return timeRange(sampleSerialDates(g, file_name));
    if (v == "WAVELENGTH") return textRange(g.wavelengths, "Wavelength (nm)");
    return {Value::str(""), "Range", 0};
}

Value sampleSerialDates(const GraphData& g, const std::string& file_name) {
    // The file name is needed only on this route, where the file's own stamp supplies the date if
    // there is no date table.
    if (usesGpsCodes(g)) return localGpsSerialDate(g.timetag2, g.datetag, file_name);
    return generateserialdate(g.timetag2, g.datetag);
}

Value timeOfDayRows(const Value& serialDates) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < serialDates.numel(); ++i) {
        const rt::DateVec d = rt::datevec(serialDates.number(i));
        // A sample without a usable date still gets a row, so that row r of the list remains
        // sample r.
        if (std::isnan(d.hour)) {  // no date: not finite, or too far off
            rows.emplace_back("NaN");
            continue;
        }
        char buf[16];
        // Fractions of a second are cut, as a clock shows them.
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(d.hour),
                      static_cast<int>(d.minute), static_cast<int>(std::floor(d.second)));
        rows.emplace_back(buf);
    }
    return Value::charMatrix(rows);
}

// ---- GPS receiver codes ------------------------------------------------------------------------

StampDate stampDate(const std::string& stamp) {
    // Only year, month and day are returned; the stamp's time of day is left out because
    // localGpsSerialDate takes the hours from the time codes.
    if (stamp.size() < 24)
        rt::error("kelvara:hdfviewer:stamp",
                  "The TIME-STAMP \"" + stamp + "\" is shorter than its 24 characters");
    const std::optional<levelfile::TimeStamp> t =
        levelfile::readTimeStamp(stamp, nullptr, levelfile::AfterStamp::Anything);
    if (!t) rt::error("kelvara:hdfviewer:stamp", "The TIME-STAMP \"" + stamp + "\" holds no date");
    return {static_cast<double>(t->year), static_cast<double>(t->month),
            static_cast<double>(t->day)};
}

Value localGpsSerialDate(const Value& timetag2, const Value& datetag,
                         const std::string& file_name) {
    const std::size_t n = timetag2.numel();
    std::vector<double> year(n), month(n), day(n);
    if (!datetag.isEmpty()) {
        // A single date holds for all samples; otherwise there must be one date per time, or the
        // mismatch is raised before any indexing.
        const bool one = datetag.numel() == 1;
        if (!one && datetag.numel() != n) rt::dimensionMismatch();
        for (std::size_t i = 0; i < n; ++i) {
            // The date is packed as day, month, two-digit year. 150394 leaves 394 after the first
            // fmod, so day 15; then 94 remains, so month 3 and year 1994.
            const double d = datetag.number(one ? 0 : i);
            const double t1 = std::fmod(d, 10000.0);
            day[i] = (d - t1) / 10000;
            const double t2 = std::fmod(t1, 100.0);
            month[i] = (t1 - t2) / 100;
            year[i] = fullYear(t2);
        }
    } else {
        // Without a date table every sample gets the date of the file's TIME-STAMP, and a file
        // that yields no such attribute is an error.
        const std::string path = viewerFilePath(file_name);
        const std::optional<Value> stamp = kReadErrors.take(levelfile::readFileAttribute(
            path, levelfile::isTimeStampName, levelfile::OnFailure::CarryOn,
            levelfile::UnreadableValue::Empty));
        if (!stamp)
            rt::error("kelvara:hdfviewer:stamp",
                      path + " has no TIME-STAMP attribute to date its GPS times");
        const StampDate s = stampDate(rt::textOf(*stamp));
        std::fill(year.begin(), year.end(), s.year);
        std::fill(month.begin(), month.end(), s.month);
        std::fill(day.begin(), day.end(), s.day);
    }
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The time is packed as hours, minutes, seconds: 134507.5 gives hour 13, then 4507.5 gives
        // minute 45 and 7.5 seconds. The fraction of a second is kept.
        const double t = timetag2.number(i);
        const double t1 = std::fmod(t, 10000.0);
        const double hour = (t - t1) / 10000;
        const double t2 = std::fmod(t1, 100.0);
        out[i] = rt::datenum(year[i], month[i], day[i], hour, (t1 - t2) / 100, t2);
    }
    Value result = Value::column(std::move(out));
    // Gives the dates the shape of the time table again, since they were collected as a single
    // column.
    if (!timetag2.isEmpty()) result.reshape(timetag2.dims());
    return result;
}

// ---- window updates
// ------------------------------------------------------------------------------

void localUpdateListboxGroups(const Value& handles) {
    const std::optional<ViewerFile> file = viewerFile(handles);
    if (!file) rt::error("kelvara:hdfviewer:nofile", "No level file is loaded in the viewer");
    // The rows and the selection are set together, because the old row number may lie past the end
    // of the new list.
    gr::set(control(handles, "listboxGroups"),
            {{"String", groupListString(*file)}, {"Value", Value(1.0)}});
    gr::set(control(handles, "txtCruiseId"), "String", Value::str(cruiseLabel(*file)));
    gr::set(control(handles, "txtFileDate"), "String", Value::str(dateLabel(*file)));
    gr::set(control(handles, "txtFileLevel"), "String", Value::str(levelLabel(*file)));
    // Comes last, so that the handler finds the new group list and its selection already in place.
    groupChosen()(handles);
}

void localUpdateListBoxIndVar(const Value& handles) {
    const std::optional<ViewerFile> file = viewerFile(handles);
    const double group = valueOf(handles, "listboxGroups");
    // An empty variable list gives an empty name, which is not optical, so 3D is then switched
    // off.
    const std::string dependantVariable = selectedRow(handles, "listboxDepVar").value_or("");

    if (isOpticalName(dependantVariable)) {
        // With 3D already chosen nothing is touched, so moving from one optical variable to
        // another keeps the 3D choice.
        if (valueOf(handles, "radio2DGraph") != 0)
            gr::set(control(handles, "radio3DGraph"),
                    {{"Enable", Value::str("on")}, {"Value", Value(0.0)}});
    } else {
        // 3D is offered for optical variables only. If it was selected, the choice has to fall
        // back to 2D, or neither button would be set.
        gr::set(control(handles, "radio3DGraph"),
                {{"Enable", Value::str("off")}, {"Value", Value(0.0)}});
        gr::set(control(handles, "radio2DGraph"), "Value", Value(1.0));
    }

    // Without a file or a chosen group there is nothing to graph: the record stays empty.
    GraphData g;
    // List rows count from 1 and buildGraphData from 0; the test for group >= 1 keeps the
    // subtraction from going below zero.
    if (file && group >= 1)
        g = buildGraphData(*file, static_cast<std::size_t>(group) - 1, dependantVariable);
    gr::set(control(handles, "listboxIndVar"),
            {{"String", Value::charMatrix(independentVariableNames(g))}, {"Value", Value(1.0)}});
    // Stored even when empty, so that the range lists cannot show the previous table's channels.
    gr::setappdata(viewerFigure(handles), "GraphData", g.toValue());
}

void localUpdateListBoxDepVar(const Value& handles) {
    const std::optional<ViewerFile> file = viewerFile(handles);
    const double group = valueOf(handles, "listboxGroups");
    std::vector<std::string> names;
    // The upper bound is checked here because sensorGroup is indexed directly. Without a valid
    // group the list is emptied.
    if (file && group >= 1 && group <= static_cast<double>(file->sensorGroup.size()))
        names = dependentVariableNames(file->sensorGroup[static_cast<std::size_t>(group) - 1]);
    gr::set(control(handles, "listboxDepVar"),
            {{"String", Value::charMatrix(names)}, {"Value", Value(1.0)}});
}

void localUpdateListBoxRangeDepVar(const Value& handles) {
    const GraphData g = storedGraphData(handles);
    const RangeList r = dependentRange(g, selectedRow(handles, "listboxIndVar").value_or("None"));
    gr::set(control(handles, "textRangeDepVar"), "String", Value::str(r.caption));
    const double list = control(handles, "listboxRangeDepVar");
    // Max is set to the row count so that all rows can be selected at once, and the new rows are
    // in place before row numbers are chosen from them.
    gr::set(list, {{"String", r.rows}, {"Max", Value(static_cast<double>(r.count))}});
    // With the "all fields" box ticked every row is selected; otherwise the selection returns to
    // the first row and the list is enabled.
    if (valueOf(handles, "checkboxAllFieldsDepVar") != 0)
        gr::set(list, "Value", allRows(r.count));
    else
        gr::set(list, {{"Value", Value(1.0)}, {"Enable", Value::str("on")}});
}

void localUpdateListBoxRangeIndVar(const Value& handles) {
    const GraphData g = storedGraphData(handles);
    const std::string variable = selectedRow(handles, "listboxIndVar").value_or("None");
    const std::optional<ViewerFile> file = viewerFile(handles);
    // Without a loaded file the name is empty, which matters only to GPS times that have no date
    // table.
    const RangeList r = independentRange(g, variable, file ? file->name : std::string());
    gr::set(control(handles, "textRangeIndVar"), "String", Value::str(r.caption));
    const double list = control(handles, "listboxRangeIndVar");
    gr::set(list, {{"String", r.rows}, {"Max", Value(static_cast<double>(r.count))}});
    // Unlike the dependent list's update, this one leaves the list's Enable state alone.
    gr::set(list, "Value",
            valueOf(handles, "checkboxAllFieldsIndVar") != 0 ? allRows(r.count) : Value(1.0));
}

void registerViewerListLocals() {
    const std::string module = kViewerModule;
    // Wraps an update function for calls by name from the runtime. The inner function holds fn by
    // value because it outlives this call; a call without arguments raises the runtime's
    // undefined-input error.
    const auto builder = [&](const char* name, int line, void (*fn)(const Value&)) {
        rt::registerLocalFunction(module, {name,
                                           [fn](int, const Args& a) -> Results {
                                               if (a.empty()) rt::inputUndefined();
                                               fn(a[0]);
                                               return {};
                                           },
                                           1, 0, module + "/" + name, line});
    };
    builder("localUpdateListboxGroups", 422, localUpdateListboxGroups);
    builder("localUpdateListBoxIndVar", 438, localUpdateListBoxIndVar);
    builder("localUpdateListBoxRangeIndVar", 693, localUpdateListBoxRangeIndVar);
    builder("localUpdateListBoxDepVar", 742, localUpdateListBoxDepVar);
    builder("localUpdateListBoxRangeDepVar", 778, localUpdateListBoxRangeDepVar);
    rt::registerLocalFunction(module,
                              {"localGpsSerialDate",
                               [](int, const Args& a) -> Results {
                                   // All three arguments are required, even the file name, which
                                   // is used only when the date table is empty.
                                   if (a.size() < 3) rt::inputUndefined();
                                   return {localGpsSerialDate(a[0], a[1], rt::textOf(a[2]))};
                               },
                               3, 1, module + "/localGpsSerialDate", 1492});
}

}  // namespace kelvara::hdfviewer_detail
