// The viewer's lists and graph data: the rules on file structures built in memory, table by
// table; the GPS receiver dates; and the list updates on a window of bare controls.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/editors/hdfviewer_lists.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "tests/kelvara/editors/hdfviewer_read_fixtures.h"

namespace kelvara::viewreadtest {
namespace {

namespace gr = platform::graphics;
namespace rt = platform::runtime;
using namespace kelvara::hdfviewer_detail;

using Names = std::vector<std::string>;

// A table whose field k holds, in record r, (k + 1) * 10 + r; each field's units "u<k+1>".
SensorTable tableOf(const std::string& name, const Names& fields, std::size_t records = 2) {
    // For the fields {"412", "443"} and two records the numbers are 10, 11, 20, 21, with units u1
    // and u2. The tens digit names the column, so the tests can tell from a number which column
    // was taken.
    SensorTable t;
    t.name = name;
    t.fields = fields;
    std::vector<double> d(records * fields.size());
    std::vector<Value> units;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        // The matrix is filled column by column, hence k * records + r. Beyond ten records the
        // values of neighbouring fields would start to overlap.
        for (std::size_t r = 0; r < records; ++r)
            d[k * records + r] = static_cast<double>((k + 1) * 10 + r);
        units.emplace_back("u" + std::to_string(k + 1));
    }
    t.data = Value::matrix(records, fields.size(), std::move(d));
    // Without fields attrValues stays the empty value instead of becoming a cell of no entries.
    if (!fields.empty()) t.attrValues = Value::cellRow(units);
    return t;
}

ViewerFile fileOf(const std::string& level, const std::string& group,
                  std::vector<SensorTable> tables) {
    ViewerFile f;
    f.name = "x.hdf";
    f.fileLevel = Value::str(level);
    // The two empty values stand for the group's attribute names and values. The group is always
    // index 0 of a file built here, which is why the tests pass 0 to buildGraphData.
    f.sensorGroup.push_back({group, Value(), Value(), std::move(tables)});
    return f;
}

Names texts(const Value& cells) {
    // A field that was not filled is an empty value and not a cell, so it is turned into an empty
    // list here and can be compared like the others.
    return cells.isCell() ? cells.cellTexts() : Names{};
}
std::vector<double> numbersOf(const Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

TEST(HdfviewerReadLists, LevelRulesAndNameRules) {
    struct Case {
        const char* level;
        LevelRule rule;
    };
    // The whole text has to match, in either case: "1ab" and " 4" get no rule, so nothing is cut
    // or trimmed. A bare "1" or "2" follows the Level 1 rule while a bare "3" has none.
    for (const Case& c : std::vector<Case>{{"1a", LevelRule::Level1},
                                           {"1A", LevelRule::Level1},
                                           {"1B", LevelRule::Level1},
                                           {"2", LevelRule::Level1},
                                           {"1", LevelRule::Level1},
                                           {"2s", LevelRule::Level2s3a},
                                           {"2S", LevelRule::Level2s3a},
                                           {"3A", LevelRule::Level2s3a},
                                           {"4", LevelRule::Level4},
                                           {"", LevelRule::None},
                                           {"1ab", LevelRule::None},
                                           {"3", LevelRule::None},
                                           {" 4", LevelRule::None},
                                           {"Unavailable", LevelRule::None}})
        EXPECT_EQ(levelRule(c.level), c.rule) << c.level;
    // The names show a match on the first two letters in either case: "lu_x" counts, while "L" is
    // too short and "Lw" differs in its second letter.
    EXPECT_TRUE(isOpticalName("LU"));
    EXPECT_TRUE(isOpticalName("lu_x"));
    EXPECT_FALSE(isOpticalName("L"));
    EXPECT_FALSE(isOpticalName("Lw"));
    EXPECT_TRUE(isTurbidityName("ntu2"));
    EXPECT_FALSE(isTurbidityName("NT"));
}

// Levels 1a, 1b and 2: depth, time and date from their own tables, the chosen table whole.
TEST(HdfviewerReadLists, GraphDataAtLevelsOneAndTwo) {
    // Depth, time and date each sit in a table of their own. ES has two channels and LU three, so
    // the column count alone tells which of them was chosen.
    const std::vector<SensorTable> profiler{
        tableOf("Pres", {"Pres"}), tableOf("Timetag2", {"T"}), tableOf("Datetag", {"D"}),
        tableOf("ES", {"412", "443"}), tableOf("LU", {"412", "443", "490"})};
    GraphData g = buildGraphData(fileOf("1b", "Profiler", profiler), 0, "lu");
    EXPECT_EQ(g.nameText(), "LU");
    EXPECT_EQ(g.data.cols(), 3u);
    EXPECT_EQ(texts(g.units), (Names{"u1", "u2", "u3"}));
    EXPECT_EQ(texts(g.wavelengths), (Names{"412", "443", "490"}));
    // 10 and 11 are the two records of the first field of Pres, so the depth comes from that table
    // and not from the chosen LU.
    EXPECT_EQ(numbersOf(g.depth), (std::vector<double>{10, 11}));
    EXPECT_FALSE(g.timetag2.isEmpty());
    EXPECT_FALSE(g.datetag.isEmpty());
    EXPECT_EQ(g.instrumentTypeText(), "Profiler");
    EXPECT_EQ(g.levelText(), "1b");
    EXPECT_EQ(independentVariableNames(g), (Names{"Depth", "Time", "Wavelength"}));

    // Leaving out the first table removes Pres, and with it the Depth entry; time and wavelength
    // do not depend on it.
    std::vector<SensorTable> noPres(profiler.begin() + 1, profiler.end());
    g = buildGraphData(fileOf("1a", "Profiler", noPres), 0, "LU");
    EXPECT_EQ(independentVariableNames(g), (Names{"Time", "Wavelength"}));

    // The tilt table's axes; no wavelengths.
    std::vector<SensorTable> tilt = profiler;
    // The field names of TILT go to tiltaxis instead of wavelengths. Wavelength therefore drops
    // out of the independent variables, though depth and time are still found in the group.
    tilt.push_back(tableOf("TILT", {"X", "Y"}));
    g = buildGraphData(fileOf("2", "Reference", tilt), 0, "TILT");
    EXPECT_EQ(texts(g.tiltaxis), (Names{"X", "Y"}));
    EXPECT_TRUE(g.wavelengths.isEmpty());
    EXPECT_EQ(independentVariableNames(g), (Names{"Depth", "Time"}));

    // Turbidity offers wavelengths; of two tables of one name the last wins.
    std::vector<SensorTable> eco{tableOf("NTU", {"a"}), tableOf("ntu", {"b", "c"})};
    // Both tables match "NTU" whatever their case, and the labels b and c show that the second
    // replaced the first. The group has no depth or time table, which leaves Wavelength as the one
    // choice.
    g = buildGraphData(fileOf("1A", "ECO Series IOP", eco), 0, "NTU");
    EXPECT_EQ(texts(g.wavelengths), (Names{"b", "c"}));
    EXPECT_EQ(independentVariableNames(g), (Names{"Wavelength"}));

    // A name matching nothing still takes the group's depth and time.
    g = buildGraphData(fileOf("1a", "Profiler", profiler), 0, "XX");
    EXPECT_TRUE(g.name.isEmpty());
    EXPECT_EQ(independentVariableNames(g), (Names{"Depth", "Time"}));

    // No rule: only the group and level; a group without tables gives an empty list.
    g = buildGraphData(fileOf("", "Profiler", profiler), 0, "LU");
    EXPECT_TRUE(g.data.isEmpty());
    EXPECT_TRUE(independentVariableNames(g).empty());
    EXPECT_EQ(g.instrumentTypeText(), "Profiler");
    EXPECT_TRUE(independentVariableNames(buildGraphData(fileOf("1a", "GPS", {}), 0, "")).empty());
}

TEST(HdfviewerReadLists, GraphDataAtLevels2sAnd3a) {
    // The first three columns are bookkeeping and the last three channels. The lower-case "depth"
    // has to be recognised too, or the channels would start one column too early.
    const Names withDepth{"DATETAG", "TIMETAG2", "depth", "412", "443", "490"};
    GraphData g = buildGraphData(
        fileOf("2S", "Profiler", {tableOf("ES", withDepth), tableOf("es", {"D", "T", "x"})}), 0,
        "Es");
    EXPECT_EQ(g.nameText(), "ES");  // the first of two tables of one name
    EXPECT_EQ(numbersOf(g.depth), (std::vector<double>{30, 31}));
    EXPECT_EQ(numbersOf(g.datetag), (std::vector<double>{10, 11}));
    EXPECT_EQ(numbersOf(g.timetag2), (std::vector<double>{20, 21}));
    // With a depth the channels begin at the fourth column, so the data are 40 to 61. The units
    // have to shift by the same three columns and start at u4; otherwise each channel would show
    // its neighbour's unit.
    EXPECT_EQ(numbersOf(g.data), (std::vector<double>{40, 41, 50, 51, 60, 61}));
    EXPECT_EQ(texts(g.units), (Names{"u4", "u5", "u6"}));
    EXPECT_EQ(texts(g.wavelengths), (Names{"412", "443", "490"}));
    EXPECT_EQ(independentVariableNames(g), (Names{"Depth", "Time", "Wavelength"}));

    // Without a depth field the channels begin at the third column, which leaves two of the four
    // columns as data.
    g = buildGraphData(fileOf("3a", "Profiler", {tableOf("ES", {"D", "T", "412", "443"})}), 0,
                       "ES");
    EXPECT_TRUE(g.depth.isEmpty());
    EXPECT_EQ(g.data.cols(), 2u);
    EXPECT_EQ(texts(g.wavelengths), (Names{"412", "443"}));
    EXPECT_EQ(independentVariableNames(g), (Names{"Time", "Wavelength"}));

    // No channel after date and time: empty, not an error; too few columns: the index error.
    g = buildGraphData(fileOf("3a", "Profiler", {tableOf("ES", {"D", "T"})}), 0, "ES");
    EXPECT_TRUE(g.wavelengths.isEmpty());
    EXPECT_TRUE(g.units.isEmpty());
    EXPECT_THROW(buildGraphData(fileOf("2s", "P", {tableOf("ES", {"D"})}), 0, "ES"),
                 rt::RuntimeError);
    // A "Depth" field but only two columns: no third column to take the depth from.
    EXPECT_THROW(buildGraphData(fileOf("2s", "P", {tableOf("ES", {"T", "Depth"})}), 0, "ES"),
                 rt::RuntimeError);
    // Date, time and depth use up all three columns. That is accepted and gives data of no
    // columns, unlike the two-column table above, where the depth itself is out of reach.
    EXPECT_EQ(buildGraphData(fileOf("2s", "P", {tableOf("ES", {"D", "T", "Depth"})}), 0, "ES")
                  .data.cols(),
              0u);
}

// Level 4: the group decides the rule; time-series tables go to their families.
TEST(HdfviewerReadLists, Level4GroupRulesAndFamilies) {
    // Both field lists end in the same three channels after three or two leading columns. The
    // expected data width is thus 3 either way, and a wrong offset shows as 4 or 2.
    const Names dtd{"DATETAG", "TIMETAG2", "Depth", "a", "b", "c"};
    const Names dt{"DATETAG", "TIMETAG2", "a", "b", "c"};
    enum Labels { None, Wavelengths, Variables, Coefficients };
    struct Case {
        std::string group, table;
        Names fields;
        Names list;            // independent variables offered
        // Wavelengths, variables and coefficients are separate fields of the graph data, and a
        // case expects labels in one of them at most.
        Labels labels;         // the field that receives the labels
        std::size_t dataCols;  // columns of GraphData.data
    };
    // Group names match in either case but not with a leading blank, which yields no data at all.
    // A table name outside its family, such as EnergyFlux or Propert, still gives data and time
    // and loses just the labels. "Propertie" is enough for the properties family, so the match
    // there is on the beginning of the name.
    const std::vector<Case> cases{
        {"K Values", "Kd", {"Depth", "412", "443"}, {"Depth", "Wavelength"}, Wavelengths, 2},
        {"k values", "Kd", {"Depth", "412", "443"}, {"Depth", "Wavelength"}, Wavelengths, 2},
        {"Reflectance Profiles", "R", {"Depth", "412"}, {"Depth", "Wavelength"}, Wavelengths, 1},
        {" K Values", "Kd", {"Depth", "412"}, {}, None, 0},
        {"Surface Optical Data", "Es", {"412", "443"}, {}, Wavelengths, 2},
        {"Chlorophyll Estimates", "Chl", {"Depth", "c1", "c2"}, {"Depth"}, Wavelengths, 2},
        {"Photosynthetically Available Radiation", "PAR", dtd, {"Depth", "Time"}, Variables, 3},
        {"Photosynthetically Available Radiation", "par", dt, {"Time"}, Variables, 3},
        {"Energy Fluxes", "PARx", dt, {"Time"}, Variables, 3},
        {"Energy Fluxes", "EnergyFluxes", dt, {"Time"}, Variables, 3},
        {"Energy Fluxes", "EnergyFlux", dt, {"Time"}, None, 3},
        {"Water Properties", "PROPERTIES", dt, {"Time"}, Variables, 3},
        {"Water Properties", "Propertie", dt, {"Time"}, Variables, 3},
        {"Water Properties", "Propert", dt, {"Time"}, None, 3},
        {"Scattering", "Turbidity", dtd, {"Depth", "Time"}, Wavelengths, 3},
        {"Scattering", "BackScatter", dt, {"Time"}, Coefficients, 3},
        {"K Values", "Kd", {"Depth"}, {"Depth"}, None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group + " / " + c.table);
        const GraphData g =
            buildGraphData(fileOf("4", c.group, {tableOf(c.table, c.fields)}), 0, c.table);
        EXPECT_EQ(independentVariableNames(g), c.list);
        EXPECT_EQ(g.data.cols(), c.dataCols);
        // One label belongs to each data column, so the expected count is the data width in the
        // field that receives them and 0 in the other two.
        const std::size_t labelCount = c.labels == None ? 0 : c.dataCols;
        EXPECT_EQ(g.wavelengths.numel(), c.labels == Wavelengths ? labelCount : 0);
        EXPECT_EQ(g.variables.numel(), c.labels == Variables ? labelCount : 0);
        EXPECT_EQ(g.coefficients.numel(), c.labels == Coefficients ? labelCount : 0);
        // Units follow the data width even where no labels are given, so a table of an unknown
        // family keeps its units.
        EXPECT_EQ(g.units.numel(), c.dataCols);
        EXPECT_TRUE(g.tiltaxis.isEmpty());
    }

    // Every table whose name leads the chosen one runs, in order; a longer name does not.
    const GraphData g = buildGraphData(
        fileOf("4", "Energy Fluxes",
               {tableOf("PAR", dt), tableOf("PARa", {"D", "T", "v"}), tableOf("PARabcd", dt)}),
        0, "PARabc");
    EXPECT_EQ(g.nameText(), "PARa");
    EXPECT_EQ(texts(g.variables), (Names{"v"}));

    // A profile table without any column makes the index fail.
    EXPECT_THROW(buildGraphData(fileOf("4", "K Values", {tableOf("Kd", {})}), 0, "Kd"),
                 rt::RuntimeError);
}

TEST(HdfviewerReadLists, DependentVariablesLeaveOutBookkeepingTables) {
    SensorGroup g{"Profiler", Value(), Value(), {}};
    // PRESS is left out while Pressure stays, and Datetag is left out while Datefields stays, so a
    // shared beginning is not enough to drop a table. The kept names hold their order in the
    // group.
    for (const char* n : {"Timetag2", "Datetag", "Pres", "ES", "LU", "Time", "Pressure", "TILT",
                          "PRESS", "posFRAME", "Lat", "Datefields"})
        g.sensor.push_back(tableOf(n, {"x"}));
    EXPECT_EQ(dependentVariableNames(g), (Names{"ES", "LU", "Pressure", "TILT", "Datefields"}));
    EXPECT_TRUE(dependentVariableNames(SensorGroup{}).empty());
}

TEST(HdfviewerReadLists, RangeCaptionsFollowTheIndependentVariable) {
    // Has wavelengths, a tilt axis, depths and times at once, so the captions expected for it show
    // which one is preferred: wavelengths over the tilt axis, and depth over time.
    GraphData all;
    all.wavelengths = Value::cellstrColumn({"412", "443"});
    all.tiltaxis = Value::cellstrColumn({"X"});
    all.depth = Value::column({1.5, 2});
    // The tags read as hours, minutes, seconds and three digits of milliseconds: 100001000 is
    // 10:00:01.000, listed as 10:00:01.
    all.timetag2 = Value::column({100000000, 100001000, 100002000});
    all.datetag = Value::column({2005166, 2005166, 2005166});
    GraphData tilt;
    tilt.tiltaxis = Value::cellstrColumn({"X", "Y", "Z"});
    GraphData coef;
    // Both kinds of label are filled with different counts, one and two, so the expected count of
    // 1 confirms that coefficients go before variables.
    coef.coefficients = Value::cellstrColumn({"c"});
    coef.variables = Value::cellstrColumn({"v", "w"});
    GraphData vars;
    vars.variables = Value::cellstrColumn({"v", "w"});
    GraphData times;
    times.timetag2 = all.timetag2;
    times.datetag = all.datetag;
    const GraphData none;
    struct Case {
        // The cases point at the local objects above, which live until the test ends, so one data
        // set can serve several cases without being copied.
        const GraphData* g;
        std::string variable;
        std::string caption;
        std::size_t count;
    };
    // Against depth or time the list offers the labels of the table; against wavelength it offers
    // depth or, failing that, time. A tilt axis alone gives an empty "Range" for both Wavelength
    // and "None", while wavelengths are still offered for "None".
    const std::vector<Case> cases{
        {&all, "Depth", "Wavelength (nm)", 2}, {&all, "TIME", "Wavelength (nm)", 2},
        {&tilt, "time", "Tilt Axis", 3},       {&coef, "Depth", "Coefficient", 1},
        {&vars, "Depth", "Variable", 2},       {&none, "Time", "Range", 0},
        {&all, "Wavelength", "Depth (m)", 2},  {&times, "WAVELENGTH", "Time (HH:MM:SS)", 3},
        {&tilt, "Wavelength", "Range", 0},     {&all, "None", "Wavelength (nm)", 2},
        {&tilt, "None", "Range", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable + " " + c.caption);
        const RangeList r = dependentRange(*c.g, c.variable);
        EXPECT_EQ(r.caption, c.caption);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.rows.rows(), c.count);
    }
    EXPECT_EQ(dependentRange(times, "Wavelength").rows.rowTexts(),
              (Names{"10:00:00", "10:00:01", "10:00:02"}));

    // The independent variable's own range.
    GraphData w;
    // The labels differ in length, and the rows form a character matrix, so "412.5" is padded with
    // one blank to the six characters of "1020.5".
    w.wavelengths = Value::cellstrColumn({"412.5", "1020.5"});
    const RangeList wl = independentRange(w, "WAVELENGTH", "x.hdf");
    EXPECT_EQ(wl.rows.rowTexts(), (Names{"412.5 ", "1020.5"}));
    EXPECT_EQ(wl.caption, "Wavelength (nm)");
    EXPECT_EQ(independentRange(times, "time", "x.hdf").rows.rowTexts(),
              (Names{"10:00:00", "10:00:01", "10:00:02"}));
    const RangeList d = independentRange(all, "depth", "x.hdf");
    EXPECT_EQ(d.caption, "Depth (m)");
    EXPECT_EQ(d.count, 2u);
    // The depths themselves, so the list shows each as an unpadded entry.
    EXPECT_TRUE(d.rows.isNumberLike());
    EXPECT_EQ(d.rows.number(0), 1.5);
    EXPECT_EQ(d.rows.number(1), 2);
    // The data set has every kind of range, yet "None" gives no rows, so the variable's name
    // decides before the data are looked at.
    const RangeList n = independentRange(all, "None", "x.hdf");
    EXPECT_EQ(n.caption, "Range");
    EXPECT_EQ(n.count, 0u);
}

double serial(double y, double mo, double d, double h = 0, double mi = 0, double s = 0) {
    // Serial dates count days, with the time of day as the fraction. The tolerance of 1e-9 used
    // below is therefore about 0.09 milliseconds.
    return rt::datenum(y, mo, d, h, mi, s);
}

TEST(HdfviewerReadLists, GpsCodesDecodeWithTheirPivotYear) {
    // The codes are day, month and two-digit year with leading zeros lost: 10170 is 01-01-70.
    // Years 69 and 70 lie on either side of the pivot, giving 2069 and 1970.
    const Value dates = Value::column({150605, 311299, 10170, 311269, 10100});
    // The times are hours, minutes and seconds, again without leading zeros: 5 is 00:00:05. The
    // half second of 123456.5 has to survive the decoding.
    const Value times = Value::column({123456, 5, 123456.5, 0, 235959});
    const Value s = localGpsSerialDate(times, dates, "unused.hdf");
    ASSERT_EQ(s.rows(), 5u);
    const std::vector<double> want{serial(2005, 6, 15, 12, 34, 56), serial(1999, 12, 31, 0, 0, 5),
                                   serial(1970, 1, 1, 12, 34, 56.5), serial(2069, 12, 31),
                                   serial(2000, 1, 1, 23, 59, 59)};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(s.number(i), want[i], 1e-9) << i;
    // A missing time gives a missing date for that sample instead of an error, so one gap does not
    // stop the whole list.
    EXPECT_TRUE(std::isnan(localGpsSerialDate(Value(NAN), Value(150605), "u").number(0)));

    // At Levels 1a, 1b and 2 (any case) a GPS group's codes are the receiver's; elsewhere and
    // for other groups they are tags.
    struct Case {
        const char* group;
        const char* level;
        bool gps;
    };
    for (const Case& c : std::vector<Case>{{"GPS", "1A", true},
                                           {"gps", "1b", true},
                                           {"GPS", "2", true},
                                           {"GPS", "2s", false},
                                           {"GPS", "3a", false},
                                           {"GPS", "4", false},
                                           {"GPS", "", false},
                                           {"Profiler", "1a", false}}) {
        GraphData g;
        g.instrumentType = Value::str(c.group);
        g.level = Value::str(c.level);
        // The same two numbers are used in all the cases, so the group and the level alone decide
        // how they are read.
        g.timetag2 = Value::column({123456});
        g.datetag = Value::column({150605});
        EXPECT_EQ(usesGpsCodes(g), c.gps) << c.group << " " << c.level;
        // Read as receiver codes the pair is 15 June 2005, 12:34:56. Read as tags the expected
        // value comes from generateserialdate, which takes the time before the date.
        const double want =
            c.gps ? serial(2005, 6, 15, 12, 34, 56) : generateserialdate(123456.0, 150605.0);
        EXPECT_NEAR(sampleSerialDates(g, "u.hdf").number(0), want, 1e-9);
    }
    GraphData g;
    g.instrumentType = Value::str("GPS");
    g.level = Value::str("1A");
    // Six digits give the same clock times here that the nine-digit tags gave above, which shows
    // that the list takes the receiver's reading for a GPS group at Level 1a.
    g.timetag2 = Value::column({100000, 100001, 100002});
    g.datetag = Value::column({150605, 150605, 150605});
    EXPECT_EQ(independentRange(g, "Time", "u.hdf").rows.rowTexts(),
              (Names{"10:00:00", "10:00:01", "10:00:02"}));
}

using HdfviewerReadListsFile = ViewerFolderTest;

// Without date codes the date comes from the file's stamp; its time of day is not used.
TEST_F(HdfviewerReadListsFile, GpsDatesFromTheFileStamp) {
    const Group gps{"GPS", {{"Utcpos", {numeric("Utcpos", {1})}, {}}}, {}};
    // The attribute's name is in lower case here and has letters added in the next file. Both
    // stamps have to be found, so the search ignores case and accepts a longer name.
    writeViewerFixture(dir_ / "lower.hdf", {{"time-stamp", Value("Wed Jun 15 10:20:30 2005")}},
                       {gps});
    writeViewerFixture(
        dir_ / "longer.hdf",
        {{"CRUISE-ID", Value("C")}, {"TIME-STAMPED", Value("Sat Jan  1 23:00:00 2000")}}, {gps});
    writeViewerFixture(dir_ / "none.hdf", {{"CRUISE-ID", Value("C")}}, {gps});
    // This stamp has a day and month but no year, so no date can be formed from it and the call is
    // expected to fail like the one without a stamp.
    writeViewerFixture(dir_ / "short.hdf", {{"TIME-STAMP", Value("Wed Jun 15")}}, {gps});

    const Value times = Value::column({0, 120000, 235959});
    const Value a = localGpsSerialDate(times, Value(), "lower.hdf");
    // Time 0 gives midnight of the stamp's day. Had the stamp's own 10:20:30 been added, this
    // value and the noon below would both be shifted.
    EXPECT_NEAR(a.number(0), serial(2005, 6, 15), 1e-9);
    EXPECT_NEAR(a.number(1), serial(2005, 6, 15, 12), 1e-9);
    EXPECT_NEAR(a.number(2), serial(2005, 6, 15, 23, 59, 59), 1e-9);  // no roll-over
    // The stamp is from 23:00, and noon of 1 January is still expected; adding the two times would
    // have moved the sample into the next day.
    EXPECT_NEAR(localGpsSerialDate(times, Value(), "longer.hdf").number(1), serial(2000, 1, 1, 12),
                1e-9);
    EXPECT_THROW(localGpsSerialDate(times, Value(), "none.hdf"), rt::RuntimeError);
    EXPECT_THROW(localGpsSerialDate(times, Value(), "short.hdf"), rt::RuntimeError);
    // Two of the four calls above failed after being given an existing file, so this also covers
    // the release of identifiers on the error path.
    EXPECT_EQ(hdf4::openIdentifierCount(), 0);
}

// ---- the updates on a window of bare controls
// ----------------------------------------------------

class HdfviewerReadWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        gr::startGraphics();
        fig_ = gr::create("figure");
        std::vector<std::pair<std::string, Value>> fields{{"hdfViewer", Value(fig_)}};
        for (const char* tag :
             {"listboxGroups", "listboxDepVar", "listboxIndVar", "listboxRangeDepVar",
              "listboxRangeIndVar", "txtCruiseId", "txtFileDate", "txtFileLevel", "textRangeDepVar",
              "textRangeIndVar", "checkboxAllFieldsDepVar", "checkboxAllFieldsIndVar",
              "radio2DGraph", "radio3DGraph", "checkboxOverlay"}) {
            // Each control is stored in the handles record under its own tag, so
            // h("listboxGroups") finds it by the name the viewer's functions use.
            const double h =
                gr::create("uicontrol", {{"Parent", Value(fig_)}, {"Tag", Value(tag)}});
            fields.emplace_back(tag, Value(h));
        }
        handles_ = Value::record({});
        for (auto& [k, v] : fields) handles_.setField(k, v);
        // The 2D graph starts chosen, since updating the independent variables reads and sets the
        // two graph buttons.
        gr::set(h("radio2DGraph"), "Value", Value(1.0));
        // The group list's callback as the window runs it.
        savedGroupChosen_ = groupChosen();
        groupChosen() = [this](const Value& hs) {
            ++groupCallbacks_;
            // The order carries the data: the table chosen in the first list decides the graph
            // data built by the second update, and the two range updates read that graph data.
            localUpdateListBoxDepVar(hs);
            localUpdateListBoxIndVar(hs);
            localUpdateListBoxRangeIndVar(hs);
            localUpdateListBoxRangeDepVar(hs);
        };
    }
    void TearDown() override {
        groupChosen() = savedGroupChosen_;
        gr::stopGraphics();
    }
    double h(const char* tag) const { return handles_.field(tag).scalarValue(); }
    Value get(const char* tag, const char* prop) const { return gr::get(h(tag), prop); }
    // The updates read the file from the figure's application data under "file", so storing a
    // structure there replaces the reading of a real file.
    void load(const ViewerFile& f) { gr::setappdata(fig_, "file", f.toValue()); }

    double fig_ = 0;
    Value handles_;
    int groupCallbacks_ = 0;
    std::function<void(const Value&)> savedGroupChosen_;
};

