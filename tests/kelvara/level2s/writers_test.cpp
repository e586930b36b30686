// The Level 2s writers: records built by hand, written into a new file through the typed HDF4
// layer and read back through it (and once with hdp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/level2s/generateinterppressure.h"
#include "kelvara/level2s/level2sdksdataintegration.h"
#include "kelvara/level2s/level2secosensordataintegration.h"
#include "kelvara/level2s/level2sgpsdataintegration.h"
#include "kelvara/level2s/level2sprofilerdataintegration.h"
#include "kelvara/level2s/level2sreferencedataintegration.h"
#include "kelvara/level2s/merge_kernel.h"
#include "kelvara/levelfile/obtain_vgroup_vdata.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/levelfile/test_support.h"
#include "tests/support/run_program.h"

namespace kelvara {
namespace {

using platform::runtime::Value;
// Marks both a missing input depth and an expected empty grid row. NaN compares unequal to itself,
// so checks against it go through std::isnan and never through ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDay = 2026350;  // DATETAG of every sample

// TIMETAG2 of a time of day in seconds.
double timetag2Of(double seconds) {
    // Rounding to whole milliseconds comes before the split, so a carry reaches the minutes and
    // hours: 59.9996 s becomes 60000 ms and is written as minute 1, second 0, not as 60 seconds.
    const double ms = std::round(seconds * 1000);
    const double h = std::floor(ms / 3600000), m = std::floor((ms - h * 3600000) / 60000);
    // The digits read HHMMSSmmm, with seconds and milliseconds left together as the remainder. For
    // 36469.5 s, h is 10, m is 7 and 49500 ms remain, giving 100000000 + 700000 + 49500 =
    // 100749500.
    return h * 10000000 + m * 100000 + (ms - h * 3600000 - m * 60000);
}

// n samples one second apart from 10:00:00, or at the given seconds after it.
Value timetags(const std::vector<double>& secondsAfterTen) {
    // Tags are built from seconds since midnight, 36000 being 10:00:00. An empty list gives an
    // empty column, which is how the tests make a stream without samples.
    std::vector<double> t;
    for (double s : secondsAfterTen) t.push_back(timetag2Of(36000 + s));
    return Value::column(t);
}
// Each value is computed from its index instead of by repeated addition, so rounding error does
// not build up over long streams. seconds(4, 2) gives 0, 2, 4, 6 and seconds(9, 1, 5) gives 5 to
// 13. The profiler test also uses it for evenly spaced depths.
std::vector<double> seconds(std::size_t n, double step = 1, double from = 0) {
    std::vector<double> s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(from + step * static_cast<double>(i));
    return s;
}
Value datetags(std::size_t n) {
    return Value::column(std::vector<double>(n, kDay));
}
// Serial dates of times after 10:00:00 on the samples' day.
Value serialTimes(const std::vector<double>& secondsAfterTen) {
    // The grid goes through the same tag form as the samples before it becomes serial dates, so a
    // grid time and a sample time given as the same second come out as the same number.
    return Value::column(
        merge::serialDates(timetags(secondsAfterTen), datetags(secondsAfterTen.size())));
}

// A depth grid from..to (metres) in steps of `step` metres, as whole centimetres / 100.
Value depthGrid(int fromCm, int toCm, int stepCm) {
    // Counting in whole centimetres keeps the end point in the grid and makes each depth the
    // double nearest its decimal value. Adding 0.1 repeatedly would drift, and could lose the last
    // row. depthGrid(10, 50, 10) gives the five depths 0.1 to 0.5.
    std::vector<double> d;
    for (int z = fromCm; z <= toCm; z += stepCm) d.push_back(z / 100.0);
    return Value::column(d);
}

// Builds the coordinates record that the writers choose their grid from. A grid that is not passed
// stays an empty Value, which stands for "no such grid"; the three down-cast fields are empty
// throughout these tests.
Value coordinates(Value depth, Value timeReference = {}, Value timeDks = {}) {
    Value c = Value::record({{"depthDowncast", Value()},
                             {"timeDowncast", Value()},
                             {"indexDepthDowncast", Value()},
                             {"masterDepthDowncast", std::move(depth)},
                             {"masterTimeReference", std::move(timeReference)},
                             {"masterTimeDks", std::move(timeDks)}});
    return c;
}

// Columns side by side into one matrix.
Value columns(const std::vector<std::vector<double>>& cols) {
    // The columns are laid end to end, which is the column-major order the matrix is built from.
    // They must all be as long as the first, since that one alone sets the row count. Two empty
    // columns give a matrix of 0 rows by 2 channels, the shape of an empty stream.
    std::vector<double> all;
    for (const auto& c : cols) all.insert(all.end(), c.begin(), c.end());
    return Value::matrix(cols.empty() ? 0 : cols[0].size(), cols.size(), all);
}
std::vector<double> scaled(const std::vector<double>& v, double a, double b = 0) {
    std::vector<double> out;
    for (double x : v) out.push_back(a * x + b);
    return out;
}

// One vdata as read back: name, fields, their "Units" and the columns.
struct Table {
    std::string name;
    std::vector<std::string> fields, units;
    std::vector<std::vector<double>> columns;
    // Looks a column up by its field name, so the tests do not depend on column positions. The
    // reference points into this Table and is valid only as long as the Table is.
    const std::vector<double>& column(const std::string& field) const {
        for (std::size_t k = 0; k < fields.size(); ++k)
            if (fields[k] == field) return columns[k];
        // Static, so that the reference returned for an unknown field still refers to a living
        // object after the call.
        static const std::vector<double> none;
        ADD_FAILURE() << "no field " << field << " in " << name;
        return none;
    }
};
struct Group {
    std::string name;
    std::vector<Table> tables;
    // Stays -1 when the count could not be read, which keeps that case apart from a vgroup with 0
    // attributes.
    std::int32_t attributes = -1;
};

// Reads one vdata completely through the typed layer. Failures are recorded with EXPECT because
// the ASSERT macros cannot be used in a function that returns a value; where the vdata cannot be
// attached, the table comes back empty.
Table readTable(hdf4::File& file, hdf4::Ref ref) {
    Table t;
    auto vd = file.attachVdata(ref);
    EXPECT_TRUE(vd.ok());
    if (!vd) return t;
    const auto info = hdf4::vsInquire(vd->id());
    EXPECT_TRUE(info.ok());
    t.name = info->name;
    t.fields = info->fields;
    for (std::size_t k = 0; k < t.fields.size(); ++k) {
        const auto at = hdf4::vsFindAttr(vd->id(), static_cast<std::int32_t>(k), "Units");
        const auto v = at.ok() && *at >= 0
                           ? hdf4::vsGetAttr(vd->id(), static_cast<std::int32_t>(k), *at)
                           : hdf4::Result<Value>(Value("<none>"));
        t.units.push_back(v.ok() ? platform::runtime::textOf(*v) : "<unreadable>");
    }
    // HDF4 needs the fields selected before a read, and returns them in the order selected.
    // Passing the vdata's own list keeps columns[k] in step with fields[k], which Table::column
    // relies on.
    EXPECT_TRUE(hdf4::vsSetFields(vd->id(), t.fields).ok());
    const auto rows = hdf4::vsRead(vd->id(), info->records);
    EXPECT_TRUE(rows.ok());
    if (rows)
        for (const Value& c : *rows) t.columns.emplace_back(c.numbers().begin(), c.numbers().end());
    return t;
}

// The vgroups of a Level 2s file in file order, the SD interface's own left out.
std::vector<Group> readGroups(const std::string& path) {
    std::vector<Group> groups;
    auto file = hdf4::File::open(path);
    EXPECT_TRUE(file.ok()) << path;
    if (!file) return groups;
    // Walks the lone vgroups, those that belong to no other vgroup. If the listing fails the
    // result is empty, so a test that expects groups fails on their names.
    for (const hdf4::Ref ref : hdf4::vLone(file->id()).valueOr({})) {
        auto vg = file->attachVgroup(ref);
        // "CDF0.0" is the class the SD interface gives its own top-level vgroup. Without this
        // check that group would turn up in the name lists and break the tests that expect an
        // empty result.
        if (!vg || hdf4::vGetClass(vg->id()).valueOr("") == "CDF0.0") continue;
        Group g{hdf4::vGetName(vg->id()).valueOr("?"), {}, hdf4::vNAttrs(vg->id()).valueOr(-1)};
        const auto n = hdf4::vNTagRefs(vg->id());
        const auto members = hdf4::vGetTagRefs(vg->id(), n.valueOr(0));
        for (const hdf4::Ref member : members.valueOr({}).refs)
            g.tables.push_back(readTable(*file, member));
        groups.push_back(std::move(g));
    }
    (void)file->commit();
    return groups;
}

std::vector<std::string> groupNames(const std::vector<Group>& groups) {
    std::vector<std::string> names;
    for (const Group& g : groups) names.push_back(g.name);
    return names;
}
std::vector<std::string> tableNames(const Group& g) {
    std::vector<std::string> names;
    for (const Table& t : g.tables) names.push_back(t.name);
    return names;
}

// Checks the half-open range from..to-1. An empty range counts as true, which the table-driven
// profiler test uses when its first filled row is row 0.
bool allNaN(const std::vector<double>& v, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (!std::isnan(v[i])) return false;
    return true;
}

class Level2sWriters : public testing::TempFolderTest {
  protected:
    // Sets the grid step, in centimetres, again before each test. It is a global of the runtime,
    // so the value 20 set by the coarse-grid test would otherwise carry over into whichever test
    // runs next in the same process.
    void SetUp() override {
        TempFolderTest::SetUp();
        platform::runtime::setGlobal("DEPTH_RESOLUTION", Value(10.0));
    }
    // Creates the file, lets `write` fill it and commits it; the groups read back.
    template <class Write>
    std::vector<Group> written(const std::string& name, Write write) {
        // The file is committed before it is opened again by path, so the groups returned are what
        // reached the disk and not what the writer still held in memory. Each call needs its own
        // file name if earlier results are to be kept.
        auto file = hdf4::File::create(path(name));
        EXPECT_TRUE(file.ok());
        if (!file) return {};
        write(*file);
        EXPECT_TRUE(file->commit().ok());
        return readGroups(path(name));
    }
};

// A profiler down-cast stream S: depths `depth`, one sample a second, channel 1 the depth and
// channel 2 twice it; its full-cast twin without the suffix holds other values.
void addProfilerStream(Value& rec, const std::string& S, const std::vector<double>& depth) {
    // All fields of a stream share this row count; the fault tests break that rule on purpose.
    // Channel values follow the depth, so a gridded value shows directly which recorded depth it
    // was interpolated from.
    const std::size_t n = depth.size();
    rec.setField("data" + S, columns({depth, scaled(depth, 2)}));
    rec.setField("fields" + S, Value("412.5,443.0"));
    rec.setField("units" + S, Value::cellstrRow({"uW/cm^2/nm/sr", "uW/cm^2/nm"}));
    rec.setField("depth" + S, Value::column(depth));
    rec.setField("timetag2" + S, timetags(seconds(n)));
    rec.setField("datetag" + S, datetags(n));
}

TEST_F(Level2sWriters, ProfilerDowncastFillsTheWholeMasterGrid) {
    // Master 0.1-50.0 m at 10 cm; LU lowered by 0.5 m runs from 2.05 to 49.05 m, so its grid
    // 2.1-49.0 m leaves 20 rows above and 10 below.
    const Value master = depthGrid(10, 5000, 10);
    // The row numbers below rest on this size: row r lies at 0.1 + 0.1 r metres, so row 20 is 2.1
    // m and row 489 is 49.0 m.
    ASSERT_EQ(master.numel(), 500u);
    Value Profiler;
    // A full-cast stream beside the down-cast one. It must produce no table and come back
    // unchanged, which the copy in fullCast is compared with at the end.
    addProfilerStream(Profiler, "LU", {1, 2});
    // 471 depths from 1.55 to 48.55 m, set half a step off the grid so that every filled row is a
    // true interpolation between two samples and not a copy of one.
    addProfilerStream(Profiler, "LU_downcast", seconds(471, 0.1, 1.55));
    Profiler.setField("distanceSurfaceLU", Value(0.5));
    const Value fullCast = Profiler.field("dataLU");

    Value out;
    const auto groups = written("p_L2s.hdf", [&](hdf4::File& f) {
        out = level2sprofilerdataintegration(Profiler, f, coordinates(master));
    });
    ASSERT_EQ(groupNames(groups), std::vector<std::string>{"Profiler"});
    EXPECT_EQ(groups[0].attributes, 0);
    ASSERT_EQ(tableNames(groups[0]), std::vector<std::string>{"LU_downcast"});
    const Table& t = groups[0].tables[0];
    EXPECT_EQ(t.fields,
              (std::vector<std::string>{"Datetag", "Timetag2", "Depth", "412.5", "443.0"}));
    EXPECT_EQ(t.units,
              (std::vector<std::string>{"None", "None", "m", "uW/cm^2/nm/sr", "uW/cm^2/nm"}));
    const auto& depth = t.column("Depth");
    const auto& ch1 = t.column("412.5");
    const auto& ch2 = t.column("443.0");
    const auto& tt2 = t.column("Timetag2");
    const auto& dt = t.column("Datetag");
    ASSERT_EQ(depth.size(), 500u);
    // Exact equality is intended: the Depth column holds the master grid itself, also in the rows
    // where the stream has no data.
    EXPECT_EQ(depth, std::vector<double>(master.numbers().begin(), master.numbers().end()));
    // Rows outside the stream's own depth range hold NaN in the channels; values are not
    // extrapolated on a depth grid. Times and dates are treated differently and are filled to both
    // ends.
    EXPECT_TRUE(allNaN(ch1, 0, 20) && allNaN(ch2, 0, 20));
    EXPECT_TRUE(allNaN(ch1, 490, 500) && allNaN(ch2, 490, 500));
    EXPECT_FALSE(std::isnan(ch1[20]) || std::isnan(ch1[489]));
    // The channels are the undisplaced depth: 2.1 m on the grid is 1.6 m as recorded.
    EXPECT_NEAR(ch1[20], 1.6, 1e-9);
    EXPECT_NEAR(ch2[20], 3.2, 1e-9);
    EXPECT_NEAR(ch1[489], 48.5, 1e-9);
    // 1.6 m was passed half a second after 10:00:00, 48.5 m at 10:07:49.5; the fill repeats them.
    for (std::size_t r = 0; r <= 20; ++r) EXPECT_EQ(tt2[r], 100000500) << r;
    for (std::size_t r = 489; r < 500; ++r) EXPECT_EQ(tt2[r], 100749500) << r;
    // Row 21 is 2.2 m on the grid and 1.7 m as recorded, midway between the samples at 1.65 m (1
    // s) and 1.75 m (2 s), hence 1.5 s after 10:00:00.
    EXPECT_EQ(tt2[21], 100001500);
    for (double d : dt) ASSERT_EQ(d, kDay);

    // The record comes back gridded for that stream, the full cast untouched.
    EXPECT_EQ(out.field("dataLU_downcast").rows(), 500u);
    EXPECT_EQ(out.field("datetagLU_downcast").numel(), 500u);
    EXPECT_EQ(out.field("timetag2LU_downcast").numel(), 500u);
    EXPECT_TRUE(out.field("depthLU_downcast").equals(master));
    EXPECT_TRUE(out.field("dataLU").equals(fullCast));
    EXPECT_EQ(out.field("timetag2LU_downcast").numbers()[0], 100000500);
}

// Runs small streams through the profiler writer and checks the first filled row of each. An empty
// table list in a case means the writer must create no vgroup and return the record as it was
// given.
TEST_F(Level2sWriters, ProfilerStreamsOnSmallGrids) {
    // Each case: the streams of a profiler record (name, recorded depths), the surface distances
    // and the master grid; what the "Profiler" vgroup then holds, and the first channel value
    // and first Timetag2 at the first non-NaN row of the first table.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<double>>> streams;
        std::vector<std::pair<std::string, double>> distances;
        Value master;
        std::vector<std::string> tables;  // empty: no vgroup at all
        std::size_t firstRow = 0;
        double firstValue = 0, firstTimetag2 = 0;
    };
    // In the lower-case case the depths 0.05, 0.45, 0.95 become 0.55, 0.95, 1.45 after adding 0.5
    // m, so the first covered row is 0.6 m, row 5. That is 0.1 m as recorded, an eighth of the way
    // from 0.05 to 0.45, so the value is 0.1 and the time 0.125 s. TILT has the same depths but no
    // shift, although a distanceSurfaceTI is present, and starts at row 0.
    const std::vector<Case> cases{
        {"full-cast streams only",
         {{"LU", {1, 2, 3}}, {"ED", {1, 2, 3}}},
         {},
         depthGrid(10, 100, 10),
         {}},
        {"no master depth grid",
         {{"LU_downcast", {0.1, 0.5, 1.0}}},
         {{"distanceSurfaceLU", 0}},
         Value(),
         {}},
        {"record order kept",
         {{"ED_downcast", {0.1, 0.5, 1.0}}, {"LU_downcast", {0.1, 0.5, 1.0}}},
         {{"distanceSurfaceED", 0}, {"distanceSurfaceLU", 0}},
         depthGrid(10, 100, 10),
         {"ED_downcast", "LU_downcast"},
         0,
         0.1,
         100000000},
        {"lower-case radiometer reads its lower-case distance",
         {{"lu_downcast", {0.05, 0.45, 0.95}}},
         {{"distanceSurfacelu", 0.5}},
         depthGrid(10, 200, 10),
         {"lu_downcast"},
         5,
         0.1,
         100000125},
        {"another sensor keeps its recorded depths",
         {{"TILT_downcast", {0.05, 0.45, 0.95}}},
         {{"distanceSurfaceTI", 0.5}},
         depthGrid(10, 200, 10),
         {"TILT_downcast"},
         0,
         0.1,
         100000125},
        {"a repeated depth is dropped with its row and time",
         {{"LU_downcast", {0.1, 0.1, 0.5, 1.0}}},
         {{"distanceSurfaceLU", 0}},
         depthGrid(10, 100, 10),
         {"LU_downcast"},
         0,
         0.1,
         100000000},
        {"a cast that rose on its way down is interpolated in depth order",
         {{"LU_downcast", {0.1, 0.5, 0.3, 1.0}}},
         {{"distanceSurfaceLU", 0}},
         depthGrid(10, 100, 10),
         {"LU_downcast"},
         0,
         0.1,
         100000000},
        {"a sample without a depth is left out",
         {{"LU_downcast", {kNaN, 0.1, 0.5, 1.0}}},
         {{"distanceSurfaceLU", 0}},
         depthGrid(10, 100, 10),
         {"LU_downcast"},
         0,
         0.1,
         100001000},
        {"an empty stream",
         {{"LU_downcast", {}}},
         {{"distanceSurfaceLU", 0}},
         depthGrid(10, 100, 10),
         {}},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value Profiler = Value::record({});
        for (const auto& [S, depth] : c.streams) addProfilerStream(Profiler, S, depth);
        // The repeated-depth case: its second sample would pull the first row off 0.1.
        if (std::string(c.what).starts_with("a repeated"))
            Profiler.setField("dataLU_downcast", columns({{0.1, 99, 0.5, 1.0}, {0, 0, 0, 0}}));
        for (const auto& [name, d] : c.distances) Profiler.setField(name, Value(d));
        Value out;
        // The counter gives each case its own file, so a table left by one case cannot be mistaken
        // for the result of the next.
        const auto groups = written("s" + std::to_string(k++) + ".hdf", [&](hdf4::File& f) {
            out = level2sprofilerdataintegration(Profiler, f, coordinates(c.master));
        });
        if (c.tables.empty()) {
            EXPECT_TRUE(groups.empty());
            // With nothing to grid, the output must equal the input field by field, including
            // streams the writer skipped.
            EXPECT_TRUE(out.equals(Profiler));
            continue;
        }
        ASSERT_EQ(groupNames(groups), std::vector<std::string>{"Profiler"});
        EXPECT_EQ(tableNames(groups[0]), c.tables);
        const Table& t = groups[0].tables[0];
        ASSERT_EQ(t.column("Depth").size(), c.master.numel());
        EXPECT_TRUE(allNaN(t.column("412.5"), 0, c.firstRow));
        EXPECT_NEAR(t.column("412.5")[c.firstRow], c.firstValue, 1e-9);
        EXPECT_EQ(t.column("Timetag2")[c.firstRow], c.firstTimetag2);
    }
}

TEST_F(Level2sWriters, ProfilerMeetsACoarseMasterGrid) {
    // At 20 cm both grids lie on whole multiples of the step, so a stream from 0.35 m meets a
    // master grid from 0.1 m at 0.4 m.
    platform::runtime::setGlobal("DEPTH_RESOLUTION", Value(20.0));
    const Value master = generateinterppressure(0.1, 2.0);
    Value Profiler = Value::record({});
    addProfilerStream(Profiler, "ED_downcast", {0.35, 0.75, 1.5});
    Profiler.setField("distanceSurfaceED", Value(0.0));
    const auto groups = written("coarse.hdf", [&](hdf4::File& f) {
        (void)level2sprofilerdataintegration(Profiler, f, coordinates(master));
    });
    ASSERT_EQ(groupNames(groups), std::vector<std::string>{"Profiler"});
    const Table& t = groups[0].tables[0];
    ASSERT_EQ(t.column("Depth"),
              std::vector<double>(master.numbers().begin(), master.numbers().end()));
    // The search is for exactly 0.4, so it also checks that the generated grid holds that decimal
    // value without rounding error. Table::column returns a reference to one stored vector, so
    // iterators from separate calls belong to the same range and can be compared.
    const auto& at = std::find(t.column("Depth").begin(), t.column("Depth").end(), 0.4);
    ASSERT_NE(at, t.column("Depth").end());
    const auto row = static_cast<std::size_t>(at - t.column("Depth").begin());
    // The rows above 0.4 m lie outside the stream, which starts at 0.35 m. At 0.4 m the channel,
    // being equal to the depth, must read 0.4.
    EXPECT_TRUE(allNaN(t.column("412.5"), 0, row));
    EXPECT_NEAR(t.column("412.5")[row], 0.4, 1e-9);
}

// A reference or above-water stream S sampled at the given seconds after 10:00:00: channel 1
// the seconds, channel 2 ten times them.
void addTimedStream(Value& rec, const std::string& S, const std::vector<double>& at,
                    std::size_t element = 0) {
    // No depth is set here, so the stream can be placed by time only unless the test adds one. The
    // element index selects the instrument in a record array and is 0 by default.
    rec.setField("data" + S, columns({at, scaled(at, 10)}), element);
    rec.setField("fields" + S, Value("443.0,490.0"), element);
    rec.setField("units" + S, Value::cellstrRow({"uW/cm^2/nm", "uW/cm^2/nm"}), element);
    rec.setField("timetag2" + S, timetags(at), element);
    rec.setField("datetag" + S, datetags(at.size()), element);
}

TEST_F(Level2sWriters, ReferenceOnTheTimeGridCoversOnlyItsOwnSpan) {
    // Master time grid every 2 s from 10:00:00 to 10:00:20; ES from 10:00:05 to 10:00:13.
    const std::vector<double> gridSeconds = seconds(11, 2);
    Value Reference = Value::record({});
    addTimedStream(Reference, "ES", seconds(9, 1, 5));
    // A stream with no samples: it has fields and units but 0 rows. It must get no table and must
    // not stop ES from being written.
    addTimedStream(Reference, "LS", {});
    // A field whose name ends in ES but which is not a data stream; the table list below shows
    // that it does not produce a table of its own.
    Reference.setField("rateES", Value(1.0));
    Value out;
    const auto groups = written("r_L2s.hdf", [&](hdf4::File& f) {
        out = level2sreferencedataintegration(Reference, f,
                                              coordinates(Value(), serialTimes(gridSeconds)));
    });
    ASSERT_EQ(groupNames(groups), std::vector<std::string>{"Reference"});
    ASSERT_EQ(tableNames(groups[0]), std::vector<std::string>{"ES"});
    const Table& t = groups[0].tables[0];
    EXPECT_EQ(t.fields, (std::vector<std::string>{"Datetag", "Timetag2", "443.0", "490.0"}));
    EXPECT_EQ(t.units, (std::vector<std::string>{"None", "None", "uW/cm^2/nm", "uW/cm^2/nm"}));
    std::vector<double> want;
    // Of the grid times 0, 2, ..., 20 s only 6, 8, 10 and 12 fall inside the 5 to 13 s that ES
    // covers. Those four rows hold the time itself, as channel 1 does, and the other seven are
    // NaN.
    for (double s : gridSeconds) want.push_back(s >= 5 && s <= 13 ? s : kNaN);
    const auto& ch1 = t.column("443.0");
    ASSERT_EQ(ch1.size(), 11u);
    for (std::size_t r = 0; r < 11; ++r) {
        SCOPED_TRACE(r);
        // Time tags come from the grid, so they are present in each row, also where the channels
        // are NaN.
        EXPECT_EQ(t.column("Timetag2")[r], timetag2Of(36000 + gridSeconds[r]));
        if (std::isnan(want[r])) {
            EXPECT_TRUE(std::isnan(ch1[r]));
        } else {
            EXPECT_NEAR(ch1[r], want[r], 1e-6);
        }
    }
    // Returned gridded; the empty stream and the other fields as they were.
    EXPECT_EQ(out.field("dataES").rows(), 11u);
    EXPECT_EQ(out.field("timetag2ES").numel(), 11u);
    EXPECT_TRUE(out.field("dataLS").equals(Reference.field("dataLS")));
    EXPECT_TRUE(out.field("fieldsES").equals(Reference.field("fieldsES")));
}

TEST_F(Level2sWriters, ReferenceGridChoice) {
    Value Reference = Value::record({});
    addTimedStream(Reference, "ES_downcast", seconds(5));
    Reference.setField("depthES_downcast", Value::column({0.1, 0.2, 0.3, 0.4, 0.5}));
    // Without either grid: nothing, the record unchanged.
    Value out;
    auto groups = written("none.hdf", [&](hdf4::File& f) {
        out = level2sreferencedataintegration(Reference, f, coordinates(Value()));
    });
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(out.equals(Reference));
    // A depth grid wins over the time grid, and the table still has no Depth column.
    groups = written("depth.hdf", [&](hdf4::File& f) {
        out = level2sreferencedataintegration(
            Reference, f, coordinates(depthGrid(10, 100, 10), serialTimes(seconds(3))));
    });
    ASSERT_EQ(groupNames(groups), std::vector<std::string>{"Reference"});
    const Table& t = groups[0].tables[0];
    EXPECT_EQ(t.name, "ES_downcast");
    EXPECT_EQ(t.fields, (std::vector<std::string>{"Datetag", "Timetag2", "443.0", "490.0"}));
    // The grid sizes differ on purpose: 10 rows mean the depth grid was used, where the time grid
    // would have given 3.
    ASSERT_EQ(t.column("443.0").size(), 10u);
    // Row 4 is 0.5 m, the last recorded depth, passed at 4 s. Deeper rows have no channel values,
    // but their time tags repeat that of the last sample, so row 9 still reads 10:00:04.
    EXPECT_NEAR(t.column("443.0")[4], 4, 1e-9);
    EXPECT_TRUE(allNaN(t.column("443.0"), 5, 10));
    EXPECT_EQ(t.column("Timetag2")[9], timetag2Of(36004));
    EXPECT_EQ(out.field("dataES_downcast").rows(), 10u);
}

// A GPS element: streams LATPOS and its down-cast copy, with the element's shared tags.
Value gpsElement(Value Gps, std::size_t e, const std::vector<double>& at, double lat) {
    // The latitude is constant within an element, so interpolation cannot change it and the value
    // read back identifies the instrument. The tags belong to the element and carry no stream
    // name, unlike those of the profiler and reference records.
    const std::size_t n = at.size();
    Gps.setField("dataLATPOS", Value::column(std::vector<double>(n, lat)), e);
    Gps.setField("fieldsLATPOS", Value("LATPOS"), e);
    Gps.setField("unitsLATPOS", Value::cellstrRow({"degrees"}), e);
    Gps.setField("datetag", datetags(n), e);
    Gps.setField("timetag2", timetags(at), e);
    // The down-cast copy has 3 rows and its own depth and tags, whatever the length of the full
    // stream. The writer must pair it with these and not with the longer element tags.
    Gps.setField("dataLATPOS_downcast", Value::column(std::vector<double>(3, lat)), e);
    Gps.setField("fieldsLATPOS_downcast", Value("LATPOS"), e);
    Gps.setField("unitsLATPOS_downcast", Value::cellstrRow({"degrees"}), e);
    Gps.setField("depth_downcast", Value::column({0.1, 0.2, 0.3}), e);
    Gps.setField("datetag_downcast", datetags(3), e);
    Gps.setField("timetag2_downcast", timetags({0, 1, 2}), e);
    return Gps;
}

TEST_F(Level2sWriters, GpsGridChoiceAndOneVgroupPerInstrument) {
    Value Gps = gpsElement(Value::record({}), 0, seconds(5), -33.5);
    Gps = gpsElement(Gps, 1, seconds(5), 12.25);
    // The three grids have 5, 3 and 4 rows, and the above-water one starts a second later. Row
    // count and first time tag together therefore tell which grid the writer picked when several
    // are offered.
    const Value depth = depthGrid(10, 50, 10), ref = serialTimes(seconds(3)),
                dks = serialTimes(seconds(4, 1, 1));
    struct Case {
        const char* what;
        Value coordinates;
        std::vector<std::string> fields;  // of the first table; empty: no vgroup
        std::vector<std::string> tables;
        std::size_t rows = 0;
        double firstTimetag2 = 0;
    };
    const std::vector<Case> cases{
        {"depth grid: down-cast copies only",
         coordinates(depth, ref, dks),
         {"Datetag", "Timetag2", "Depth", "LATPOS"},
         {"LATPOS_downcast"},
         5,
         timetag2Of(36000)},
        {"reference time grid before the above-water one",
         coordinates(Value(), ref, dks),
         {"Datetag", "Timetag2", "LATPOS"},
         {"LATPOS", "LATPOS_downcast"},
         3,
         timetag2Of(36000)},
        {"above-water time grid",
         coordinates(Value(), Value(), dks),
         {"Datetag", "Timetag2", "LATPOS"},
         {"LATPOS", "LATPOS_downcast"},
         4,
         timetag2Of(36001)},
        {"no grid", coordinates(Value()), {}, {}, 0, 0},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto groups = written("g" + std::to_string(k++) + ".hdf", [&](hdf4::File& f) {
            level2sgpsdataintegration(Gps, f, c.coordinates);
        });
        if (c.fields.empty()) {
            EXPECT_TRUE(groups.empty());
            continue;
        }
        // Both instruments get a vgroup of the same name, so only their order in the file tells
        // them apart; the latitudes below check that order.
        ASSERT_EQ(groupNames(groups), (std::vector<std::string>{"GPS", "GPS"}));
        for (std::size_t g = 0; g < 2; ++g) {
            ASSERT_EQ(tableNames(groups[g]), c.tables);
            const Table& t = groups[g].tables[0];
            EXPECT_EQ(t.fields, c.fields);
            EXPECT_EQ(t.units.back(), "degrees");
            ASSERT_EQ(t.column("LATPOS").size(), c.rows);
            EXPECT_EQ(t.column("Timetag2")[0], c.firstTimetag2);
        }
        // The instruments in record order.
        EXPECT_EQ(groups[0].tables[0].column("LATPOS")[0], -33.5);
        EXPECT_EQ(groups[1].tables[0].column("LATPOS")[0], 12.25);
    }
    // Beyond its last fix an instrument has no position; the time grid runs past it. A down-cast
    // copy on a time grid (a profiler without a down-cast) goes by its own rows' times.
    const auto groups = written("late.hdf", [&](hdf4::File& f) {
        level2sgpsdataintegration(Gps, f, coordinates(Value(), serialTimes(seconds(4, 2))));
    });
    ASSERT_EQ(groups.size(), 2u);
    const auto& lat = groups[0].tables[0].column("LATPOS");
    // Grid times are 0, 2, 4 and 6 s and the positions end at 4 s. The last sample's own time
    // still counts as covered, while 6 s does not. The down-cast copy ends at 2 s, so its row 1 is
    // filled and its row 2, at 4 s, is NaN.
    EXPECT_EQ(lat[2], -33.5);
    EXPECT_TRUE(std::isnan(lat[3]));
    ASSERT_EQ(groups[0].tables.size(), 2u);
    const auto& down = groups[0].tables[1].column("LATPOS");
    EXPECT_EQ(down[1], -33.5);
    EXPECT_TRUE(std::isnan(down[2]));
}

TEST_F(Level2sWriters, AboveWaterStreamsContinueTheirLineOutsideTheirSamples) {
    // Master every 2 s from 10:00:00 to 10:00:20; LW sampled 10:00:06-10:00:14, ES 0-20.
    const std::vector<double> gridSeconds = seconds(11, 2);
    Value Dks = Value::record({});
    // Channel 1 equals the time in seconds, so a straight line continued from the samples at 6 to
    // 14 s must give 0 at the first grid time and 20 at the last. NaN there, or a repeated end
    // value, would fail; this is where the above-water writer differs from the reference writer.
    addTimedStream(Dks, "LW", seconds(9, 1, 6));
    addTimedStream(Dks, "ES", seconds(21));
    const auto groups = written("d_L2s.hdf", [&](hdf4::File& f) {
        level2sdksdataintegration(Dks, f, coordinates(Value(), Value(), serialTimes(gridSeconds)));
    });
    ASSERT_EQ(groupNames(groups), std::vector<std::string>{"DKS"});
    ASSERT_EQ(tableNames(groups[0]), (std::vector<std::string>{"LW", "ES"}));
    for (const Table& t : groups[0].tables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.fields, (std::vector<std::string>{"Datetag", "Timetag2", "443.0", "490.0"}));
        EXPECT_EQ(t.units, (std::vector<std::string>{"None", "None", "uW/cm^2/nm", "uW/cm^2/nm"}));
        ASSERT_EQ(t.column("490.0").size(), 11u);
        for (std::size_t r = 0; r < 11; ++r) {
            // Serial dates resolve about 10 microseconds.
            EXPECT_NEAR(t.column("443.0")[r], gridSeconds[r], 1e-3) << r;
            // Channel 2 is ten times as steep, so the same error in time shows ten times as large,
            // and the tolerance is ten times wider.
            EXPECT_NEAR(t.column("490.0")[r], 10 * gridSeconds[r], 1e-2) << r;
            EXPECT_EQ(t.column("Timetag2")[r], timetag2Of(36000 + gridSeconds[r])) << r;
        }
    }
    // All streams go onto the one master grid, so rows of different tables can be paired by row
    // number.
    EXPECT_EQ(groups[0].tables[0].column("Timetag2"), groups[0].tables[1].column("Timetag2"));
    // Without a grid nothing is written.
    EXPECT_TRUE(written("d0.hdf", [&](hdf4::File& f) {
                    level2sdksdataintegration(Dks, f, coordinates(Value()));
                }).empty());
}

