/*
 * Checks how a free-fall cast is reduced to its usable records and how that cut reaches the other
 * profilers. Most tests build instruments, run them through the fixture's edit(), and compare the
 * data, frames, ancillary entries and console text with the input cells. The chosen records become
 * a frame range, which is noted as TILT_EDITED, so that entry tells which pressure, tilt and
 * velocity the search used. The later tests call the cut directly with given records. Settings are
 * passed through runtime globals, which the fixture sets before each test and empties afterwards.
 */
#include "kelvara/editing/profile_editing.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/graphics.h"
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

constexpr const char* kNotFreeFall =
    "master_level1b_level2: Profiler Tilt editing will be not carried out since Measurement Mode "
    "was not FreeFalling\n";

// A 40-record free-fall cast falling 0.5 dbar a record, frames 10, 20, ..., 400. The search windows
// are records 1..12 and 29..40: the tilt (8 at records 1-4 and 35-40, else 1) keeps 5..34, the
// velocity (0 at records 1-2 and 38-40, else 1) keeps 3..37.
std::vector<double> castTilt() {
    std::vector<double> t(40, 1);
    // Positions count from zero, so 0 to 3 are records 1 to 4 and 34 to 39 are records 35 to 40.
    // The 8 lies above the PRO_HIGH_TILT of 5 set by the fixture, and the 1 elsewhere lies below
    // it.
    for (std::size_t k : {0, 1, 2, 3, 34, 35, 36, 37, 38, 39}) t[k] = 8;
    return t;
}
std::vector<double> castVelocity() {
    std::vector<double> v(40, 1);
    // Zero is under the fixture's PRO_LOW_VEL of 0.1. With both sensors present the stricter end
    // wins on each side: 5 rather than 3 at the start, 34 rather than 37 at the end.
    for (std::size_t k : {0, 1, 37, 38, 39}) v[k] = 0;
    return v;
}
// Record n sits at frame 10n, so an expected range such as "50 340" reads directly as records 5 to
// 34. ED has two channels so that a cut reaching only the first would show.
TestInstrument freeFallProfiler() {
    return {{{"TIMER", {range(0, 39)}},
             {"PRES", {range(0, 19.5, 0.5)}},
             {"ED", {range(101, 140), range(201, 240)}},
             {"ABS_TILT", {castTilt()}},
             {"VELOCITY", {castVelocity()}}},
            range(10, 400, 10),
            "Profiler",
            {{"FrameType", "LightAncCombined"}, {"MeasMode", "FreeFall"}}};
}
// A second profiler head at other frames (5, 15, ..., 395) and a reference at every frame.
TestInstrument otherHead() {
    // Record n lies at frame 10n - 5, so no frame is shared with the free-fall profiler and only
    // the frame range can link the two.
    return {{{"LU", {range(1, 40)}}}, range(5, 395, 10), "Profiler", {{"MeasMode", "FreeFall"}}};
}
TestInstrument reference() {
    return {{{"ES", {range(1, 400)}}}, range(1, 400), "Reference", {}};
}

void removeSensor(TestInstrument& in, const std::string& name) {
    // A name that is not there is silently ignored, unlike in sensor(), which throws.
    std::erase_if(in.sensors, [&](const auto& s) { return s.first == name; });
}
// Returns the sensor's first channel by reference, so a test can resize or overwrite it in place.
// The reference is good only until the sensor list changes.
std::vector<double>& sensor(TestInstrument& in, const std::string& name) {
    for (auto& s : in.sensors)
        if (s.first == name) return s.second.front();
    throw std::logic_error("no sensor " + name);
}