TEST_F(HdfviewerReadWindow, NewFileFillsEveryListFromTheFirstGroup) {
    ViewerFile f = fileOf("1b", "Profiler",
                          {tableOf("Pres", {"P"}), tableOf("Timetag2", {"T"}, 2),
                           tableOf("Datetag", {"D"}), tableOf("ES", {"412", "443"})});
    f.sensorGroup.push_back({"Reference", Value(), Value(), {tableOf("LU", {"1"})}});
    // A group without tables still belongs in the group list; its row is checked below although
    // nothing could be plotted from it.
    f.sensorGroup.push_back({"GPS", Value(), Value(), {}});
    f.cruiseId = Value::str("Unavailable");
    f.fileDate = Value::str("Wed Jun 15 10:20:30 2005");
    load(f);
    // The old selection points at the third group. The update has to move it back to 1 before the
    // callback runs, or the lists would be filled from the empty GPS group.
    gr::set(h("listboxGroups"), "Value", Value(3.0));
    localUpdateListboxGroups(handles_);

    EXPECT_EQ(groupCallbacks_, 1);
    // The rows of a character matrix share one length, so the names are padded to the nine
    // characters of "Reference".
    EXPECT_EQ(get("listboxGroups", "String").rowTexts(),
              (Names{"Profiler ", "Reference", "GPS      "}));
    EXPECT_EQ(get("listboxGroups", "Value").scalarValue(), 1);
    EXPECT_EQ(get("txtCruiseId", "String").text(), "Cruise ID: Unavailable");
    EXPECT_EQ(get("txtFileDate", "String").text(), "File Date: Wed Jun 15 10:20:30 2005");
    EXPECT_EQ(get("txtFileLevel", "String").text(), "File Level: 1b");
    // The file's first group has four tables, but Pres, Timetag2 and Datetag serve as depth, time
    // and date and are not offered for plotting.
    EXPECT_EQ(get("listboxDepVar", "String").rowTexts(), (Names{"ES"}));
    EXPECT_EQ(get("listboxIndVar", "String").rowTexts(),
              (Names{"Depth     ", "Time      ", "Wavelength"}));
    // ES against depth: its wavelengths, the first selected and the list enabled.
    EXPECT_EQ(get("textRangeDepVar", "String").text(), "Wavelength (nm)");
    EXPECT_EQ(get("listboxRangeDepVar", "String").rowTexts(), (Names{"412", "443"}));
    // Max equals the number of rows, which lets the list hold a selection of all of them at once.
    EXPECT_EQ(get("listboxRangeDepVar", "Max").scalarValue(), 2);
    EXPECT_EQ(get("listboxRangeDepVar", "Enable").text(), "on");
    EXPECT_EQ(get("textRangeIndVar", "String").text(), "Depth (m)");
    EXPECT_EQ(get("listboxRangeIndVar", "Max").scalarValue(), 2);
    // ES is optical and 2D is chosen: 3D offered, not chosen.
    EXPECT_EQ(get("radio3DGraph", "Enable").text(), "on");
    EXPECT_EQ(get("radio3DGraph", "Value").scalarValue(), 0);
    const GraphData g = GraphData::fromValue(gr::getappdata(fig_, "GraphData"));
    EXPECT_EQ(g.nameText(), "ES");
    // The stored record has twelve fields even when some are empty, so code that reads a field by
    // name finds it whatever the table was.
    EXPECT_EQ(gr::getappdata(fig_, "GraphData").fieldNames().size(), 12u);
}