// An IOP-sensor element in the given mode with a stream "ABS" sampled at 0..4 s, and its
// down-cast copy filled only for modes other than surface.
Value ecoElement(Value Eco, std::size_t e, const std::string& mode) {
    Eco.setField("measureMode", Value(mode), e);
    Eco.setField("datetag", datetags(5), e);
    Eco.setField("timetag2", timetags(seconds(5)), e);
    Eco.setField("dataABS", columns({seconds(5, 1, 1)}), e);
    Eco.setField("fieldsABS", Value("a440"), e);
    // One unit more than there are channels. The writer must take the first and ignore the rest
    // instead of refusing the record.
    Eco.setField("unitsABS", Value::cellstrRow({"1/m", "unused"}), e);
    // The comparison ignores case, but not blanks: "Surface " does not match, so that element also
    // gets the down-cast fields. Both kinds of data are then there to write, and only the mode
    // keeps the writer from using them.
    if (platform::runtime::upper(mode) != "SURFACE") {
        Eco.setField("depth_downcast", Value::column({0.1, 0.2, 0.3}), e);
        Eco.setField("datetag_downcast", datetags(3), e);
        Eco.setField("timetag2_downcast", timetags({0, 1, 2}), e);
        Eco.setField("dataABS_downcast", columns({{1, 2, 3}}), e);
        Eco.setField("fieldsABS_downcast", Value("a440"), e);
        Eco.setField("unitsABS_downcast", Value::cellstrRow({"1/m"}), e);
    }
    return Eco;
}

