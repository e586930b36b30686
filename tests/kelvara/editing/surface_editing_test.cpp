/*
 * Checks the surface edit as a whole and stage by stage. Small sets of instruments are built in
 * memory as cells; the edit resamples them by their timers, searches for records whose tilt
 * exceeds a limit, and cuts those records from the instruments. The end-to-end tests compare the
 * returned cells, the error flag and the captured console text, which shows how far the edit got.
 * The limit is a global that the edit reads, so the fixture sets it before a test and clears it
 * afterwards. Instrument numbers passed in count from 1, while cellAt in the checks counts from 0.
 */
#include "kelvara/editing/surface_editing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/editing/editor_cells.h"

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::setGlobal;
using platform::runtime::Value;
using testing::ancillaryOf;
using testing::LevelCells;
using testing::nums;
using testing::range;
using TestInstrument = test::Instrument;

// Each stage prints its line before it does its work, so a failing stage still leaves its own line
// while those of later stages are absent. Comparing the whole captured text therefore checks both
// the order of the stages and the point where the edit stopped.
constexpr const char* kInterpolating = "surface editing performing data interpolation\n";
constexpr const char* kSearching = "surface editing performing data record search\n";
constexpr const char* kCutting = "surface editing performing data record cut\n";

// Two references on evenly spaced timers of five readings, so the resampling keeps every value:
// the first carries the tilt, the second three entries of its own.
std::vector<TestInstrument> surfaceDeployment(const std::vector<double>& tilt) {
    // The order of the sensors matters, because the tests reach them by index: ES is 3 and
    // ABS_TILT is 4 in the first instrument, and ES is 1 in the second. The logged TIMETAG2 values
    // are all equal, so the rising tags expected after an edit can come only from the timer.
    return {{{{"TIMER", {range(0, 4)}},
              {"DATETAG", {std::vector<double>(5, 2026350)}},
              {"TIMETAG2", {std::vector<double>(5, 120000000)}},
              {"ES", {range(11, 15), range(21, 25)}},
              {"ABS_TILT", {tilt}}},
             range(1, 5),
             "Reference",
             {}},
            {{{"TIMER", {range(10, 18, 2)}}, {"ES", {range(31, 35)}}},
             range(10, 50, 10),
             "Reference",
             {{"A", "1"}, {"B", "2"}, {"C", "3"}}}};
}

struct SurfaceEditing : ::testing::Test {
    void SetUp() override { setGlobal("SURF_HIGH_TILT", Value(5.0)); }
    // Globals and warning states outlive a test. Without this reset a later test in the same
    // process would inherit the limit, and also the divide-by-zero warning that an edit leaves
    // switched off.
    void TearDown() override {
        setGlobal("SURF_HIGH_TILT", Value());
        platform::runtime::resetWarnings();
    }
    // The row names both instruments of surfaceDeployment as references. A test that puts another
    // instrument in front must call surface_editing itself, since the numbers then shift.
    static SurfaceEditingResult edit(const LevelCells& c) {
        return surface_editing(Value::row({1, 2}), c);
    }
};

// With a limit of 5, the tilts 4, 5, 6, 2, 3 lose only the 6: a tilt equal to the limit stays.
// Record 3 must then vanish from the frames and from each channel of both instruments, although
// only the first one measures tilt.
TEST_F(SurfaceEditing, DropsTheTiltedRecordsFromEveryInstrument) {
    const LevelCells c(surfaceDeployment({4, 5, 6, 2, 3}));
    CapturePrint cap;
    const SurfaceEditingResult r = edit(c);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(cap.text(), std::string(kInterpolating) + kSearching + kCutting);
    EXPECT_EQ(nums(r.PosFrameC.cellAt(0)), (std::vector<double>{1, 2, 4, 5}));
    EXPECT_EQ(nums(r.PosFrameC.cellAt(1)), (std::vector<double>{10, 20, 40, 50}));
    EXPECT_EQ(nums(r.DatC.cellAt(0).cellAt(3).cellAt(0)), (std::vector<double>{11, 12, 14, 15}));
    EXPECT_EQ(nums(r.DatC.cellAt(0).cellAt(3).cellAt(1)), (std::vector<double>{21, 22, 24, 25}));
    EXPECT_EQ(nums(r.DatC.cellAt(0).cellAt(4).cellAt(0)), (std::vector<double>{4, 5, 2, 3}));
    EXPECT_EQ(nums(r.DatC.cellAt(1).cellAt(1).cellAt(0)), (std::vector<double>{31, 32, 34, 35}));
    // The tags are the first logged tag plus the timer seconds 0, 1, 3 and 4, written as
    // HHMMSSmmm. The missing 120002000 belongs to the cut record, so tags are cut in step with the
    // data.
    EXPECT_EQ(nums(r.DatC.cellAt(0).cellAt(2).cellAt(0)),
              (std::vector<double>{120000000, 120001000, 120003000, 120004000}));
    // The entry holds the first and last frame of the tilt instrument before the cut. The second
    // instrument gets the same 1 5, not its own 10 50, and the entry is appended after the ones it
    // already had.
    EXPECT_EQ(ancillaryOf(r.ASensorC, r.ADatC, 0), std::vector<std::string>{"TILT_EDITED=1 5"});
    EXPECT_EQ(ancillaryOf(r.ASensorC, r.ADatC, 1),
              (std::vector<std::string>{"A=1", "B=2", "C=3", "TILT_EDITED=1 5"}));
    // Sensor names, extensions and units describe channels rather than records, so a cut must
    // leave them as they were.
    EXPECT_TRUE(r.SensorC.equals(c.SensorC));
    EXPECT_TRUE(r.ExtC.equals(c.ExtC));
    EXPECT_TRUE(r.UnitsC.equals(c.UnitsC));
    EXPECT_FALSE(platform::runtime::warningEnabled("Zorvat:divideByZero"));
}

