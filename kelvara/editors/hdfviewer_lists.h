// The level-file viewer's lists: sensor groups, dependent variables (tables), independent
// variables (depth, time, wavelength) with the graph data of the chosen table, and the two range
// lists. Each list is computed by a plain function over the file structure or the graph data;
// the local* functions read the window's controls, call those and write the controls.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvara/editors/hdfviewer_file.h"
#include "platform/runtime/value.h"

namespace kelvara::hdfviewer_detail {

using platform::runtime::Value;

// The application data "GraphData": what a graph of the chosen table needs. Every update builds
// a new record; a field no rule fills stays empty.
struct GraphData {
    Value data;            // double matrix, one row per record, one column per channel
    Value timetag2;        // double column of time codes
    Value datetag;         // double column of date codes
    Value depth;           // double column
    Value units;           // cell row, one unit per channel
    Value wavelengths;     // cell of channel labels of a spectral table
    Value tiltaxis;        // cell of the tilt table's field names
    Value variables;       // cell of Level 4 variable labels
    Value coefficients;    // cell of Level 4 coefficient labels
    Value name;            // the table's name (text)
    Value instrumentType;  // the group's name as stored (text)
    Value level;           // the file's level as stored

    // The record with the twelve fields in this order.
    Value toValue() const;
    // Back from the record; an empty or non-struct value gives an all-empty GraphData.
    static GraphData fromValue(const Value& v);
    std::string nameText() const;
    std::string instrumentTypeText() const;
    std::string levelText() const;
};

// Which rule fills GraphData for a level text.
enum class LevelRule { Level1, Level2s3a, Level4, None };
// "1a", "1b", "2" and leading parts of them ("1", "1A"); "2s", "3a"; "4" (all ignoring case).
LevelRule levelRule(std::string_view level);
// True for a GPS group of a Level 1a, 1b or 2 file: its times and dates are receiver codes.
bool usesGpsCodes(const GraphData& g);

// True when the first n characters of `name` equal those of `member`, ignoring case; a name
// shorter than n never matches.
bool beginsWith(std::string_view name, std::string_view member, std::size_t n);
// Spectral table: the name begins with Lu, Eu, Ld, Ed, Ls, Es, Ev, Ef, Lt or Li (2 characters).
bool isOpticalName(std::string_view name);
// Turbidity table: the name begins with "NTU".
bool isTurbidityName(std::string_view name);

// ---- plain list builders ---------------------------------------------------------------------

// Group list text: one row per group in file order, blank-padded (empty when no group).
Value groupListString(const ViewerFile& file);
// "Cruise ID: ", "File Date: ", "File Level: " followed by the stored value as text.
std::string cruiseLabel(const ViewerFile& file);
std::string dateLabel(const ViewerFile& file);
std::string levelLabel(const ViewerFile& file);

// The tables of a group that can be graphed: those whose names are not an exclusion name or a
// leading part of one (ignoring case), in table order.
inline constexpr std::array<const char*, 17> kExclusionVariables = {
    "Timetag2", "Datetag", "Timer",  "Posframe",  "Date",     "Mode",
    "Maghemi",  "Frame",   "Check",  "Press",     "Pres",     "Lonhemi",
    "Lathemi",  "Utcpos",  "Status", "Datefield", "Timefield"};
std::vector<std::string> dependentVariableNames(const SensorGroup& group);

// GraphData of the table `dependantVariable` of group `group` (0-based) by the level's rule;
// instrumentType and level are always set. Raises the runtime's index error where a Level 2s,
// 3a or 4 table has fewer columns than its rule reads.
GraphData buildGraphData(const ViewerFile& file, std::size_t group,
                         const std::string& dependantVariable);
// The Level 4 group rules for one matching table.
void applyLevel4Rule(GraphData& g, const SensorTable& table);
// "Depth", "Time", "Wavelength" as GraphData offers them, in that order.
std::vector<std::string> independentVariableNames(const GraphData& g);

// A range list: its rows (a char matrix: names, times "HH:MM:SS" or depths in short number
// form, one per record), caption and number of entries.
struct RangeList {
    Value rows;
    std::string caption;
    std::size_t count = 0;
};
// Range of the dependent variable against `independentVariable` ("None" for an empty list).
RangeList dependentRange(const GraphData& g, const std::string& independentVariable);
// Range of the independent variable; GPS codes at Levels 1a, 1b and 2 are decoded with
// localGpsSerialDate (the date from the file's TIME-STAMP when there is none).
RangeList independentRange(const GraphData& g, const std::string& independentVariable,
                           const std::string& file_name);

// Serial dates of GraphData's samples: localGpsSerialDate for GPS codes, else
// generateserialdate. Used by the range lists and the time graphs alike.
Value sampleSerialDates(const GraphData& g, const std::string& file_name);
// "HH:MM:SS" rows of serial dates (the runtime's date form 13).
Value timeOfDayRows(const Value& serialDates);

// Serial dates of GPS receiver codes: time hhmmss, date ddmmyy (years from 70 on are 19xx,
// below 70 20xx). An empty date takes the date of the file's TIME-STAMP attribute (of
// LAST_PATH joined with file_name) for every sample.
Value localGpsSerialDate(const Value& timetag2, const Value& datetag, const std::string& file_name);
// The date part of a TIME-STAMP text "Wed Jun 15 10:20:30 2005" as year, month, day.
struct StampDate {
    double year = 0, month = 0, day = 0;
};
StampDate stampDate(const std::string& stamp);

// ---- window updates (read and write the viewer's controls) -----------------------------------

// Group list and the three labels from "file", first group selected, then the group list's
// callback.
void localUpdateListboxGroups(const Value& handles);
// What the window runs when a group is chosen: the group list's callback, which fills the lists
// below it. A test stands in for it to watch the lists alone.
std::function<void(const Value& handles)>& groupChosen();
// GraphData of the chosen table, the graph-kind buttons and the independent-variable list.
void localUpdateListBoxIndVar(const Value& handles);
// Dependent-variable list of the chosen group.
void localUpdateListBoxDepVar(const Value& handles);
// Range list of the dependent variable and its caption.
void localUpdateListBoxRangeDepVar(const Value& handles);
// Range list of the independent variable and its caption.
void localUpdateListBoxRangeIndVar(const Value& handles);

// Registers the list updates and localGpsSerialDate as local functions of the viewer module.
void registerViewerListLocals();

}  // namespace kelvara::hdfviewer_detail