TEST_F(Level2sWriters, IopSensorModeChoosesTheGrid) {
    const Value depth = depthGrid(10, 50, 10), ref = serialTimes(seconds(3, 2));
    struct Case {
        std::string mode;
        Value coordinates;
        std::string table;  // empty: no vgroup
        std::vector<std::string> fields;
        std::vector<double> values;
        std::string console;
    };
    const std::vector<std::string> timeFields{"Datetag", "Timetag2", "a440"};
    const std::vector<std::string> depthFields{"Datetag", "Timetag2", "Depth", "a440"};
    // On the reference grid at 0, 2 and 4 s the samples 1 to 5 give 1, 3, 5. On the depth grid the
    // down-cast values 1, 2, 3 fill 0.1 to 0.3 m, and the rows at 0.4 and 0.5 m stay NaN.
    const std::vector<double> onRef{1, 3, 5}, onDepth{1, 2, 3, kNaN, kNaN};
    const std::string neither =
        "level2secosensordataintegration: ECO Series IOP sensor 1 has the measurement mode "
        "\"Surface \", neither surface nor free-fall: not written\n";
    // Letter case in the mode makes no difference, and the mode alone selects the grid even when
    // both are offered. Free-fall without a depth grid writes nothing and prints nothing; surface
    // without a reference grid still writes, with a message. Messages number the sensors from 1,
    // so element 0 appears as sensor 1.
    const std::vector<Case> cases{
        {"Surface", coordinates(depth, ref), "ABS", timeFields, onRef, ""},
        {"surface", coordinates(depth, ref), "ABS", timeFields, onRef, ""},
        {"SURFACE", coordinates(Value(), ref), "ABS", timeFields, onRef, ""},
        {"FreeFall", coordinates(depth, ref), "ABS_downcast", depthFields, onDepth, ""},
        {"FREEFALL", coordinates(depth), "ABS_downcast", depthFields, onDepth, ""},
        {"FreeFall", coordinates(Value(), ref), "", {}, {}, ""},
        {"Surface ", coordinates(depth, ref), "", {}, {}, neither},
        // Without a reference grid the surface data keep their own sample times.
        {"Surface",
         coordinates(depth),
         "ABS",
         timeFields,
         {1, 2, 3, 4, 5},
         "level2secosensordataintegration: no reference time grid, ECO Series IOP sensor 1 is "
         "written on its own sample times\n"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.mode + "\" case " + std::to_string(k));
        const Value Eco = ecoElement(Value::record({}), 0, c.mode);
        // Has to exist before the writer runs to catch its messages. It is made anew for each
        // case, so the text compared below comes from this case only.
        platform::runtime::CapturePrint cap;
        const auto groups = written("e" + std::to_string(k++) + ".hdf", [&](hdf4::File& f) {
            level2secosensordataintegration(Eco, f, c.coordinates);
        });
        EXPECT_EQ(cap.text(), c.console);
        if (c.table.empty()) {
            EXPECT_TRUE(groups.empty());
            continue;
        }
        ASSERT_EQ(groupNames(groups), std::vector<std::string>{"ECO Series IOP"});
        ASSERT_EQ(tableNames(groups[0]), std::vector<std::string>{c.table});
        const Table& t = groups[0].tables[0];
        EXPECT_EQ(t.fields, c.fields);
        // Units beyond the channels are not read.
        EXPECT_EQ(t.units.size(), c.fields.size());
        EXPECT_EQ(t.units.back(), "1/m");
        const auto& v = t.column("a440");
        ASSERT_EQ(v.size(), c.values.size());
        // Compared element by element because comparing the vectors with == would fail at every
        // NaN; two NaNs in the same row count as a match here.
        for (std::size_t r = 0; r < v.size(); ++r)
            EXPECT_TRUE(v[r] == c.values[r] || (std::isnan(v[r]) && std::isnan(c.values[r]))) << r;
    }
}