TEST_F(HdfviewerReadWindow, GraphKindButtonsFollowTheTable) {
    load(fileOf("1a", "Profiler", {tableOf("LU", {"412"}), tableOf("TILT", {"X"})}));
    gr::set(h("listboxGroups"), "Value", Value(1.0));
    // Puts the controls in the state a user's choice would leave and then runs the one update that
    // sets the graph buttons. The 3D button is enabled beforehand, so "off" afterwards can come
    // from the update alone.
    const auto choose = [&](const char* table, double value2D, double value3D) {
        gr::set(h("listboxDepVar"),
                {{"String", Value::charMatrix({table})}, {"Value", Value(1.0)}});
        gr::set(h("radio2DGraph"), "Value", Value(value2D));
        gr::set(h("radio3DGraph"), {{"Value", Value(value3D)}, {"Enable", Value("on")}});
        localUpdateListBoxIndVar(handles_);
    };
    choose("LU", 0, 1);  // optical with 3D chosen: unchanged
    EXPECT_EQ(get("radio3DGraph", "Value").scalarValue(), 1);
    EXPECT_EQ(get("radio2DGraph", "Value").scalarValue(), 0);
    choose("TILT", 0, 1);  // not optical: back to 2D
    EXPECT_EQ(get("radio3DGraph", "Enable").text(), "off");
    EXPECT_EQ(get("radio3DGraph", "Value").scalarValue(), 0);
    EXPECT_EQ(get("radio2DGraph", "Value").scalarValue(), 1);
}