struct ProfileEditing : ::testing::Test {
    void SetUp() override {
        setGlobal("PRO_AUTO_EDIT", Value("ON"));
        setGlobal("PRO_HIGH_TILT", Value(5.0));
        setGlobal("PRO_LOW_VEL", Value(0.1));
        setGlobal("GUI_ENABLE", Value(0.0));
    }
    void TearDown() override {
        // FD is not set by SetUp, but it holds a value after an edit, so it is emptied with the
        // others to keep it from the next test.
        for (const char* g : {"PRO_AUTO_EDIT", "PRO_HIGH_TILT", "PRO_LOW_VEL", "GUI_ENABLE", "FD"})
            setGlobal(g, Value());
    }
    // Passes on the one-based numbers of the instruments whose type is exactly "Profiler"; for
    // types Profiler, Profiler, Reference that is 1 and 2.
    static ProfileEditingResult edit(const LevelCells& c) {
        std::vector<double> profilers;
        for (std::size_t i = 0; i < c.Instrument_TypeC.numel(); ++i)
            if (c.Instrument_TypeC.cellAt(i).text() == "Profiler")
                profilers.push_back(static_cast<double>(i + 1));
        return profile_editing(Value::row(profilers), c.fulltagC, c.tagDatC, c);
    }
    // The kept frame range noted on instrument i, or "" when it got no entry.
    static std::string tiltEdited(const ProfileEditingResult& r, std::size_t i) {
        std::string out;
        // The prefix "TILT_EDITED=" is 12 characters long, so substr(12) leaves the range alone.
        // Several such entries are joined without a gap, so an edit noted twice fails the
        // comparison instead of passing unseen.
        for (const std::string& e : ancillaryOf(r.ASensorC, r.ADatC, i))
            if (e.rfind("TILT_EDITED=", 0) == 0) out += e.substr(12);
        return out;
    }
};

TEST_F(ProfileEditing, CutsEveryProfilerToTheFramesOfTheKeptRecords) {
    const LevelCells c({freeFallProfiler(), otherHead(), reference()});
    CapturePrint cap;
    const ProfileEditingResult r = edit(c);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(nums(r.PosFrameC.cellAt(0)), range(50, 340, 10));
    for (std::size_t j = 0; j < 5; ++j)
        EXPECT_EQ(nums(r.DatC.cellAt(0).cellAt(j).cellAt(0)).size(), 30u) << j;
    // Records 5 to 34 of a channel that starts at 201 are 205 to 234.
    EXPECT_EQ(nums(r.DatC.cellAt(0).cellAt(2).cellAt(1)), range(205, 234));
    EXPECT_EQ(ancillaryOf(r.ASensorC, r.ADatC, 0),
              (std::vector<std::string>{"FrameType=LightAncCombined", "MeasMode=FreeFall",
                                        "TILT_EDITED=50 340"}));
    // The head at other frames keeps its own frames inside the range.
    EXPECT_EQ(nums(r.PosFrameC.cellAt(1)), range(55, 335, 10));
    // Frame 55 is record 6 and frame 335 is record 34, so this head keeps 29 records where the
    // free-fall profiler keeps 30. Cutting it by record number would have given 5 to 34.
    EXPECT_EQ(nums(r.DatC.cellAt(1).cellAt(0).cellAt(0)), range(6, 34));
    EXPECT_EQ(tiltEdited(r, 1), "50 340");
    // The reference is not a profiler: untouched.
    EXPECT_TRUE(r.DatC.cellAt(2).equals(c.DatC.cellAt(2)));
    EXPECT_TRUE(r.PosFrameC.cellAt(2).equals(c.PosFrameC.cellAt(2)));
    EXPECT_EQ(tiltEdited(r, 2), "");
    EXPECT_TRUE(r.fulltagC.equals(c.fulltagC));
    EXPECT_TRUE(r.tagDatC.equals(c.tagDatC));
    EXPECT_TRUE(r.SensorC.equals(c.SensorC));
    EXPECT_TRUE(r.ExtC.equals(c.ExtC));
    EXPECT_TRUE(r.UnitsC.equals(c.UnitsC));
    EXPECT_EQ(platform::runtime::getGlobal("FD").scalarValue(), 0.1);
}