// The record search's own case, tilt 4, 5, 6, NaN, 3 against a limit of 5, arriving through the
// resampling: only record 3 goes, the NaN tilt stays, and a NaN sample of the other reference
// stays on its own record.
TEST_F(SurfaceEditing, ANaNTiltOnTheGridStaysOneRecord) {
    const double nan = std::nan("");
    auto in = surfaceDeployment({4, 5, 6, nan, 3});
    // This replaces the first channel of ES in the second reference. The NaN sits at record 2,
    // which is kept, so after the cut it must still be at index 1 and must not have spread to its
    // neighbours.
    in[1].sensors[1].second[0] = {31, nan, 33, 34, 35};
    const LevelCells c(in);
    CapturePrint cap;
    const SurfaceEditingResult r = edit(c);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(cap.text(), std::string(kInterpolating) + kSearching + kCutting);
    const std::vector<double> tilt = nums(r.DatC.cellAt(0).cellAt(4).cellAt(0));
    // The size is asserted before the elements are read, since indexing a shorter vector would be
    // undefined. The elements are then compared one by one because NaN is unequal even to itself,
    // so comparing whole vectors would fail.
    ASSERT_EQ(tilt.size(), 4u);
    EXPECT_EQ(tilt[0], 4);
    EXPECT_EQ(tilt[1], 5);
    EXPECT_TRUE(std::isnan(tilt[2]));
    EXPECT_EQ(tilt[3], 3);
    EXPECT_EQ(nums(r.DatC.cellAt(0).cellAt(3).cellAt(0)), (std::vector<double>{11, 12, 14, 15}));
    const std::vector<double> es = nums(r.DatC.cellAt(1).cellAt(1).cellAt(0));
    ASSERT_EQ(es.size(), 4u);
    EXPECT_EQ(es[0], 31);
    EXPECT_TRUE(std::isnan(es[1]));
    EXPECT_EQ(es[2], 34);
    EXPECT_EQ(es[3], 35);
    EXPECT_EQ(nums(r.PosFrameC.cellAt(1)), (std::vector<double>{10, 20, 40, 50}));
    EXPECT_EQ(ancillaryOf(r.ASensorC, r.ADatC, 0), std::vector<std::string>{"TILT_EDITED=1 5"});
}