TEST_F(Level2sWriters, IopSensorsEachGetTheirOwnVgroup) {
    // A surface and a free-fall sensor, and between them one whose only stream is empty.
    Value Eco = ecoElement(Value::record({}), 0, "Surface");
    Eco = ecoElement(Eco, 1, "FreeFall");
    // Empties the down-cast stream of the middle sensor only. Its full stream "ABS" still holds
    // data, but a free-fall sensor does not fall back to it, so three sensors give two vgroups and
    // no empty one is left between them.
    Eco.setField("dataABS_downcast", Value(), 1);
    Eco = ecoElement(Eco, 2, "FreeFall");
    const auto groups = written("two.hdf", [&](hdf4::File& f) {
        level2secosensordataintegration(
            Eco, f, coordinates(depthGrid(10, 50, 10), serialTimes(seconds(3, 2))));
    });
    ASSERT_EQ(groupNames(groups), (std::vector<std::string>{"ECO Series IOP", "ECO Series IOP"}));
    EXPECT_EQ(tableNames(groups[0]), std::vector<std::string>{"ABS"});
    EXPECT_EQ(tableNames(groups[1]), std::vector<std::string>{"ABS_downcast"});
}

TEST_F(Level2sWriters, HdpSeesTheLeadingFieldsAndTheirUnits) {
    const std::string hdp = testing::onPath("hdp");
    // The test needs an external program, so a machine without it reports a skip and not a
    // failure.
    if (hdp.empty()) GTEST_SKIP() << "hdp (hdf4-tools) is not installed";
    Value Profiler = Value::record({});
    addProfilerStream(Profiler, "ED_downcast", {0.1, 0.5, 1.0});
    Profiler.setField("distanceSurfaceED", Value(0.0));
    (void)written("hdp_L2s.hdf", [&](hdf4::File& f) {
        (void)level2sprofilerdataintegration(Profiler, f, coordinates(depthGrid(10, 100, 10)));
    });
    const testing::ProgramRun run =
        testing::runProgram(hdp, {"dumpvd", "-n", "ED_downcast", path("hdp_L2s.hdf")});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& out = run.output;
    EXPECT_NE(out.find("fields = [Datetag, Timetag2, Depth, 412.5, 443.0];"), std::string::npos)
        << out;
    EXPECT_NE(out.find("number of records = 10;"), std::string::npos) << out;
    // Each field's one attribute is "Units", its text printed letter by letter.
    const std::vector<std::pair<std::string, std::string>> units{
        {"Datetag", "N o n e"},
        {"Timetag2", "N o n e"},
        {"Depth", "m"},
        {"412.5", "u W / c m ^ 2 / n m / s r"},
        {"443.0", "u W / c m ^ 2 / n m"}};
    for (const auto& [field, unit] : units) {
        SCOPED_TRACE(field);
        // HDF4 number type 6 is the 64-bit float, so this also checks that each column is stored
        // as single doubles.
        const std::size_t at = out.find("[" + field + "], type=6, order=1");
        ASSERT_NE(at, std::string::npos) << out;
        const std::size_t end = out.find("- field index", at);
        // Cuts the dump down to this field's part, up to the next field heading, so that a
        // neighbour's unit cannot satisfy the checks. The last field has no heading after it; end
        // is then npos and the block runs to the end of the output.
        const std::string block = out.substr(at, end == std::string::npos ? end : end - at);
        EXPECT_NE(block.find("number of attributes = 1"), std::string::npos) << block;
        EXPECT_NE(block.find("name=Units"), std::string::npos) << block;
        EXPECT_NE(block.find("\t" + unit + " \n"), std::string::npos) << block;
    }
}