TEST_F(HdfviewerReadWindow, AllFieldsBoxesSelectEveryRowAndUpdatesResetSelections) {
    GraphData g;
    g.wavelengths = Value::cellstrColumn({"412", "443", "490"});
    g.timetag2 = Value::column({100000000, 100001000, 100002000});
    g.datetag = Value::column({2005166, 2005166, 2005166});
    // The graph data are stored directly and no file is loaded, so the two range updates are
    // tested without the updates that normally run before them.
    gr::setappdata(fig_, "GraphData", g.toValue());
    gr::set(h("listboxIndVar"), {{"String", Value::charMatrix({"Time"})}, {"Value", Value(1.0)}});

    gr::set(h("checkboxAllFieldsIndVar"), "Value", Value(1.0));
    gr::set(h("checkboxAllFieldsDepVar"), "Value", Value(1.0));
    // The list is switched off beforehand, as it is while the all-fields box is ticked; the update
    // selects the rows but must not enable the list again.
    gr::set(h("listboxRangeDepVar"), "Enable", Value("off"));
    localUpdateListBoxRangeIndVar(handles_);
    localUpdateListBoxRangeDepVar(handles_);
    EXPECT_EQ(get("listboxRangeIndVar", "String").rowTexts(),
              (Names{"10:00:00", "10:00:01", "10:00:02"}));
    // Selections count from 1, so three rows give 1, 2, 3.
    EXPECT_EQ(numbersOf(get("listboxRangeIndVar", "Value")), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(numbersOf(get("listboxRangeDepVar", "Value")), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(get("listboxRangeDepVar", "Enable").text(), "off");  // left as the box set it

    gr::set(h("checkboxAllFieldsIndVar"), "Value", Value(0.0));
    gr::set(h("checkboxAllFieldsDepVar"), "Value", Value(0.0));
    // A leftover selection of 3 is set so that the return to the first row shows; with the box
    // cleared, an update starts the selection afresh.
    gr::set(h("listboxRangeIndVar"), "Value", Value(3.0));
    localUpdateListBoxRangeIndVar(handles_);
    localUpdateListBoxRangeDepVar(handles_);
    EXPECT_EQ(get("listboxRangeIndVar", "Value").scalarValue(), 1);
    EXPECT_EQ(get("listboxRangeDepVar", "Value").scalarValue(), 1);
    EXPECT_EQ(get("listboxRangeDepVar", "Enable").text(), "on");

    // An empty independent-variable list counts as "None".
    gr::set(h("listboxIndVar"), "String", Value::str(""));
    localUpdateListBoxRangeIndVar(handles_);
    EXPECT_EQ(get("textRangeIndVar", "String").text(), "Range");
    // With no rows Max falls to 0, following the row count as in the filled lists.
    EXPECT_EQ(get("listboxRangeIndVar", "Max").scalarValue(), 0);
}

TEST_F(HdfviewerReadWindow, ListUpdatesAreCheckedLocalsOfTheViewer) {
    const rt::EntryPoint* ep = rt::findLocalFunction(kViewerModule, "localGpsSerialDate");
    ASSERT_NE(ep, nullptr);
    // The line belongs to the entry point's description and is what a wrong call reports, so it is
    // a fixed value and does not follow the C++ source.
    EXPECT_EQ(ep->line, 1492);
    const rt::Results r =
        rt::callChecked(*ep, 1, {Value(123456.0), Value(150605.0), Value("x.hdf")});
    EXPECT_NEAR(r.at(0).scalarValue(), serial(2005, 6, 15, 12, 34, 56), 1e-9);
    for (const char* n : {"localUpdateListboxGroups", "localUpdateListBoxIndVar",
                          "localUpdateListBoxRangeIndVar", "localUpdateListBoxDepVar",
                          "localUpdateListBoxRangeDepVar", "localInitializeFileStructure"})
        EXPECT_NE(rt::findLocalFunction(kViewerModule, n), nullptr) << n;
    try {
        // The second argument is one too many for an update that takes the handles alone. The call
        // has to fail with the function's name and line before any list is changed.
        rt::callChecked(*rt::findLocalFunction(kViewerModule, "localUpdateListBoxIndVar"), 0,
                        {handles_, Value()});
        ADD_FAILURE();
    } catch (const rt::RuntimeError& e) {
        EXPECT_NE(e.message().find("hdfviewer/localUpdateListBoxIndVar Line: 438"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace kelvara::viewreadtest