// Which vectors the search sees, told by the range the cut keeps (TILT_EDITED of instrument 1,
// empty when nothing was cut) and the console.
TEST_F(ProfileEditing, TheSearchSeesTheRightPressureTiltAndVelocity) {
    struct Case {
        const char* name;
        // A function rather than a list, so each case builds its own instruments and no change
        // leaks into the next.
        std::function<std::vector<TestInstrument>()> instruments;
        std::string kept;
        std::string console;
    };
    // Applies one change to a fresh free-fall profiler and adds the reference, which gives the
    // search nothing to use.
    const auto single = [](std::function<void(TestInstrument&)> change) {
        return [change] {
            TestInstrument p = freeFallProfiler();
            change(p);
            return std::vector<TestInstrument>{p, reference()};
        };
    };
    // A shallow first profiler (0.1 dbar a record, frames 11..401) that is not free-falling.
    const auto shallowFirst = [](bool timer) {
        // The frames differ by one between the two profilers (11, 21, ... against 10, 20, ...), so
        // the noted range reveals whose pressure and frames were used.
        return [timer] {
            TestInstrument first{{{"PRES", {range(0, 3.9, 0.1)}}},
                                 range(11, 401, 10),
                                 "Profiler",
                                 {{"MeasMode", "Surface"}}};
            TestInstrument second = freeFallProfiler();
            if (!timer) removeSensor(second, "TIMER");
            return std::vector<TestInstrument>{first, second};
        };
    };
    // With velocity all zeros, each record in the two search windows fails the lower limit.
    // Windows 1 to 12 and 29 to 40 leave records 13 to 28, hence "130 280". Velocity alone keeps
    // records 3 to 37, hence "30 370". Where the mode is not exactly free fall, or the pressure is
    // missing, the message appears and nothing is cut, but that is not an error.
    const Case cases[] = {
        {"tilt and velocity", single([](TestInstrument&) {}), "50 340", ""},
        {"mode in other case",
         single([](TestInstrument& p) { p.ancillary[1].second = "freefall"; }), "50 340", ""},
        {"no tilt: velocity decides",
         single([](TestInstrument& p) { removeSensor(p, "ABS_TILT"); }), "30 370", ""},
        {"no timer: velocity is zeros", single([](TestInstrument& p) {
             removeSensor(p, "TIMER");
             sensor(p, "ABS_TILT").assign(40, 0);
         }),
         "130 280", ""},
        {"timer without velocity: zeros", single([](TestInstrument& p) {
             removeSensor(p, "VELOCITY");
             sensor(p, "ABS_TILT").assign(40, 0);
         }),
         "130 280", ""},
        {"lengths differ: the shortest wins", single([](TestInstrument& p) {
             sensor(p, "VELOCITY").resize(38);
             for (double x : {20.0, 20.5, 21.0}) sensor(p, "PRES").push_back(x);
         }),
         "50 340", ""},
        {"neither tilt nor timer", single([](TestInstrument& p) {
             removeSensor(p, "TIMER");
             removeSensor(p, "ABS_TILT");
         }),
         "", ""},
        {"falling mode", single([](TestInstrument& p) { p.ancillary[1].second = "FreeFalling"; }),
         "", kNotFreeFall},
        {"surface mode", single([](TestInstrument& p) { p.ancillary[1].second = "Surface"; }), "",
         kNotFreeFall},
        {"no mode", single([](TestInstrument& p) { p.ancillary.pop_back(); }), "", kNotFreeFall},
        {"no pressure", single([](TestInstrument& p) { removeSensor(p, "PRES"); }), "",
         kNotFreeFall},
        // The second is free-falling; the pressure is the tilt carrier's with a timer, else
        // the first instrument's (a shallow cast, kept whole: frames 11 to 401).
        {"second free-falls, timer", shallowFirst(true), "50 340", ""},
        {"second free-falls, no timer", shallowFirst(false), "11 401", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const LevelCells c(k.instruments());
        CapturePrint cap;
        const ProfileEditingResult r = edit(c);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(cap.text(), k.console);
        // Instrument 1 is read even where the second one free-falls: the range found there is
        // noted on the other profilers as well.
        EXPECT_EQ(tiltEdited(r, 0), k.kept);
        // An empty expectation means more than a missing entry: data, frames and ancillary names
        // must equal the input.
        if (k.kept.empty()) {
            EXPECT_TRUE(r.DatC.equals(c.DatC));
            EXPECT_TRUE(r.PosFrameC.equals(c.PosFrameC));
            EXPECT_TRUE(r.ASensorC.equals(c.ASensorC));
        }
    }
}

TEST_F(ProfileEditing, NoRecordRangeIsAnErrorAndCutsNothing) {
    const std::string head = "auto_rec_search: FATAL ERROR\nCHECK PRESSURE VALUES\n";
    // Both pressures fill all 40 records with one value, so the search finds no descent. They
    // differ only in the reason printed, since NaN values cannot be called constant.
    for (const auto& [pres, said] :
         {std::pair{3.0, std::string("CONSTANT PRESSURE\n")},
          std::pair{std::numeric_limits<double>::quiet_NaN(),
                    std::string("NO FINITE PRESSURE: EVERY PRESSURE VALUE IS NaN\n")}}) {
        TestInstrument p = freeFallProfiler();
        sensor(p, "PRES").assign(40, pres);
        const LevelCells c({p});
        CapturePrint cap;
        const ProfileEditingResult r = edit(c);
        // Here the failure is returned in error, not thrown, and the cells come back as they went
        // in.
        EXPECT_EQ(r.error, 1);
        EXPECT_EQ(cap.text(), head + said);
        EXPECT_TRUE(r.DatC.equals(c.DatC));
        EXPECT_TRUE(r.PosFrameC.equals(c.PosFrameC));
        EXPECT_TRUE(r.ASensorC.equals(c.ASensorC));
        EXPECT_TRUE(r.ADatC.equals(c.ADatC));
    }
}

// Frames that run the wrong way make the range inverted: nothing is cut and nothing claims a cut.
TEST_F(ProfileEditing, AnInvertedFrameRangeWarnsAndClaimsNoCut) {
    TestInstrument p = freeFallProfiler();
    p.frames = range(10, 400, 10);
    // Record n now has frame 410 - 10n, so the kept records 5 to 34 give the range 360 to 70. The
    // second head has frames between those two numbers, and it must stay whole as well.
    std::reverse(p.frames.begin(), p.frames.end());
    const LevelCells c({p, otherHead()});
    CapturePrint cap;
    const ProfileEditingResult r = edit(c);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(cap.text(),
              "cut_data: WARNING, the frame range 360 70 is inverted or empty; no instrument is "
              "cut\n");
    EXPECT_TRUE(r.DatC.equals(c.DatC));
    EXPECT_TRUE(r.PosFrameC.equals(c.PosFrameC));
    EXPECT_TRUE(r.ASensorC.equals(c.ASensorC));
    EXPECT_TRUE(r.ADatC.equals(c.ADatC));
}

// Batch never waits for the editor window: without windows the automatic search cuts, and says
// so when it was not asked for.
TEST_F(ProfileEditing, WithoutWindowsTheAutomaticSearchCuts) {
    const std::string line =
        "profile_editing: PRO_AUTO_EDIT is not ON but windows are off (GUI_ENABLE not 1); the "
        "automatic record search cuts the cast\n";
    // The notice depends on the exact text "ON": lower-case "on" still cuts automatically but says
    // so. An unset GUI_ENABLE counts as windows off. In the last row windows are allowed, yet "ON"
    // keeps the search automatic, so no editor has to be answered.
    const struct {
        Value autoEdit, gui;
        bool says;
    } cases[] = {
        {Value("ON"), Value(0.0), false}, {Value("on"), Value(0.0), true},
        {Value("OFF"), Value(0.0), true}, {Value("OFF"), Value(), true},
        {Value("ON"), Value(1.0), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.autoEdit.text());
        setGlobal("PRO_AUTO_EDIT", k.autoEdit);
        setGlobal("GUI_ENABLE", k.gui);
        const LevelCells c({freeFallProfiler()});
        CapturePrint cap;
        const ProfileEditingResult r = edit(c);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(cap.text(), k.says ? line : "");
        // Each combination must reach the same cut, so the settings change only the console text.
        EXPECT_EQ(tiltEdited(r, 0), "50 340");
    }
}

// With windows on, anything but the exact "ON" opens the editor, titled with the cast's labels
// ("NONE" for those the header lacks); confirming its untouched limits keeps the surface record
// to the one before the deepest.
TEST_F(ProfileEditing, WithWindowsTheEditorChoosesTheRecords) {
    namespace pg = platform::graphics;
    pg::startGraphics();
    pg::scriptedUser().clear();
    // Lower case on purpose: only with windows off does this value fall back to the automatic
    // search.
    setGlobal("PRO_AUTO_EDIT", Value("on"));
    setGlobal("GUI_ENABLE", Value(1.0));
    std::string title;
    // The steps have to be queued before the edit, because the editor is answered while that call
    // is still running. The title is copied at that moment, ahead of Confirm, for checking
    // afterwards.
    pg::scriptedUser()
        .then([&] {
            const auto editors = pg::findall(pg::kRoot, {{"Name", Value("ProfileEditor")}});
            // A failed assertion leaves only this lambda, not the test; the title then stays empty
            // and the comparison further down fails too.
            ASSERT_EQ(editors.size(), 1u);
            const double axes = pg::get(editors.front(), "CurrentAxes").scalarValue();
            title = pg::get(pg::get(axes, "Title").scalarValue(), "String").text();
        })
        .press("Confirm");
    const LevelCells c({freeFallProfiler()});
    CapturePrint cap;
    const ProfileEditingResult r = edit(c);
    pg::scriptedUser().clear();
    pg::stopGraphics();
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(title, "C1 Station: NONE;Cast: NONE");
    EXPECT_EQ(cap.text(), "");
    // Pressure rises to the last record, so the deepest is record 40 and the range ends at record
    // 39, frame 390. The high tilt at both ends does not matter here, since the untouched limits
    // do not come from the automatic search.
    EXPECT_EQ(tiltEdited(r, 0), "10 390");
}

// The cut alone, on records 2..4 of instrument 1 (frames 20 to 40).
TEST_F(ProfileEditing, CutKeepsEachProfilersFramesInTheRange) {
    struct Case {
        const char* name;
        TestInstrument other;
        std::vector<double> frames;        // of the other instrument afterwards
        std::vector<double> firstChannel;  // its first channel afterwards
        std::vector<std::string> entries;  // its ancillary entries afterwards
        std::string console;
    };
    const std::vector<double> tenToSixty = range(10, 60, 10);
    // At another rate, frames 20 to 40 in steps of 5 are records 4 to 8, so the channel keeps 4 to
    // 8. Frames and channels are cut separately: a three-value channel keeps its records 2 and 3,
    // while a one-value channel has none in range and stays whole, with a message. The
    // instrument's frames are still cut in that case and the entry is still added. With no frame
    // in range, neither happens.
    const Case cases[] = {
        {"another rate",
         {{{"LU", {range(1, 11)}}}, range(5, 55, 5), "Profiler", {}},
         range(20, 40, 5),
         range(4, 8),
         {"TILT_EDITED=20 40"},
         ""},
        {"type in capitals",
         {{{"LU", {range(1, 6)}}}, tenToSixty, "PROFILER", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
         range(20, 40, 10),
         range(2, 4),
         {"A=1", "B=2", "C=3", "TILT_EDITED=20 40"},
         ""},
        {"an earlier edit stays",
         {{{"LU", {range(1, 6)}}}, tenToSixty, "Profiler", {{"TILT_EDITED", "1 9"}}},
         range(20, 40, 10),
         range(2, 4),
         {"TILT_EDITED=1 9", "TILT_EDITED=20 40"},
         ""},
        {"a short channel keeps what it has",
         {{{"LU", {range(1, 3)}}}, tenToSixty, "Profiler", {}},
         range(20, 40, 10),
         range(2, 3),
         {"TILT_EDITED=20 40"},
         ""},
        {"a channel with no kept record stays",
         {{{"LU", {range(1, 1)}}}, tenToSixty, "Profiler", {}},
         range(20, 40, 10),
         range(1, 1),
         {"TILT_EDITED=20 40"},
         "cut_data: can not cut data\n"},
        {"frames outside the range",
         {{{"LU", {range(1, 3)}}}, {41, 50, 70}, "Profiler", {}},
         {41, 50, 70},
         range(1, 3),
         {},
         "cut_data: WARNING, no frame of instrument 2 lies in the frame range 20 40; it is not "
         "cut\n"},
        {"not a profiler",
         {{{"ES", {range(1, 6)}}}, tenToSixty, "Reference", {}},
         tenToSixty,
         range(1, 6),
         {},
         ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const LevelCells c(
            {{{{"PRES", {range(1, 6)}}}, range(10, 60, 10), "Profiler", {}}, k.other});
        CapturePrint cap;
        // Records and the pressure instrument are counted from one: records 2 to 4 of instrument 1
        // lie at frames 20 to 40, and that range is applied to the other instrument.
        const InstrumentLists r = testing::listsOf(profile_edit::cut_data(2, 4, c, "Profiler", 1));
        EXPECT_EQ(nums(r.PosFrameC.cellAt(0)), range(20, 40, 10));
        EXPECT_EQ(nums(r.PosFrameC.cellAt(1)), k.frames);
        EXPECT_EQ(nums(r.DatC.cellAt(1).cellAt(0).cellAt(0)), k.firstChannel);
        EXPECT_EQ(ancillaryOf(r.ASensorC, r.ADatC, 1), k.entries);
        EXPECT_EQ(cap.text(), k.console);
    }
}

TEST_F(ProfileEditing, ARecordOutsideThePressureInstrumentIsAnIndexError) {
    const LevelCells c({freeFallProfiler()});
    // The cast has 40 records, so 0 lies before the first and 41 after the last, while 2.5 is no
    // record at all. Each must throw rather than be rounded or clamped into range.
    for (const double last : {0.0, 41.0, 2.5}) {
        EXPECT_THROW(profile_edit::cut_data(1, last, c, "Profiler", 1),
                     platform::runtime::RuntimeError)
            << last;
    }
}

}  // namespace
}  // namespace kelvara