TEST_F(Level2sWriters, LibraryFailureRaisesAnErrorNamingTheFile) {
    Value Profiler = Value::record({});
    addProfilerStream(Profiler, "ED_downcast", {0.1, 0.5, 1.0});
    Profiler.setField("distanceSurfaceED", Value(0.0));
    // Makes each library routine that the writer goes through fail in turn. The writer must stop
    // with an error that names both the routine and the file, whether the failure comes at the
    // start, during the write or while detaching.
    for (const char* routine : {"Vstart", "Vattach", "Vsetname", "VSattach", "VSfdefine",
                                "VSsetattr", "VSwrite", "Vinsert", "VSdetach", "Vdetach", "Vend"}) {
        SCOPED_TRACE(routine);
        auto file = hdf4::File::create(path("fault.hdf"));
        ASSERT_TRUE(file.ok());
        // The count is taken after the file is created, so the file's own identifiers are part of
        // the baseline and only what the writer adds is measured. The fault is planned after that
        // too, so creating the file is not affected.
        const int opened = hdf4::openIdentifierCount();
        hdf4::setFaultPlan({0, routine, 1});
        try {
            (void)level2sprofilerdataintegration(Profiler, *file,
                                                 coordinates(depthGrid(10, 100, 10)));
            ADD_FAILURE() << "no error";
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_NE(e.message().find(std::string(routine) + " failed"), std::string::npos)
                << e.message();
            EXPECT_NE(e.message().find("fault.hdf"), std::string::npos) << e.message();
        }
        // Cleared before any clean-up, so that releasing what is left does not run into the
        // planned failure as well.
        hdf4::clearFaultPlan();
        // Nothing of the writer stays attached (but what the library refused to let go); the
        // file is the caller's to drop.
        const std::string r = routine;
        // For these three the failing call is the release itself, so an identifier may remain open
        // and the count cannot be expected to return to the baseline.
        if (r != "VSdetach" && r != "Vdetach" && r != "Vend") {
            EXPECT_EQ(hdf4::openIdentifierCount(), opened);
        }
        // Drops whatever the library still holds, so that the next routine starts from a fresh
        // count and can create the same path again.
        hdf4::abandonAll();
    }
}