// A GPS receiver has no timer to be resampled by: it is left whole and claims no cut, while the
// references are edited as without it. It comes first, so the references are instruments 2, 3.
TEST_F(SurfaceEditing, AnInstrumentWithoutATimerIsLeftWhole) {
    // The receiver has three records against the references' five, and no TIMER among its sensors.
    // A cut of record 3 applied here by mistake would show up in both its data and its frames.
    std::vector<TestInstrument> in{{{{"LATPOS", {{48.1, 48.2, 48.3}}}, {"UTCPOS", {{1, 2, 3}}}},
                                    {3, 200, 400},
                                    "GPS",
                                    {{"FrameType", "Not Required"}}}};
    for (const TestInstrument& ref : surfaceDeployment({4, 5, 6, 2, 3})) in.push_back(ref);
    const LevelCells c(in);
    CapturePrint cap;
    // The references are numbered 2 and 3 here, and their results sit at cells 1 and 2. The
    // expected values equal those of the test without the receiver.
    const SurfaceEditingResult r = surface_editing(Value::row({2, 3}), c);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(cap.text(), std::string(kInterpolating) + kSearching + kCutting);
    EXPECT_TRUE(r.DatC.cellAt(0).equals(c.DatC.cellAt(0)));
    EXPECT_TRUE(r.PosFrameC.cellAt(0).equals(c.PosFrameC.cellAt(0)));
    EXPECT_EQ(ancillaryOf(r.ASensorC, r.ADatC, 0),
              std::vector<std::string>{"FrameType=Not Required"});
    EXPECT_EQ(nums(r.PosFrameC.cellAt(1)), (std::vector<double>{1, 2, 4, 5}));
    EXPECT_EQ(nums(r.DatC.cellAt(1).cellAt(3).cellAt(1)), (std::vector<double>{21, 22, 24, 25}));
    EXPECT_EQ(nums(r.DatC.cellAt(1).cellAt(2).cellAt(0)),
              (std::vector<double>{120000000, 120001000, 120003000, 120004000}));
    EXPECT_EQ(nums(r.PosFrameC.cellAt(2)), (std::vector<double>{10, 20, 40, 50}));
    EXPECT_EQ(nums(r.DatC.cellAt(2).cellAt(1).cellAt(0)), (std::vector<double>{31, 32, 34, 35}));
    EXPECT_EQ(ancillaryOf(r.ASensorC, r.ADatC, 1), std::vector<std::string>{"TILT_EDITED=1 5"});
    EXPECT_EQ(ancillaryOf(r.ASensorC, r.ADatC, 2),
              (std::vector<std::string>{"A=1", "B=2", "C=3", "TILT_EDITED=1 5"}));
}

// Calls the search directly, without the resampling. The comparison is strict: 5 against 5 gives
// mark 0 and 5.001 gives 1. A NaN tilt compares false and gets 0, and in 9, 1, 9, 9, 1 a high
// record does not affect the marks beside it. An empty tilt row is an error rather than an empty
// result.
TEST_F(SurfaceEditing, RecordSearchJudgesEachRecordAlone) {
    const double nan = std::nan("");
    const struct {
        std::vector<double> tilt;
        std::vector<double> marks;
    } cases[] = {
        {{4, 5, 6, nan, 3}, {0, 0, 1, 0, 0}},
        {{9, 1, 9, 9, 1}, {1, 0, 1, 1, 0}},
        {{5, 5}, {0, 0}},
        {{5.001}, {1}},
    };
    for (const auto& k : cases) {
        const auto r = surface_edit::surface_rec_search(Value::row(k.tilt), Value(5.0));
        EXPECT_EQ(nums(r.cut_records), k.marks);
        EXPECT_EQ(r.error, 0);
    }
    EXPECT_THROW(surface_edit::surface_rec_search(Value::row({}), Value(5.0)),
                 platform::runtime::RuntimeError);
}