TEST_F(Level2sWriters, RecordFaultsRaiseTheRuntimesErrorsAndWriteNothing) {
    Value good = Value::record({});
    addProfilerStream(good, "LU_downcast", {0.1, 0.5, 1.0});
    good.setField("distanceSurfaceLU", Value(0.0));
    // Each faulty record is a copy of the good one with a single field removed or shortened, so an
    // error can be put down to that field alone.
    Value noDistance = good;
    noDistance.removeField("distanceSurfaceLU");
    Value shortUnits = good;
    shortUnits.setField("unitsLU_downcast", Value::cellstrRow({"one"}));
    Value shortTags = good;
    // Two time tags for three data rows.
    shortTags.setField("timetag2LU_downcast", timetags({0, 1}));
    Value noFields = good;
    noFields.removeField("fieldsLU_downcast");
    const std::vector<std::pair<const char*, Value>> cases{
        {"no surface distance", noDistance},
        {"fewer units than channels", shortUnits},
        {"fewer tags than rows", shortTags},
        {"no channel names", noFields}};
    int k = 0;
    for (const auto& [what, Profiler] : cases) {
        SCOPED_TRACE(what);
        // The exception is caught inside the lambda, so the file is still committed and can be
        // read back. The empty result then shows that the failed call did not even leave an empty
        // vgroup behind.
        const auto groups = written("bad" + std::to_string(k++) + ".hdf", [&](hdf4::File& f) {
            EXPECT_THROW((void)level2sprofilerdataintegration(Profiler, f,
                                                              coordinates(depthGrid(10, 100, 10))),
                         platform::runtime::RuntimeError);
        });
        EXPECT_TRUE(groups.empty());
    }
}

TEST_F(Level2sWriters, AWideStreamKeepsEveryChannel) {
    // 520 channels and three leading fields: more than one table holds, written as a chain; no
    // channel of two joined hyperspectral heads may be lost.
    Value Profiler = Value::record({});
    std::vector<std::vector<double>> channels(520, std::vector<double>{0.1, 0.5, 1.0});
    std::string names;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        // Channel c, counted from 0, is the depth plus c. Each channel thus has its own values,
        // and a column that is lost, doubled or out of place changes the numbers checked at the
        // end.
        channels[c] = scaled(channels[c], 1, static_cast<double>(c));
        // Names count from 1 while c counts from 0, so the column named c509 holds the depth plus
        // 508.
        names += (c ? ",c" : "c") + std::to_string(c + 1);
    }
    Profiler.setField("dataLU_downcast", columns(channels));
    Profiler.setField("fieldsLU_downcast", Value(names));
    Profiler.setField("unitsLU_downcast",
                      Value::cellstrRow(std::vector<std::string>(520, "uW/cm^2/nm/sr")));
    Profiler.setField("depthLU_downcast", Value::column({0.1, 0.5, 1.0}));
    Profiler.setField("timetag2LU_downcast", timetags(seconds(3)));
    Profiler.setField("datetagLU_downcast", datetags(3));
    Profiler.setField("distanceSurfaceLU", Value(0.0));
    const auto groups = written("wide.hdf", [&](hdf4::File& f) {
        (void)level2sprofilerdataintegration(Profiler, f, coordinates(depthGrid(10, 100, 10)));
    });
    ASSERT_EQ(groupNames(groups), std::vector<std::string>{"Profiler"});

    auto file = hdf4::File::open(path("wide.hdf"));
    ASSERT_TRUE(file.ok());
    // Vgroup references are collected as doubles because the reader is called with runtime values,
    // in which numbers are doubles; the file identifier is passed the same way.
    std::vector<double> refs;
    for (const hdf4::Ref ref : hdf4::vLone(file->id()).valueOr({})) {
        auto vg = file->attachVgroup(ref);
        if (vg && hdf4::vGetName(vg->id()).valueOr("") == "Profiler") refs.push_back(ref);
    }
    // Reads through obtain_vgroup_vdata and not readGroups, because this reader joins the chained
    // tables into one. The single sensor name and the 523 columns below depend on that joining.
    const ObtainVgroupVdataResult read =
        obtain_vgroup_vdata(static_cast<double>(file->id().value), Value::row(refs));
    (void)file->commit();
    ASSERT_EQ(read.SensorC.numel(), 1u);
    ASSERT_EQ(read.SensorC.cellAt(0).numel(), 1u);
    EXPECT_EQ(read.SensorC.cellAt(0).cellAt(0).text(), "LU_downcast");
    const std::string fields = read.ExtC.cellAt(0).cellAt(0).text();
    EXPECT_TRUE(fields.starts_with("Datetag,Timetag2,Depth,c1,c2,")) << fields;
    EXPECT_TRUE(fields.ends_with(",c519,c520")) << fields;
    const Value& data = read.DatC.cellAt(0).cellAt(0);
    ASSERT_EQ(data.numel(), 523u);
    // Three leading fields come first, so index 511 is channel 508 counted from 0; row 4 is 0.5 m,
    // which gives 508.5. Index 522 is the last column, channel 519, and gives 519.5.
    EXPECT_NEAR(data.cellAt(511).numbers()[4], 508.5, 1e-9);
    EXPECT_NEAR(data.cellAt(522).numbers()[4], 519.5, 1e-9);
}