// Outcomes that keep records or fail a stage: the console, the flag and what the cells hold.
TEST_F(SurfaceEditing, EachStageFailsWithItsOwnLine) {
    struct Case {
        const char* name;
        std::function<LevelCells()> cells;
        std::function<void()> setUp;
        std::string console;
        double error;
        std::vector<double> frames;  // of instrument 2 afterwards
        std::string edited;          // TILT_EDITED of instrument 2 (the tilt instrument's frames)
    };
    // The inner lambda captures the tilts by value, because it is stored in the table and runs
    // after this call has returned.
    const auto deployment = [](std::vector<double> tilt) {
        return [tilt] { return LevelCells(surfaceDeployment(tilt)); };
    };
    const auto nothing = [] {};
    // Finding nothing to cut is still a successful edit and writes TILT_EDITED, whereas marking
    // all five records makes the cut fail. A missing tilt sensor ends the edit early with flag 0,
    // so the flag alone does not tell whether editing took place.
    const Case cases[] = {
        {"no tilt above the limit", deployment({1, 2, 5, 4, 0}), nothing,
         std::string(kInterpolating) + kSearching + kCutting, 0, range(10, 50, 10), "1 5"},
        {"every tilt above the limit", deployment({6, 7, 8, 9, 10}), nothing,
         std::string(kInterpolating) + kSearching + kCutting +
             "surface_editing: Data record cut function error. Index exceeds matrix "
             "dimensions.\n",
         1, range(10, 50, 10), ""},
        {"no limit", deployment({1, 2, 3, 4, 5}), [] { setGlobal("SURF_HIGH_TILT", Value()); },
         std::string(kInterpolating) + kSearching +
             "surface_editing: Data record search function error. Index exceeds matrix "
             "dimensions.\n",
         1, range(10, 50, 10), ""},
        {"no tilt sensor",
         [] {
             auto in = surfaceDeployment({1, 2, 3, 4, 5});
             // ABS_TILT is the last sensor of the first instrument, so this leaves the timer and
             // time tags intact and removes just the tilt.
             in[0].sensors.pop_back();
             return LevelCells(in);
         },
         nothing,
         std::string(kInterpolating) +
             "timer_interp_data: Surface/Profile editing can not be performed since Tilt sensor "
             "data does not exist.\n",
         0, range(10, 50, 10), ""},
        {"no time tags to interpolate",
         [] {
             auto in = surfaceDeployment({1, 2, 3, 4, 5});
             // Position 1 is DATETAG. TIMETAG2 remains, yet the interpolation needs the date as
             // well and stops before the search is announced.
             in[0].sensors.erase(in[0].sensors.begin() + 1);
             return LevelCells(in);
         },
         nothing,
         std::string(kInterpolating) + "surface_editing: Time based data interpolation error.\n", 1,
         range(10, 50, 10), ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.setUp();
        const LevelCells c = k.cells();
        CapturePrint cap;
        const SurfaceEditingResult r = edit(c);
        // Restores the limit that the "no limit" case clears; otherwise the cases after it in the
        // table would also run without one.
        setGlobal("SURF_HIGH_TILT", Value(5.0));
        EXPECT_EQ(cap.text(), k.console);
        EXPECT_EQ(r.error, k.error);
        EXPECT_EQ(nums(r.PosFrameC.cellAt(1)), k.frames);
        const std::vector<std::string> entries = ancillaryOf(r.ASensorC, r.ADatC, 1);
        // The second instrument starts with three entries, so a fourth means that TILT_EDITED was
        // added. Where no edit took place, the ancillary data must also equal the input as a
        // whole, which rules out a changed value behind an unchanged count.
        EXPECT_EQ(entries.size(), k.edited.empty() ? 3u : 4u);
        if (!k.edited.empty()) {
            EXPECT_EQ(entries.back(), "TILT_EDITED=" + k.edited);
        } else {
            EXPECT_TRUE(r.ADatC.equals(c.ADatC));
        }
    }
}

// Six marks meet channels of five readings. All marks are 0, so the error comes from the length
// alone and not from a record that was to be removed.
TEST_F(SurfaceEditing, CutPastTheEndOfAChannelIsAnError) {
    LevelCells c(surfaceDeployment({1, 2, 3, 4, 5}));
    EXPECT_THROW(surface_edit::cut_data(Value::row({0, 0, 0, 0, 0, 0}), c, 2, 1),
                 platform::runtime::RuntimeError);
}

// Both editors and their local functions, called by name with one argument too many.
TEST(EditorEntries, TooManyArgumentsNameTheDeclaration) {
    const struct {
        const char* module;
        const char* name;
        std::size_t nin;
        const char* file;
        int line;
    } cases[] = {
        {"", "profile_editing", 11, "profile_editing", 1},
        {"profile_editing", "cut_data", 9, "profile_editing/cut_data", 145},
        {"", "surface_editing", 9, "surface_editing", 20},
        {"surface_editing", "surface_rec_search", 2, "surface_editing/surface_rec_search", 120},
        {"surface_editing", "cut_data", 7, "surface_editing/cut_data", 151},
    };
    // The module picks between local functions of the same name: cut_data takes 9 inputs in
    // profile_editing and 7 in surface_editing. One input beyond the declared count must raise an
    // error whose text is compared in full, so a changed declaration line or input count has to be
    // changed in this table too.
    for (const auto& k : cases) {
        try {
            (void)platform::runtime::feval(k.name, 1, platform::runtime::Args(k.nin + 1, Value()),
                                           k.module);
            // Reached only when the call returns normally, which would otherwise let the case pass
            // without a check.
            ADD_FAILURE() << k.file;
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(), "Run-time Error: File: " + std::string(k.file) +
                                       " Line: " + std::to_string(k.line) +
                                       " Column: 1 The function \"" + k.file +
                                       "\" was called with more than the declared number of "
                                       "inputs (" +
                                       std::to_string(k.nin) + ").");
        }
    }
}

}  // namespace
}  // namespace kelvara