TEST_F(Level2sWriters, CalledByNameWithTheFileIdentifier) {
    Value Gps = gpsElement(Value::record({}), 0, seconds(3), 45.0);
    auto file = hdf4::File::create(path("n.hdf"));
    ASSERT_TRUE(file.ok());
    // Callers by name have only the numeric identifier and not the File object. The File here
    // stays the owner: it must remain open during the calls and is committed by the test
    // afterwards.
    const Value id(static_cast<double>(file->id().value));
    const Value coords = coordinates(Value(), serialTimes(seconds(3)));
    const auto* gps = platform::runtime::findEntryPoint("level2sgpsdataintegration");
    ASSERT_NE(gps, nullptr);
    // Called with no outputs requested, the GPS entry point must return an empty list.
    EXPECT_TRUE(platform::runtime::callChecked(*gps, 0, {Gps, id, coords}).empty());
    // A fourth input is refused before anything is written.
    EXPECT_THROW((void)platform::runtime::callChecked(*gps, 0, {Gps, id, coords, Value()}),
                 platform::runtime::RuntimeError);
    const auto* profiler = platform::runtime::findEntryPoint("level2sprofilerdataintegration");
    ASSERT_NE(profiler, nullptr);
    // A record without streams still returns its one output, but adds no vgroup.
    const auto out = platform::runtime::callChecked(*profiler, 1, {Value::record({}), id, coords});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(file->commit().ok());
    const auto groups = readGroups(path("n.hdf"));
    // A single "GPS" group shows two things at once: the refused call wrote nothing, and neither
    // did the profiler call with its empty record.
    EXPECT_EQ(groupNames(groups), std::vector<std::string>{"GPS"});
}

}  // namespace
}  // namespace kelvara
