// The Level 2 step end to end on small Level 1b files: derived sensors, tags in order, names and
// folders, the stages it cannot run yet, and a writer that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "kelvara/level2/later_steps.h"
#include "kelvara/level2/master_level1b_level2.h"
#include "kelvara/level2/write2level2hdf.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/hdf_gateway.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/support/console_text.h"
#include "tests/support/instrument_set_of.h"
#include "tests/support/value_lists.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using platform::runtime::CapturePrint;
using platform::runtime::setGlobal;
using platform::runtime::Value;
using testing::nums;
using testing::texts;

// Level cells of a small Level 1b file, one instrument at a time, in the reader's layout.
struct StepCells : testing::SetLists {
    // These two tags head each file write() makes. The first value is a placeholder that differs
    // from the KELVARA_VERSION global of "9.9", so a test can tell that the step replaced it in
    // place.
    Value fulltagC = Value::cellstrRow({"KELVARA", "PRESSURE-TARE"});
    Value tagDatC = Value::cellstrRow({"old version", "0"});

    // Adds an instrument at the end and returns its index, which sensor() then needs. The frame
    // type becomes the first attribute; a test that wants more attributes overwrites ASensorC and
    // ADatC at this index together, since the two lists are parallel.
    std::size_t instrument(const std::string& type, const std::string& frameType) {
        const std::size_t i = Instrument_TypeC.numel();
        Instrument_TypeC.setCell(i, Value(type));
        // Each per-instrument list starts as an empty cell, because sensor() reads the entry back
        // and appends to it.
        for (Value* c : {&SensorC, &ExtC, &UnitsC, &DatC}) c->setCell(i, Value::cell(1, 0));
        ASensorC.setCell(i, Value::cellstrRow({"FrameType"}));
        ADatC.setCell(i, Value::cellstrRow({frameType}));
        return i;
    }
    // The text in ext names the channels, separated by commas and in the same order as channels,
    // so "443.0,412.0" needs two vectors with the 443 data first. A single channel without a
    // wavelength is written as "NONE".
    void sensor(std::size_t i, const std::string& name, const std::string& ext,
                const std::vector<std::vector<double>>& channels) {
        Value units, dat;
        for (std::size_t k = 0; k < channels.size(); ++k) {
            units.setCell(k, Value("u"));
            dat.setCell(k, Value::row(channels[k]));
        }
        // Takes the instrument's inner cell out, appends to the copy and stores it again. The four
        // pushes below must go together, since sensor k is found at position k in the names,
        // extensions, units and data.
        auto push = [&](Value& cell, Value v) {
            Value inst = cell.cellAt(i);
            inst.appendCell(std::move(v));
            cell.setCell(i, std::move(inst));
        };
        push(SensorC, Value(name));
        push(ExtC, Value(ext));
        push(UnitsC, units);
        push(DatC, dat);
        // The frame numbers are held twice, as a sensor and in PosFrameC, so both are filled from
        // the same vector.
        if (name == "POSFRAME") PosFrameC.setCell(i, Value::row(channels[0]));
    }
    // The Level 2 writer lays out tables as a Level 1b file holds them; the file then says it
    // is one.
    void write(const fs::path& folder, const std::string& name) const {
        // Keeps the writer's messages out of what a test captures from the step itself.
        CapturePrint quiet;
        // An ASSERT here leaves write() but not the calling test, which would then go on without a
        // usable input file and fail at its own checks.
        ASSERT_EQ(write2level2hdf(folder.string(), name, fulltagC, tagDatC, *this), 0);
        // The file is opened a second time because the writer has already finished with it; the
        // attribute is changed and the file closed before the step reads it.
        const hdf4::Result<hdf4::SdId> sd =
            hdf4::sdStart((folder / name).string(), hdf4::Access::Write);
        ASSERT_TRUE(sd);
        ASSERT_TRUE(hdf4::sdSetAttr(*sd, "PROCESSING_LEVEL", Value("1b")));
        ASSERT_TRUE(hdf4::sdEnd(*sd));
    }
};

// One value per record, so a vector cut by the step still shows which records were kept.
const std::vector<double> kFrames = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// A profiler with tilt, timer and pressure, and a reference with a sensor of its own.
StepCells profilerAndReference() {
    // ED is given with 443 before 412 so that the wavelength sort has something to turn round, and
    // its 412 channel has a single spike of 90 among ones for the deglitching test. The order of
    // the sensor() calls fixes the indexes the tests use: TIMER is 1 and ED is 4.
    StepCells c;
    const std::size_t p = c.instrument("Profiler", "LightAncCombined");
    c.sensor(p, "POSFRAME", "NONE", {kFrames});
    // The third value repeats the second, which would give a time step of zero in a speed computed
    // from pressure over time.
    c.sensor(p, "TIMER", "NONE", {{0, 1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11}});
    c.sensor(p, "PRES", "NONE", {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    c.sensor(p, "TILT", "X,Y", {std::vector<double>(12, 3), std::vector<double>(12, 4)});
    c.sensor(p, "ED", "443.0,412.0",
             {std::vector<double>(12, 2), {1, 1, 1, 1, 1, 90, 1, 1, 1, 1, 1, 1}});
    const std::size_t r = c.instrument("Reference", "LightAncCombined");
    c.sensor(r, "POSFRAME", "NONE", {kFrames});
    // The reference has neither TIMER, PRES nor TILT, so the step can derive no tilt or velocity
    // for it and its sensor list should come out as it went in.
    c.sensor(r, "ES", "412.0", {std::vector<double>(12, 5)});
    return c;
}

// Gives each test a folder of its own and a complete set of globals in which the optional stages
// are off. A test then turns on just what it looks at, usually after writing its input.
struct Level2Step : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // The process number and the test name keep runs that happen side by side from sharing
        // files.
        dir = fs::temp_directory_path() /
              ("kelvara_level2_step_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers under the same name would otherwise satisfy checks that a file exists, or
        // break those that count the folder's entries.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The step compares these switches with the exact text "ON", as the lower-case cases
        // further down show.
        for (const char* off : {"DEGLITCH_PRODAT", "DEGLITCH_REFDAT", "STRAYLIGHT", "THERMALRESP",
                                "SURFACE_EDIT", "PROFILE_EDIT", "MULTICAST"})
            setGlobal(off, Value("OFF"));
        setGlobal("PRO_NOISE_THRESH", Value(5.0));
        setGlobal("REF_NOISE_THRESH", Value(5.0));
        setGlobal("UPPER_PRES_LEVEL", Value());
        setGlobal("LOWER_PRES_LEVEL", Value());
        // Both wavelengths used by the test data, 412 and 443, lie inside these limits.
        setGlobal("OUT_MIN_WLEN", Value(300.0));
        setGlobal("OUT_MAX_WLEN", Value(900.0));
        // With windows enabled the pressure tare may open a dialog, which a test run cannot
        // answer; one test sets this to 1 to reach that path on purpose.
        setGlobal("GUI_ENABLE", Value(0.0));
        setGlobal("PRESS_TARE", Value("In Water"));
        // Zero keeps the output beside the input. Tests of the level folders set it to 1.
        setGlobal("DYNAMIC_FILES", Value(0.0));
        setGlobal("KELVARA_VERSION", Value("9.9"));
    }
    // Globals and the fault plan outlive a test, so both are reset here. A failed ASSERT leaves
    // the test body early but TearDown still runs, which is why the plan is cleared here as well
    // as in the test that sets it.
    void TearDown() override {
        hdf4::clearFaultPlan();
        for (const std::string& g : platform::runtime::globalNames()) setGlobal(g, Value());
        fs::remove_all(dir);
    }
    // The header tags of a file as the step reads it.
    std::size_t tagCount(const std::string& name) const {
        // The count is taken from the file through the reader, and the tests use it as the index
        // of the first tag the step adds. The reader is given the folder with a closing slash,
        // while the step is called without one.
        return get_level1b_data(dir.string() + "/", name).fulltagC.numel();
    }
    static std::vector<std::string> sensorsOf(const GetLevel1bDataResult& r, std::size_t i) {
        return texts(r.SensorC.cellAt(i));
    }
};

TEST_F(Level2Step, DerivedSensorsTagsAndWavelengthOrder) {
    // The tag count must be read from the input before the step runs, as later offsets into the
    // output's tags build on it.
    profilerAndReference().write(dir, "CAST01_L1b.hdf");
    const std::size_t inputTags = tagCount("CAST01_L1b.hdf");
    CapturePrint cap;
    const LevelStepResult r = master_level1b_level2("CAST01_L1b.hdf", dir.string());
    ASSERT_EQ(r.error, 0) << cap.text();
    EXPECT_EQ(r.fileName.text(), "CAST01_L2.hdf");
    EXPECT_EQ(r.directory.text(), dir.string());
    // The completion line is 51 characters with its newline, so a last occurrence at size minus 51
    // means that nothing was printed after it.
    EXPECT_EQ(cap.text().rfind("master_level1b_level2: Level 2 processing complete\n"),
              cap.text().size() - 51);

    const GetLevel1bDataResult l2 = get_level1b_data(dir.string() + "/", "CAST01_L2.hdf");
    ASSERT_EQ(l2.error, 0);
    const std::vector<std::string> profiler = sensorsOf(l2, 0);
    // Guards the two steps back from end() in the next check.
    ASSERT_GE(profiler.size(), 2u);
    // The derived sensors are appended after the input's own, tilt first, so the indexes of the
    // existing sensors do not shift.
    EXPECT_EQ(std::vector<std::string>(profiler.end() - 2, profiler.end()),
              (std::vector<std::string>{"ABS_TILT", "VELOCITY"}));
    EXPECT_EQ(sensorsOf(l2, 1), (std::vector<std::string>{"POSFRAME", "ES"}));
    const std::size_t tilt = profiler.size() - 2;
    EXPECT_EQ(l2.ExtC.cellAt(0).cellAt(tilt).text(), "NONE");
    EXPECT_EQ(texts(l2.UnitsC.cellAt(0).cellAt(tilt)), std::vector<std::string>{"'degrees'"});
    EXPECT_EQ(texts(l2.UnitsC.cellAt(0).cellAt(tilt + 1)), std::vector<std::string>{"'m/sec'"});
    // The two channels X and Y are combined into one.
    EXPECT_EQ(l2.DatC.cellAt(0).cellAt(tilt).numel(), 1u);
    // The repeated timer value was made strictly increasing before the velocity used it.
    const std::vector<double> timer = nums(l2.DatC.cellAt(0).cellAt(1).cellAt(0));
    for (std::size_t k = 1; k < timer.size(); ++k) EXPECT_GT(timer[k], timer[k - 1]);
    // Optical channels in ascending wavelength order.
    EXPECT_EQ(l2.ExtC.cellAt(0).cellAt(4).text().substr(0, 3), "412");

    // The Level 1b tags, then the step's own, then the tare stage's.
    const std::vector<std::string> tags = texts(l2.fulltagC);
    // Values run parallel to the tags: entry k of one belongs to entry k of the other.
    const std::vector<std::string> values = texts(l2.tagDatC);
    const std::size_t n = inputTags;
    // A lower bound is enough, since the tare stage adds tags of its own after these four.
    ASSERT_GE(tags.size(), n + 4);
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.begin() + 2),
              (std::vector<std::string>{"KELVARA", "PRESSURE-TARE"}));
    // The version tag keeps its place at the front and takes the running version in place of "old
    // version".
    EXPECT_EQ(values[0], "9.9");
    EXPECT_EQ(std::vector<std::string>(tags.begin() + n, tags.begin() + n + 4),
              (std::vector<std::string>{"DEGLITCH_PRODAT", "DEGLITCH_REFDAT", "STRAY_LIGHT_CORRECT",
                                        "THERMAL_RESPONSIVITY_CORRECT"}));
    // The stored texts follow the globals set in SetUp. With deglitching off no threshold tags
    // come between, so the four switches stand next to each other.
    EXPECT_EQ(std::vector<std::string>(values.begin() + n, values.begin() + n + 4),
              (std::vector<std::string>{"OFF", "OFF", "OFF", "OFF"}));
}

// Heads whose timers start again every fourth frame (one second), as above-water heads and some
// profilers do at each acquisition sequence. The profiler's frames carry the logger's stamps,
// which give its time axis and so its fall speed; the reference's carry none and continue one
// frame interval on; a clean timer is left alone. Each restarting head is named once.
TEST_F(Level2Step, RestartingTimersAreBridgedAndNamed) {
    // Twelve frames at 0.25 s give elapsed times from 0 to 2.75. The timer runs 0.1, 0.35, 0.6,
    // 0.85 and drops back to 0.1 at the fifth and ninth frames, which makes the two restarts named
    // in the expected lines.
    StepCells c;
    std::vector<double> timer, pres, timetag2, elapsed;
    for (std::size_t k = 0; k < kFrames.size(); ++k) {
        const double t = 0.25 * static_cast<double>(k);
        elapsed.push_back(t);
        timer.push_back(0.1 + std::fmod(t, 1.0));
        // Pressure follows the true elapsed time, 0.6 a second, so the velocity comes out as a
        // constant 0.6 only if the restarts have been bridged.
        pres.push_back(1 + 0.6 * t);
        // The stamps grow by 250 a frame and end at 140535750. The seconds stay below 60, so plain
        // addition gives valid clock readings.
        timetag2.push_back(140533000 + 1000 * t);  // 14:05:33.000 on
    }
    const std::size_t p = c.instrument("Profiler", "LightAncCombined");
    // FrameTag supplies the name in brackets in the printed line. The reference has no such
    // attribute, so its line gives the number alone.
    c.ASensorC.setCell(p, Value::cellstrRow({"FrameType", "FrameTag"}));
    c.ADatC.setCell(p, Value::cellstrRow({"LightAncCombined", "SATHPR0001"}));
    c.sensor(p, "POSFRAME", "NONE", {kFrames});
    c.sensor(p, "TIMER", "NONE", {timer});
    c.sensor(p, "PRES", "NONE", {pres});
    c.sensor(p, "DATETAG", "NONE", {std::vector<double>(kFrames.size(), 2008067)});
    c.sensor(p, "TIMETAG2", "NONE", {timetag2});
    const std::size_t r = c.instrument("Reference", "LightAncCombined");
    c.sensor(r, "POSFRAME", "NONE", {kFrames});
    c.sensor(r, "TIMER", "NONE", {timer});
    c.sensor(r, "ES", "412.0", {std::vector<double>(kFrames.size(), 5)});
    // The control case: its timer already holds the elapsed times, so it must pass through
    // unchanged and go unmentioned in the output.
    const std::size_t d = c.instrument("DKS", "LightAncCombined");
    c.sensor(d, "POSFRAME", "NONE", {kFrames});
    c.sensor(d, "TIMER", "NONE", {elapsed});
    c.write(dir, "CAST01_L1b.hdf");

    CapturePrint cap;
    ASSERT_EQ(master_level1b_level2("CAST01_L1b.hdf", dir.string()).error, 0) << cap.text();
    const std::string out = cap.text();
    // Two restarts are expected in one line, not one line for each restart. The wording also tells
    // which of the two ways the time axis was obtained.
    EXPECT_NE(out.find("master_level1b_level2: instrument 1 (SATHPR0001): TIMER restarts 2 times; "
                       "its time axis is taken from the logger stamps\n"),
              std::string::npos)
        << out;
    // The interval is printed because it is what the bridging adds: the frame after 0.85 becomes
    // 0.85 + 0.25 = 1.1, not the 0.1 that was recorded.
    EXPECT_NE(out.find("master_level1b_level2: instrument 2: TIMER restarts 2 times; without "
                       "logger stamps for every frame, each restart continues one frame interval "
                       "(0.25 s) after the value before it\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("instrument 3"), std::string::npos) << out;

    const GetLevel1bDataResult l2 = get_level1b_data(dir.string() + "/", "CAST01_L2.hdf");
    ASSERT_EQ(l2.error, 0);
    // All three instruments should end with the same even axis. They differ only in the first
    // value, which is kept: 0.1 for the two that restart and 0 for the clean one.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<std::string> sensors = sensorsOf(l2, i);
        // A sensor that is not found gives an index equal to the list's size, which the ASSERT_LT
        // below turns into a failure before it is used.
        const std::size_t at = static_cast<std::size_t>(
            std::find(sensors.begin(), sensors.end(), "TIMER") - sensors.begin());
        ASSERT_LT(at, sensors.size());
        const std::vector<double> stored = nums(l2.DatC.cellAt(i).cellAt(at).cellAt(0));
        ASSERT_EQ(stored.size(), elapsed.size());
        const double first = i == 2 ? 0 : 0.1;
        for (std::size_t k = 0; k < stored.size(); ++k)
            EXPECT_NEAR(stored[k], first + elapsed[k], 1e-9) << "instrument " << i + 1 << " " << k;
    }
    const std::vector<std::string> profiler = sensorsOf(l2, 0);
    ASSERT_EQ(profiler.back(), "VELOCITY");
    // Past the first four, whose velocity window is still filling.
    const std::vector<double> velocity =
        nums(l2.DatC.cellAt(0).cellAt(profiler.size() - 1).cellAt(0));
    // The derived sensor must have one value per frame, or the loop below would compare the wrong
    // records.
    ASSERT_EQ(velocity.size(), elapsed.size());
    for (std::size_t k = 4; k < velocity.size(); ++k) EXPECT_NEAR(velocity[k], 0.6, 1e-9) << k;
}

TEST_F(Level2Step, DeglitchingRemovesFramesFromEverySensorAndAddsItsTags) {
    profilerAndReference().write(dir, "CAST01_L1b.hdf");
    // The deglitching switches are set after the input has been written and counted, so they bear
    // on the step alone.
    const std::size_t inputTags = tagCount("CAST01_L1b.hdf");
    setGlobal("DEGLITCH_PRODAT", Value("ON"));
    setGlobal("DEGLITCH_REFDAT", Value("on"));  // only the exact "ON" counts
    // The limits enclose the cast's pressures of 1 to 12, and the header should show them as the
    // plain texts "0" and "100".
    setGlobal("UPPER_PRES_LEVEL", Value(0.0));
    setGlobal("LOWER_PRES_LEVEL", Value(100.0));
    CapturePrint cap;
    ASSERT_EQ(master_level1b_level2("CAST01_L1b.hdf", dir.string()).error, 0) << cap.text();
    const GetLevel1bDataResult l2 = get_level1b_data(dir.string() + "/", "CAST01_L2.hdf");
    ASSERT_EQ(l2.error, 0);
    const Value& profiler = l2.DatC.cellAt(0);
    // The first sensor, POSFRAME, sets the frame count that the others are held against.
    const std::size_t frames = profiler.cellAt(0).cellAt(0).numel();
    EXPECT_LT(frames, kFrames.size());
    // A removed frame must go from every channel of every sensor, the derived ones included. If
    // one sensor kept it, values at the same index would no longer belong to the same record.
    for (std::size_t s = 0; s < profiler.numel(); ++s)
        for (std::size_t k = 0; k < profiler.cellAt(s).numel(); ++k)
            EXPECT_EQ(profiler.cellAt(s).cellAt(k).numel(), frames) << "sensor " << s;
    // The reference keeps every frame.
    EXPECT_EQ(l2.DatC.cellAt(1).cellAt(0).cellAt(0).numel(), kFrames.size());
    const std::vector<std::string> tags = texts(l2.fulltagC);
    const std::vector<std::string> values = texts(l2.tagDatC);
    const std::size_t n = inputTags;
    // With profiler deglitching on, its threshold and two pressure limits are written straight
    // after its switch, so DEGLITCH_REFDAT moves from n + 1 to n + 4.
    ASSERT_GE(tags.size(), n + 5);
    EXPECT_EQ(std::vector<std::string>(tags.begin() + n, tags.begin() + n + 5),
              (std::vector<std::string>{"DEGLITCH_PRODAT", "PRO_NOISE_THRESH", "UPPER_PRES_LEVEL",
                                        "LOWER_PRES_LEVEL", "DEGLITCH_REFDAT"}));
    EXPECT_EQ(std::vector<std::string>(values.begin() + n + 1, values.begin() + n + 4),
              (std::vector<std::string>{"5", "0", "100"}));
    // The global holds "on", which the step does not accept as on, and the header states what was
    // done and not what the global says.
    EXPECT_EQ(values[n + 4], "OFF");
}

TEST_F(Level2Step, NamesAndFolders) {
    // Folders are relative to the test folder. The last field tells whether the input was moved,
    // which can happen only when dynamic is set.
    struct Case {
        std::string input, inFolder, output, outFolder;
        bool dynamic;
        std::string level1bFolder;  // where the Level 1b file is afterwards
    };
    // The output name keeps everything up to the last underscore and puts L2 after it: A_B_L1b.hdf
    // gives A_B_L2.hdf, and CAST01.hdf, with no underscore, gives just L2.hdf. In the last case
    // the input already lies in a level folder, matched without regard to case, so it stays there
    // and the Level 2 folder is made beside it, not inside it.
    const Case cases[] = {
        {"CAST01_L1b.hdf", "", "CAST01_L2.hdf", "", false, ""},
        {"A_B_L1b.hdf", "", "A_B_L2.hdf", "", false, ""},
        {"CAST01.hdf", "", "L2.hdf", "", false, ""},
        {"CAST01_L1b.hdf", "", "CAST01_L2.hdf", "Level 2 Files", true, "Level 1b Files"},
        {"CAST01_L1b.hdf", "LEVEL 1B FILES", "CAST01_L2.hdf", "Level 2 Files", true,
         "LEVEL 1B FILES"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty folder, as the cases share names and a file from the case
        // before would pass the existence checks.
        fs::remove_all(dir);
        fs::create_directories(dir / c.inFolder);
        profilerAndReference().write(dir / c.inFolder, c.input);
        setGlobal("DYNAMIC_FILES", Value(c.dynamic ? 1.0 : 0.0));
        // Joining an empty name would leave a closing separator on the path, and such a path does
        // not compare equal to the plain folder.
        const fs::path in = c.inFolder.empty() ? dir : dir / c.inFolder;
        CapturePrint cap;
        const LevelStepResult r = master_level1b_level2(c.input, in.string());
        ASSERT_EQ(r.error, 0) << c.input << cap.text();
        const fs::path out = c.outFolder.empty() ? dir : dir / c.outFolder;
        EXPECT_EQ(r.fileName.text(), c.output);
        EXPECT_EQ(fs::path(r.directory.text()), out);
        EXPECT_TRUE(fs::is_regular_file(out / c.output)) << c.input;
        const fs::path l1b = c.level1bFolder.empty() ? dir : dir / c.level1bFolder;
        // Checks the move itself: the input must be found under its old name in the folder the
        // case expects.
        EXPECT_TRUE(fs::is_regular_file(l1b / c.input)) << c.input << " in " << l1b;
    }
}

TEST_F(Level2Step, CorrectionFlagsClaimOnlyWhatWasApplied) {
    // Switched on, but no instrument is hyperspectral: nothing is corrected, so the header says
    // OFF and no instrument carries a record of a correction.
    profilerAndReference().write(dir, "CAST01_L1b.hdf");
    const std::size_t inputTags = tagCount("CAST01_L1b.hdf");
    // Switching both corrections on is what makes the OFF values below meaningful; with the
    // switches off they would prove nothing.
    setGlobal("STRAYLIGHT", Value("ON"));
    setGlobal("THERMALRESP", Value("ON"));
    CapturePrint cap;
    ASSERT_EQ(master_level1b_level2("CAST01_L1b.hdf", dir.string()).error, 0) << cap.text();
    // The reason for doing nothing is printed, so the user is not left to discover it from the
    // header.
    EXPECT_NE(cap.text().find("No profiler/reference instruments are hyperspectral - stray light "
                              "correct is not required.\r\n"),
              std::string::npos);
    const GetLevel1bDataResult l2 = get_level1b_data(dir.string() + "/", "CAST01_L2.hdf");
    ASSERT_EQ(l2.error, 0);
    const std::vector<std::string> tags = texts(l2.fulltagC);
    const std::vector<std::string> values = texts(l2.tagDatC);
    ASSERT_GE(tags.size(), inputTags + 4);
    // The two correction tags follow the two deglitching switches, hence the offsets 2 and 3 from
    // the first added tag.
    EXPECT_EQ(tags[inputTags + 2], "STRAY_LIGHT_CORRECT");
    EXPECT_EQ(values[inputTags + 2], "OFF");
    EXPECT_EQ(tags[inputTags + 3], "THERMAL_RESPONSIVITY_CORRECT");
    EXPECT_EQ(values[inputTags + 3], "OFF");
    // An applied correction leaves an attribute whose name contains CORRECT, as in
    // SHUTTER_DARK_CORRECTED, so the search covers the attribute names of every instrument.
    for (std::size_t i = 0; i < l2.ASensorC.numel(); ++i)
        for (const std::string& name : texts(l2.ASensorC.cellAt(i)))
            EXPECT_EQ(name.find("CORRECT"), std::string::npos) << name;
}

// A free-fall cast of 40 records falling 0.5 dbar a record beside a reference: the tilt (8 degrees
// at records 1-4 and 35-40, else 1) leaves records 5 to 34 to the automatic search.
StepCells freeFallCast(double pressureStep = 0.5) {
    // POSFRAME, ED and ES all hold the record number. A pressureStep of 0 gives a cast that never
    // moves, which leaves the automatic search no range to find.
    StepCells c;
    const std::size_t p = c.instrument("Profiler", "LightAncCombined");
    c.ASensorC.setCell(p, Value::cellstrRow({"FrameType", "MeasMode"}));
    c.ADatC.setCell(p, Value::cellstrRow({"LightAncCombined", "FreeFall"}));
    std::vector<double> frames, timer, pres, tilt(40, 1);
    for (std::size_t k = 0; k < 40; ++k) {
        frames.push_back(static_cast<double>(k + 1));
        timer.push_back(static_cast<double>(k));
        pres.push_back(pressureStep * static_cast<double>(k));
        // The index is one less than the record number: k below 4 is records 1 to 4, and k from 34
        // is records 35 to 40. The Y tilt is zero, so X alone decides.
        if (k < 4 || k >= 34) tilt[k] = 8;
    }
    c.sensor(p, "POSFRAME", "NONE", {frames});
    c.sensor(p, "TIMER", "NONE", {timer});
    c.sensor(p, "PRES", "NONE", {pres});
    c.sensor(p, "TILT", "X,Y", {tilt, std::vector<double>(40, 0)});
    c.sensor(p, "ED", "412.0", {frames});
    const std::size_t r = c.instrument("Reference", "LightAncCombined");
    c.sensor(r, "POSFRAME", "NONE", {frames});
    c.sensor(r, "ES", "412.0", {frames});
    return c;
}

// A surface deployment: one reference on an even timer, tilted 9 degrees at records 3 and 8.
StepCells surfaceDeployment() {
    // No profiler is present, which is what lets surface editing act; the table of cases below
    // shows that it leaves a cast with a profiler alone.
    StepCells c;
    const std::size_t r = c.instrument("Reference", "LightAncCombined");
    std::vector<double> frames, timer, tilt(10, 1);
    for (std::size_t k = 0; k < 10; ++k) {
        frames.push_back(static_cast<double>(k + 1));
        timer.push_back(static_cast<double>(k));
    }
    // Indexes 2 and 7 are records 3 and 8.
    tilt[2] = tilt[7] = 9;
    c.sensor(r, "POSFRAME", "NONE", {frames});
    c.sensor(r, "TIMER", "NONE", {timer});
    c.sensor(r, "DATETAG", "NONE", {std::vector<double>(10, 2026350)});
    c.sensor(r, "TIMETAG2", "NONE", {std::vector<double>(10, 120000000)});
    c.sensor(r, "TILT", "X,Y", {tilt, std::vector<double>(10, 0)});
    c.sensor(r, "ES", "412.0", {frames});
    return c;
}

// The editors run under their switches only and leave their range on what they cut.
TEST_F(Level2Step, TheEditorsCutUnderTheirSwitches) {
    struct Case {
        const char* name;
        // A plain function pointer. freeFallCast takes a parameter, and a default argument is not
        // part of a function's type, so it has to be wrapped in a lambda; surfaceDeployment can be
        // named directly.
        StepCells (*cells)();
        // Each entry has to be a stage switch, because the loop sets every one of them back to
        // "OFF" after the run.
        std::vector<std::pair<const char*, Value>> globals;
        std::vector<double> frames;       // of instrument 1 in the Level 2 file
        std::vector<std::string> edited;  // TILT_EDITED of each instrument, "" for none
    };
    // The surface result lacks records 3 and 8 in the middle, whereas the profile cut keeps one
    // unbroken range.
    std::vector<double> cut, surface{1, 2, 4, 5, 6, 7, 9, 10};
    for (double f = 5; f <= 34; ++f) cut.push_back(f);
    std::vector<double> whole;
    for (double f = 1; f <= 40; ++f) whole.push_back(f);
    // TILT_EDITED holds the first and last record of the range. For the profile that is "5 34".
    // For the surface it is "1 10", although records 3 and 8 inside the range are gone, so the
    // text alone does not tell how many records remain.
    const Case cases[] = {
        {"profile",
         [] { return freeFallCast(); },
         {{"PROFILE_EDIT", Value("ON")}},
         cut,
         {"5 34", ""}},
        {"profile, lower case",
         [] { return freeFallCast(); },
         {{"PROFILE_EDIT", Value("on")}},
         whole,
         {"", ""}},
        {"surface beside a profiler",
         [] { return freeFallCast(); },
         {{"SURFACE_EDIT", Value("ON")}},
         whole,
         {"", ""}},
        {"surface", surfaceDeployment, {{"SURFACE_EDIT", Value("ON")}}, surface, {"1 10"}},
        {"surface, lower case",
         surfaceDeployment,
         {{"SURFACE_EDIT", Value("on")}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {""}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.cells().write(dir, "CAST01_L1b.hdf");
        // The thresholds part the test data clearly: tilts of 8 and 9 lie above 5 and tilts of 1
        // below it, and the fall of 0.5 a second is well above 0.1. They are set in every case, so
        // a run without editing is due to the switch alone.
        setGlobal("PRO_AUTO_EDIT", Value("ON"));
        setGlobal("PRO_HIGH_TILT", Value(5.0));
        setGlobal("PRO_LOW_VEL", Value(0.1));
        setGlobal("SURF_HIGH_TILT", Value(5.0));
        for (const auto& [name, value] : k.globals) setGlobal(name, value);
        CapturePrint cap;
        const LevelStepResult r = master_level1b_level2("CAST01_L1b.hdf", dir.string());
        // Switched off before the first ASSERT, so that the next case starts with its own switch
        // only.
        for (const auto& g : k.globals) setGlobal(g.first, Value("OFF"));
        ASSERT_EQ(r.error, 0) << cap.text();
        const GetLevel1bDataResult l2 = get_level1b_data(dir.string() + "/", "CAST01_L2.hdf");
        ASSERT_EQ(l2.error, 0);
        EXPECT_EQ(nums(l2.PosFrameC.cellAt(0)), k.frames);
        // The attribute's position in ASensorC is used to look up its value in ADatC. An
        // instrument without the attribute yields an empty text, which is how the table marks one
        // that was not edited.
        for (std::size_t i = 0; i < k.edited.size(); ++i) {
            const std::vector<std::string> names = texts(l2.ASensorC.cellAt(i));
            const auto at = std::find(names.begin(), names.end(), "TILT_EDITED");
            const std::string got = at == names.end()
                                        ? std::string()
                                        : l2.ADatC.cellAt(i)
                                              .cellAt(static_cast<std::size_t>(at - names.begin()))
                                              .text();
            EXPECT_EQ(got, k.edited[i]) << "instrument " << i + 1;
        }
        // Otherwise a later case that wrote nothing would read this case's output.
        fs::remove(dir / "CAST01_L2.hdf");
    }
}

// An editor's error flag, or an error escaping it, ends the step without a file.
TEST_F(Level2Step, AFailedEditEndsTheStep) {
    // The three cases fail in different places: an editor that prints its own message and returns
    // its flag, an error that escapes an editor and is trapped by the step, and an error the
    // surface editor traps itself. The result has to be the same for all of them.
    struct Case {
        const char* name;
        StepCells cells;
        const char* flag;
        const char* unset;  // a global the editor needs, left empty
        std::string line;
    };
    // Constant pressure defeats the record search in the first case. The other two take away the
    // tilt limit, which breaks the editor while it is working.
    const Case cases[] = {
        {"no record range", freeFallCast(0), "PROFILE_EDIT", "",
         "auto_rec_search: FATAL ERROR\nCHECK PRESSURE VALUES\nCONSTANT PRESSURE\n"},
        {"profile editing raises", freeFallCast(), "PROFILE_EDIT", "PRO_HIGH_TILT",
         "master_level1b_level2: Profiler tilt editing error.\n"},
        {"surface record search fails", surfaceDeployment(), "SURFACE_EDIT", "SURF_HIGH_TILT",
         "surface_editing: Data record search function error. In CAST01_L1b.hdf: Index exceeds "
         "matrix dimensions.\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.cells.write(dir, "CAST01_L1b.hdf");
        setGlobal("PRO_AUTO_EDIT", Value("ON"));
        setGlobal("PRO_HIGH_TILT", Value(5.0));
        setGlobal("PRO_LOW_VEL", Value(0.1));
        setGlobal("SURF_HIGH_TILT", Value(5.0));
        setGlobal(k.flag, Value("ON"));
        // This has to come after the limits are set, since those lines give the same global a
        // value.
        if (*k.unset) setGlobal(k.unset, Value());
        CapturePrint cap;
        const LevelStepResult r = master_level1b_level2("CAST01_L1b.hdf", dir.string());
        setGlobal(k.flag, Value("OFF"));
        EXPECT_EQ(r.error, 1);
        // On failure the name and folder are empty as well as the error being set, so a caller
        // cannot go on with a file that was not written.
        EXPECT_TRUE(r.fileName.isEmpty());
        EXPECT_TRUE(r.directory.isEmpty());
        EXPECT_NE(cap.text().find(k.line), std::string::npos) << cap.text();
        EXPECT_EQ(cap.text().find("processing complete"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "CAST01_L2.hdf"));
    }
}

// A light and a dark profiler with shutter frames; the dark ED, on its own timer, lies on the
// line of the light ED less 10. withSpectemp: the light one carries a spectrometer temperature
// of 30.
StepCells shutterProfiler(bool withSpectemp) {
    // The light ED is 10 + 0.25t and the dark ED 0.25t, each at its own times. At t = 5 the light
    // one reads 11.25 and the dark one 1.25, so a dark value taken at the right time leaves
    // exactly 10, while subtracting record by record would not.
    StepCells c;
    for (const char* frame : {"ShutterLight", "SHUTTERDARK"}) {
        const bool light = std::string(frame) == "ShutterLight";
        const std::size_t i = c.instrument("Profiler", frame);
        c.ASensorC.setCell(i, Value::cellstrRow({"FrameType", "CalDark"}));
        c.ADatC.setCell(i, Value::cellstrRow({frame, "Shutter"}));
        c.sensor(i, "POSFRAME", "NONE", {kFrames});
        std::vector<double> timer(12), ed(12);
        for (std::size_t k = 0; k < 12; ++k) {
            // The dark times run from -0.5 to 11.6 and so enclose the light times of 0 to 11; each
            // light value can be interpolated without reaching past the ends.
            timer[k] = light ? static_cast<double>(k) : 1.1 * static_cast<double>(k) - 0.5;
            ed[k] = light ? 10 + 0.25 * timer[k] : 0.25 * timer[k];
        }
        c.sensor(i, "TIMER", "NONE", {timer});
        // The dark instrument gets no pressure, so its ED is sensor 2, the index at which the test
        // below looks for it.
        if (light) c.sensor(i, "PRES", "NONE", {kFrames});
        if (light && withSpectemp) c.sensor(i, "SPECTEMP", "NONE", {std::vector<double>(12, 30)});
        c.sensor(i, "ED", "412.0", {ed});
    }
    return c;
}

// A profiler with shutter frames: the dark instrument's ED, on its own timer, is subtracted from
// the light ED, and the light instrument records it. The dark frame type is spelt in capitals: the
// selection ignores case, and the writer that makes the Level 1b file then keeps the name "ED".
TEST_F(Level2Step, ShutterDarkIsSubtractedFromTheLightProfiler) {
    // SetUp does not set this switch, so each shutter test has to do it.
    setGlobal("SHUT_DARK_DEGLITCH", Value("OFF"));
    const StepCells c = shutterProfiler(false);
    c.write(dir, "CAST02_L1b.hdf");
    CapturePrint cap;
    const LevelStepResult r = master_level1b_level2("CAST02_L1b.hdf", dir.string());
    ASSERT_EQ(r.error, 0) << cap.text();
    const GetLevel1bDataResult l2 = get_level1b_data(dir.string() + "/", "CAST02_L2.hdf");
    ASSERT_EQ(l2.error, 0);
    const std::vector<std::string> light = sensorsOf(l2, 0);
    const std::size_t ed =
        static_cast<std::size_t>(std::find(light.begin(), light.end(), "ED") - light.begin());
    // The position is looked up because the light instrument has PRES before ED and the dark one
    // does not.
    ASSERT_LT(ed, light.size());
    // The darks span the light times and lie on a line, which the spline keeps.
    const std::vector<double> corrected = nums(l2.DatC.cellAt(0).cellAt(ed).cellAt(0));
    ASSERT_EQ(corrected.size(), 12u);
    // A flat 10 in all records shows that the dark was matched by time.
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(corrected[k], 10, 1e-9) << k;
    const std::vector<std::string> names = texts(l2.ASensorC.cellAt(0));
    const std::size_t rec = static_cast<std::size_t>(
        std::find(names.begin(), names.end(), "SHUTTER_DARK_CORRECTED") - names.begin());
    ASSERT_LT(rec, names.size());
    // The record names the sensors that were corrected, and not merely that a correction took
    // place.
    EXPECT_EQ(l2.ADatC.cellAt(0).cellAt(rec).text(), "ED");
    // Compared with the cells the input was made from: the dark is used for the correction but is
    // written out unchanged.
    EXPECT_EQ(nums(l2.DatC.cellAt(1).cellAt(2).cellAt(0)),
              nums(c.DatC.cellAt(1).cellAt(2).cellAt(0)))
        << "the dark data stay";
}

// A hyperspectral profiler after its shutter dark: the thermal correction applies, so its flag
// says ON and the instrument records the kind; the stray-light switch is on too, but a
// one-channel sensor needs no correction, so that flag says OFF.
TEST_F(Level2Step, HyperspectralCorrectionsRecordWhatTheyApplied) {
    setGlobal("SHUT_DARK_DEGLITCH", Value("OFF"));
    setGlobal("STRAYLIGHT", Value("ON"));
    setGlobal("THERMALRESP", Value("ON"));
    // Both paths point at the test's folder, where the calibration file is written below.
    setGlobal("INSTRUMENT_PATH", Value(dir.string()));
    setGlobal("INSTALL_PATH", Value(dir.string()));
    // This table ties the sensor name ED to its calibration file, and is how the correction finds
    // the coefficients for it.
    Value table = Value::structArray(1, 1, {"name", "calfile"});
    table.setField("name", Value("ED"));
    table.setField("calfile", Value("SAT123.cal"));
    setGlobal("Sensor", table);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the step needs it.
    std::ofstream(dir / "SAT123.cal") << "INSTRUMENT SAT 'x' 10 BU 0 NONE\n"
                                         "CALTEMP 20 'C' 0 BU 0 NONE\n"
                                         "THERMAL_RESP NONE 'x' 0 BU 1 POLYU\n0.001 0.000002 25\n";
    const StepCells c = shutterProfiler(true);
    c.write(dir, "CAST03_L1b.hdf");
    // Counted again for this input, as the offsets 2 and 3 below start from it.
    const std::size_t inputTags = tagCount("CAST03_L1b.hdf");
    CapturePrint cap;
    ASSERT_EQ(master_level1b_level2("CAST03_L1b.hdf", dir.string()).error, 0) << cap.text();
    EXPECT_NE(cap.text().find("correcting for thermal responsivity: ED\n"), std::string::npos);
    const GetLevel1bDataResult l2 = get_level1b_data(dir.string() + "/", "CAST03_L2.hdf");
    ASSERT_EQ(l2.error, 0);
    const std::vector<std::string> light = sensorsOf(l2, 0);
    const std::size_t ed =
        static_cast<std::size_t>(std::find(light.begin(), light.end(), "ED") - light.begin());
    ASSERT_LT(ed, light.size());
    // The two coefficients form a polynomial in wavelength: 0.001 + 0.000002 x 412 = 0.001824.
    const double coef = 0.001 + 0.000002 * 412;
    // The 10 is the ED left after the dark was subtracted, so the thermal correction must come
    // second. The calibration file's 20 and the SPECTEMP of 30 each lie 5 from the 25 on its last
    // line, which gives the factors 1 - 5 x coef and 1 + 5 x coef. The result is about 9.819.
    for (double v : nums(l2.DatC.cellAt(0).cellAt(ed).cellAt(0)))
        EXPECT_NEAR(v, 10 * (1 - 5 * coef) / (1 + 5 * coef), 1e-9);
    const std::vector<std::string> values = texts(l2.tagDatC);
    // One flag is OFF and the other ON although both switches are on, so each has to follow its
    // own stage's outcome.
    EXPECT_EQ(values[inputTags + 2], "OFF");
    EXPECT_EQ(values[inputTags + 3], "ON");
    const std::vector<std::string> names = texts(l2.ASensorC.cellAt(0));
    const std::size_t rec = static_cast<std::size_t>(
        std::find(names.begin(), names.end(), "THERMAL_RESPONSIVITY_CORRECT") - names.begin());
    ASSERT_LT(rec, names.size());
    EXPECT_EQ(l2.ADatC.cellAt(0).cellAt(rec).text(), "ED");
    // The attribute must be absent altogether, to agree with the OFF in the header.
    EXPECT_EQ(std::find(names.begin(), names.end(), "STRAY_LIGHT_CORRECT"), names.end());
}

// A dark profiler without a timer cannot join the coordinate table: the trapped stage's line.
TEST_F(Level2Step, AShutterDarkFailureFailsTheFileWithItsLine) {
    setGlobal("SHUT_DARK_DEGLITCH", Value("OFF"));
    StepCells c;
    for (const char* frame : {"ShutterLight", "SHUTTERDARK"}) {
        const std::size_t i = c.instrument("Profiler", frame);
        c.ASensorC.setCell(i, Value::cellstrRow({"FrameType", "CalDark"}));
        c.ADatC.setCell(i, Value::cellstrRow({frame, "Shutter"}));
        c.sensor(i, "POSFRAME", "NONE", {kFrames});
        // Only the light instrument, which is added first, gets a timer. Without one the dark
        // values have no times to be interpolated from.
        if (i == 0) c.sensor(i, "TIMER", "NONE", {kFrames});
        c.sensor(i, "ED", "412.0", {kFrames});
    }
    c.write(dir, "CAST03_L1b.hdf");
    CapturePrint cap;
    const LevelStepResult r = master_level1b_level2("CAST03_L1b.hdf", dir.string());
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.fileName.isEmpty());
    // The step prints its own general line for the stage it trapped, so the user learns which
    // correction stopped the file.
    EXPECT_NE(cap.text().find("master_level1b_level2: Profiler shutter dark correction error.\n"),
              std::string::npos)
        << cap.text();
    EXPECT_FALSE(fs::exists(dir / "CAST03_L2.hdf"));
}

TEST_F(Level2Step, AFailureInsideATrappedStagePrintsItsLineAndWritesNothing) {
    // An unrecorded tare with windows enabled opens the pressure-tare dialog, whose layout is
    // not found here.
    profilerAndReference().write(dir, "CAST01_L1b.hdf");
    setGlobal("GUI_ENABLE", Value(1.0));
    // The test folder holds the Level 1b file and no layout, so opening the dialog raises an error
    // inside the tare stage.
    platform::graphics::setLayoutSearchPath({dir});
    CapturePrint cap;
    const LevelStepResult r = master_level1b_level2("CAST01_L1b.hdf", dir.string());
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.fileName.isEmpty());
    EXPECT_TRUE(r.directory.isEmpty());
    EXPECT_NE(cap.text().find("master_level1b_level2: Profiler pressure tare correction error.\n"),
              std::string::npos)
        << cap.text();
    // The tare comes before the writing, so not even a partial output may appear.
    EXPECT_FALSE(fs::exists(dir / "CAST01_L2.hdf"));
}

TEST_F(Level2Step, FailedWriteLeavesNoFileAndKeepsTheInputInPlace) {
    profilerAndReference().write(dir, "CAST01_L1b.hdf");
    setGlobal("DYNAMIC_FILES", Value(1.0));
    // Set only after write() has made the input, which uses the same writer and would otherwise
    // meet the fault first.
    hdf4::setFaultPlan({0, "VSwrite", 2});
    CapturePrint cap;
    const LevelStepResult r = master_level1b_level2("CAST01_L1b.hdf", dir.string());
    // Cleared as soon as the step returns, so that the fault cannot reach anything done after it.
    hdf4::clearFaultPlan();
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.fileName.isEmpty());
    EXPECT_TRUE(r.directory.isEmpty());
    EXPECT_EQ(cap.text().find("processing complete"), std::string::npos);
    // The input may move to its level folder only once the output is safely written; moved
    // earlier, a failed run would leave it in a place the user did not put it.
    EXPECT_TRUE(fs::is_regular_file(dir / "CAST01_L1b.hdf"));
    // The folder was made before the write failed and may stay, but the part-written file must be
    // gone. The call throws if the folder does not exist, so its existence is checked too.
    EXPECT_TRUE(fs::is_empty(dir / "Level 2 Files"));
}

TEST_F(Level2Step, ALevelFolderThatCannotBeMadeFailsTheFileAndMovesNothing) {
    // A file stands where the Level 2 folder should go.
    profilerAndReference().write(dir, "CAST01_L1b.hdf");
    setGlobal("DYNAMIC_FILES", Value(1.0));
    // The temporary stream creates and closes the file in one statement. A folder cannot then be
    // made under the same name.
    std::ofstream(dir / "Level 2 Files") << "not a folder";
    CapturePrint cap;
    const LevelStepResult r = master_level1b_level2("CAST01_L1b.hdf", dir.string());
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.fileName.isEmpty());
    // The expected text stops after the colon, because the reason that follows comes from the
    // system and differs between platforms. The listed texts would show that the step had gone on
    // to write after the failure.
    testing::expectReportedOnceAndNothingLater(
        cap.text(),
        "master_level1b_level2: cannot create folder " + (dir / "Level 2 Files").string() + ": ",
        {"Writing HDF File", "cannot create file", "processing complete"});
    EXPECT_TRUE(fs::is_regular_file(dir / "CAST01_L1b.hdf"));  // the input stays where it was
    EXPECT_FALSE(fs::exists(dir / "Level 1b Files"));
    // The file in the way must not be deleted or replaced to make room.
    EXPECT_TRUE(fs::is_regular_file(dir / "Level 2 Files"));
    // The input had been read by then, so this shows that the failure path leaves no HDF handle
    // open.
    EXPECT_EQ(hdfOpenIdentifierCount(), 0);
}

TEST_F(Level2Step, UnreadableInputEndsTheStepWithTheReadersFlag) {
    CapturePrint cap;
    const LevelStepResult r = master_level1b_level2("MISSING_L1b.hdf", dir.string());
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.fileName.isEmpty());
    // The line announcing the file is 44 characters with its newline and is printed before the
    // read is tried, so the output names the file even when it cannot be read.
    EXPECT_EQ(cap.text().substr(0, 44), "(Level 2) Reading HDF File: MISSING_L1b.hdf\n");
}

// A station record: a free-falling profiler dropped three times, each drop 20 records going
// 0.5 dbar deeper a second, then hauled up in 6 tilted records; a reference without a timer.
StepCells station(const std::string& measMode = "FreeFall") {
    // Each drop goes from 1 to 10.5 in 20 records and comes back up in 6, so a drop with its haul
    // takes 26 records and the station 78. The downward parts are records 1 to 20, 27 to 46 and 53
    // to 72.
    std::vector<double> pres, tiltX, frames, timer, timetag;
    for (int d = 0; d < 3; ++d) {
        for (int k = 0; k < 20; ++k) {
            pres.push_back(1 + 0.5 * k);
            tiltX.push_back(1);
        }
        for (double p : {8.0, 6.5, 5.0, 3.5, 2.0, 1.0}) {
            pres.push_back(p);
            // A tilt of 20 is far above the limit of 5 that the multicast tests set, so the haul
            // is marked by its tilt as well as by its falling pressure.
            tiltX.push_back(20);
        }
    }
    const std::size_t n = pres.size();
    for (std::size_t k = 0; k < n; ++k) {
        frames.push_back(static_cast<double>(k + 1));
        timer.push_back(static_cast<double>(k));
        timetag.push_back(120000000 + 1000 * static_cast<double>(k));
    }
    StepCells c;
    const std::size_t p = c.instrument("Profiler", "LightAncCombined");
    c.ASensorC.setCell(p, Value::cellstrRow({"FrameType", "MeasMode"}));
    // The multicast editor accepts a free-falling profiler and refuses "Profiled", which one of
    // the failure cases relies on.
    c.ADatC.setCell(p, Value::cellstrRow({"LightAncCombined", measMode}));
    c.sensor(p, "POSFRAME", "NONE", {frames});
    c.sensor(p, "TIMER", "NONE", {timer});
    c.sensor(p, "PRES", "NONE", {pres});
    c.sensor(p, "TILT", "X,Y", {tiltX, std::vector<double>(n, 0)});
    // The 443 channel comes first again, so that the sort by wavelength can be seen in every
    // cast's file.
    c.sensor(p, "ED", "443.0,412.0", {frames, timer});
    c.sensor(p, "DATETAG", "NONE", {std::vector<double>(n, 2026100)});
    c.sensor(p, "TIMETAG2", "NONE", {timetag});
    const std::size_t r = c.instrument("Reference", "LightAncCombined");
    c.sensor(r, "POSFRAME", "NONE", {frames});
    c.sensor(r, "ES", "412.0", {std::vector<double>(n, 5)});
    return c;
}

struct MulticastStep : Level2Step {
    void SetUp() override {
        // The base has to run first, since it switches MULTICAST and PROFILE_EDIT off and would
        // undo the lines below.
        Level2Step::SetUp();
        setGlobal("MULTICAST", Value("ON"));
        setGlobal("PROFILE_EDIT", Value("ON"));  // never run beside the multicast editing
        setGlobal("PRO_HIGH_TILT", Value(5.0));
        setGlobal("PRO_LOW_VEL", Value(0.1));
        // These limits enclose the station's pressures of 1 to 10.5, so no record is lost to them.
        setGlobal("MC_MIN_PRES", Value(0.0));
        setGlobal("MC_MAX_PRES", Value(20.0));
    }
    void TearDown() override {
        laterSteps() = saved;
        Level2Step::TearDown();
    }
    // Copied when the fixture is constructed, before SetUp or a test can replace an entry.
    const LaterSteps saved = laterSteps();
};

TEST_F(MulticastStep, OneLevelTwoFilePerCastThenTheMergesInOrder) {
    station().write(dir, "CAST01_L1b.hdf");
    // A stand-in for the Level 2s merge that raises an error on the second cast and gives up on
    // the third.
    std::vector<std::string> merged;
    // Only the merge is replaced here. It sees the casts one at a time, and the first succeeds,
    // the second raises and the third returns false, so one run covers all three outcomes.
    laterSteps().mergeToLevel2s = [&](const std::string& name, const std::string& folder) {
        merged.push_back(name);
        // The cast's Level 2 file must already be on disk when its merge is called.
        EXPECT_TRUE(fs::exists(dir / name));
        EXPECT_EQ(folder, dir.string());
        if (merged.size() == 2) platform::runtime::error("no Level 2s today");
        return merged.size() != 3;
    };
    CapturePrint cap;
    const LevelStepResult r = master_level1b_level2("CAST01_L1b.hdf", dir.string());
    // A failed merge does not fail the step: the Level 2 files were written, and the shortfall is
    // reported through unwrittenOutputs.
    ASSERT_EQ(r.error, 0) << cap.text();
    // The two casts without their Level 2s file are missing from what was asked.
    EXPECT_EQ(r.unwrittenOutputs, 2u);
    // With several files there is no single name to return, so the result holds the part they
    // share.
    EXPECT_EQ(r.fileName.text(), "CAST01_");
    EXPECT_EQ(r.directory.text(), dir.string());
    EXPECT_EQ(merged, (std::vector<std::string>{"CAST01_P1_L2.hdf", "CAST01_P2_L2.hdf",
                                                "CAST01_P3_L2.hdf"}));
    // The casts replace the single file, and the hauls between them must not count as a fourth
    // cast.
    EXPECT_FALSE(fs::exists(dir / "CAST01_L2.hdf"));
    EXPECT_FALSE(fs::exists(dir / "CAST01_P4_L2.hdf"));
    const std::string& out = cap.text();
    const std::string level4 =
        "master_level1b_level2: Multicast Level 4 processing is not available in this version\n";
    const std::string complete = "master_level1b_level2: Level 2 processing complete\n";
    const std::string failed =
        "MasterLevel2Merging: Level 2s processing failed for the cast CAST01_P2_L2.hdf: no Level "
        "2s today\n"
        "MasterLevel2Merging: Level 2s processing failed for the cast CAST01_P3_L2.hdf\n";
    // A text that is not found gives the largest possible position, so these comparisons also fail
    // when the earlier line is absent.
    EXPECT_LT(out.find("multicast profile editing performing data record cut"), out.find(level4));
    EXPECT_LT(out.find(level4), out.find(complete)) << out;
    // The merges run after the completion line, and each failure adds one line. An error's own
    // message is put at the end of its line; a plain false has none to give.
    EXPECT_EQ(out.substr(out.size() - complete.size() - failed.size()), complete + failed) << out;
    // PROFILE_EDIT is on in this fixture, so this shows that the ordinary editor was passed over
    // and not just switched off.
    EXPECT_EQ(out.find("Profile tilt editing"), std::string::npos) << out;

    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const std::string name = "CAST01_P" + std::to_string(p) + "_L2.hdf";
        CapturePrint quiet;
        const GetLevel1bDataResult l2 = get_level1b_data(dir.string() + "/", name);
        ASSERT_EQ(l2.error, 0) << quiet.text();
        const std::vector<std::string> sensors = sensorsOf(l2, 0);
        const auto at = [&](const std::string& s) {
            return nums(l2.DatC.cellAt(0)
                            .cellAt(static_cast<std::size_t>(
                                std::find(sensors.begin(), sensors.end(), s) - sensors.begin()))
                            .cellAt(0));
        };
        // A cast goes only deeper, and its frames lie within its own drop.
        const std::vector<double> pres = at("PRES"), frames = at("POSFRAME");
        // Matches the rule in the step's own message, that a cast has to hold more than 10
        // records.
        ASSERT_GT(pres.size(), 10u);
        for (std::size_t k = 1; k < pres.size(); ++k) EXPECT_GT(pres[k], pres[k - 1]);
        // For the second cast the records must lie above 26 and at most at 46, which keeps them
        // clear of the hauls on both sides.
        EXPECT_GT(frames.front(), 26.0 * (p - 1));
        EXPECT_LE(frames.back(), 26.0 * (p - 1) + 20);
        // ED's channels in wavelength order, the reference whole, the cut noted everywhere.
        EXPECT_EQ(texts(l2.ExtC.cellAt(0))
                      .at(static_cast<std::size_t>(std::find(sensors.begin(), sensors.end(), "ED") -
                                                   sensors.begin())),
                  "412.0,443.0");
        // The reference is not cut to the cast: all 3 x 26 = 78 records are in each file.
        EXPECT_EQ(nums(l2.DatC.cellAt(1).cellAt(1).cellAt(0)).size(), 78u);
        EXPECT_EQ(texts(l2.ASensorC.cellAt(0)).back(), "TILT_EDITED");
    }
}

TEST_F(MulticastStep, FailuresEndTheStepWithoutAFile) {
    struct Case {
        const char* name;
        StepCells cells;
        std::string line;  // the last line printed
    };
    // Keeps the second instrument, the reference, in every list. All eight lists have to be cut
    // alike, because an instrument is found at the same index in each.
    StepCells referenceOnly = station();
    for (Value* v : {&referenceOnly.SensorC, &referenceOnly.ExtC, &referenceOnly.UnitsC,
                     &referenceOnly.DatC, &referenceOnly.PosFrameC, &referenceOnly.Instrument_TypeC,
                     &referenceOnly.ASensorC, &referenceOnly.ADatC})
        *v = Value::cellRow({v->cellAt(1)});
    const std::vector<Case> cases{
        {"not free-falling", station("Profiled"),
         "master_level1b_level2: Multicast profile editing error: multicast_profile_editing: "
         "Profile editing can not be performed since Measurement Mode is not FreeFalling"},
        {"no profiler", referenceOnly,
         "master_level1b_level2: Multicast processing found no cast of more than 10 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.cells.write(dir, "CAST01_L1b.hdf");
        CapturePrint cap;
        const LevelStepResult r = master_level1b_level2("CAST01_L1b.hdf", dir.string());
        EXPECT_EQ(r.error, 1);
        EXPECT_TRUE(r.fileName.isEmpty());
        EXPECT_TRUE(r.directory.isEmpty());
        std::string out = cap.text();
        // Takes off the closing newline, so that the search below finds the one before the last
        // line and not the one after it.
        out.pop_back();
        EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.line) << cap.text();
        // The one entry left is the input, so no cast file was written before the failure.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
    // The editing's own error flag ends the step with no line of the step's own.
    // Its line names the file and why: a limit beyond every record, crossed limits.
    const struct {
        double min, max;
        const char* why;
    } limits[] = {{50, 60, "cut_data: every record is cut."},
                  {10, 2,
                   "MC_MAX_PRES (2 dbar) is not above MC_MIN_PRES (10 dbar), so no record lies "
                   "between them."}};
    // The deepest record is 10.5, so limits of 50 to 60 cut everything, and 10 to 2 cannot hold
    // any record. The two get different explanations, since only the second is a mistake in the
    // limits themselves.
    for (const auto& l : limits) {
        setGlobal("MC_MIN_PRES", Value(l.min));
        setGlobal("MC_MAX_PRES", Value(l.max));
        station().write(dir, "CAST02_L1b.hdf");
        CapturePrint cap;
        const LevelStepResult r = master_level1b_level2("CAST02_L1b.hdf", dir.string());
        EXPECT_EQ(r.error, 1);
        // The step's own multicast lines begin with this prefix, so its absence shows that the
        // editor's message is not followed by a second one.
        EXPECT_EQ(cap.text().find("master_level1b_level2: M"), std::string::npos) << cap.text();
        EXPECT_NE(cap.text().find("multicast_profile_editing: Data record cut function error. In "
                                  "CAST02_L1b.hdf: " +
                                  std::string(l.why) + "\n"),
                  std::string::npos)
            << cap.text();
        EXPECT_FALSE(fs::exists(dir / "CAST02_P1_L2.hdf"));
    }
}

// Stand-ins for the later folders' multicast functions, which those folders install for the
// step: they record their calls and fail when told to.
struct MulticastLevel4Step : MulticastStep {
    void SetUp() override {
        MulticastStep::SetUp();
        LaterSteps& later = laterSteps();
        later.multicastLevel4 = [this](const Value&, const Value&, const Value& fulltagC,
                                       const Value& tagDatC, const InstrumentSet&,
                                       std::span<const double> presV, std::span<const double>) {
            calls.push_back("multicast_level4");
            presCount = presV.size();
            if (level4Fails) platform::runtime::error("no light today");
            MulticastLevel4Result r;
            r.fulltagC = fulltagC;
            r.tagDatC = tagDatC;
            // The tag and its value are appended together, to copies of the lists the step passed
            // in. The step has to use the returned lists for the new tag to reach the files.
            r.fulltagC.appendCell(Value("LU_REGRESSION_POINTS"));
            r.tagDatC.appendCell(Value(std::to_string(presV.size())));
            // Recognisable values that the table writers check, to show that the step hands the
            // whole result on.
            r.LuK = {0};
            r.OptUnitsC = Value(14.0);
            r.error = level4Error;
            return r;
        };
        later.mergeToLevel2s = [this](const std::string& name, const std::string&) {
            calls.push_back("merge " + name);
            return true;
        };
        for (auto [slot, writer] :
             {std::pair{&later.multicastWriteAscii, "multicast_write_ascii"},
              std::pair{&later.multicastWriteSeabass, "multicast_write_seabass"}})
            *slot = [this, writer](const std::string& folder, const std::string& name,
                                   const Value& fulltagC, const Value&,
                                   const MulticastLevel4Result& fits) {
                calls.push_back(std::string(writer) + " " + name);
                EXPECT_EQ(folder, dir.string());
                // The fits reach the tables as the fit gave them.
                EXPECT_EQ(fits.LuK, std::vector<double>{0});
                EXPECT_EQ(fits.OptUnitsC.scalarValue(), 14);
                // The tables receive the tag list as the fit left it, whereas in the cast files
                // LOGGER_START follows this tag.
                EXPECT_EQ(texts(fulltagC).back(), "LU_REGRESSION_POINTS");
                // As with the fit, the call is recorded first, so a writer that fails is still
                // seen to have been called.
                if (failingWriter == writer) platform::runtime::error("disk full");
                return 0;
            };
    }
    std::vector<std::string> calls;
    std::size_t presCount = 0;
    bool level4Fails = false;
    double level4Error = 0;
    std::string failingWriter;
};

TEST_F(MulticastLevel4Step, TheCastsAreFittedBeforeTheyAreWrittenAndTabledAfterTheMerges) {
    station().write(dir, "CAST01_L1b.hdf");
    CapturePrint cap;
    const LevelStepResult r = master_level1b_level2("CAST01_L1b.hdf", dir.string());
    ASSERT_EQ(r.error, 0) << cap.text();
    // One fit serves all the casts together, the merges follow cast by cast, and the tables come
    // last. The table names start with the same "CAST01_" as the cast files.
    EXPECT_EQ(calls, (std::vector<std::string>{"multicast_level4", "merge CAST01_P1_L2.hdf",
                                               "merge CAST01_P2_L2.hdf", "merge CAST01_P3_L2.hdf",
                                               "multicast_write_ascii CAST01_MC_L4.dat",
                                               "multicast_write_seabass CAST01_MC_SB_L4.dat"}));
    EXPECT_GT(presCount, 30u);  // the kept records of all casts
    EXPECT_EQ(cap.text().find("not available"), std::string::npos) << cap.text();
    const std::string done = "Multicast Data processing complete\r\n";
    // With the tables written, this line comes last, after the one that ends the Level 2 part.
    EXPECT_EQ(cap.text().substr(cap.text().size() - done.size()), done);
    // The Level 4 tags reach every cast's file.
    CapturePrint quiet;
    const GetLevel1bDataResult l2 = get_level1b_data(dir.string() + "/", "CAST01_P2_L2.hdf");
    ASSERT_EQ(l2.error, 0) << quiet.text();
    const std::vector<std::string> tags = texts(l2.fulltagC);
    ASSERT_GE(tags.size(), 2u);
    // The middle cast stands for the others; its file must carry a tag that only the fit added.
    EXPECT_EQ(tags[tags.size() - 2], "LU_REGRESSION_POINTS");
    // Then the logger's first sample of the whole record, which every cast keeps.
    EXPECT_EQ(tags.back(), "LOGGER_START");
}

TEST_F(MulticastLevel4Step, AFailedFitEndsTheStepBeforeAnyFileAndAFailedTableAfterTheMerges) {
    // A count of 1 means that the fit was the last thing tried. The full run makes 6: one fit,
    // three merges and two tables.
    struct Case {
        const char* name;
        bool raises;
        double error;
        std::string writer;
        double status;
        std::string line;  // the last line printed
        std::size_t calls;
    };
    const std::vector<Case> cases{
        {"fit raises", true, 0, "", 1,
         "master_level1b_level2: Multicast level4 error: no light today", 1},
        {"fit flags", false, 1, "", 1, "", 1},
        // The SeaBASS table is still written when the ASCII table cannot be.
        {"ASCII table", false, 0, "multicast_write_ascii", 1,
         "master_level1b_level2: Multicast profile write ASCII output function error.", 6},
        {"SeaBASS table", false, 0, "multicast_write_seabass", 1,
         "master_level1b_level2: Multicast profile write SeaBASS output function error.", 6},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through all the cases, so the record has to be emptied for the counts
        // to hold.
        calls.clear();
        level4Fails = c.raises;
        level4Error = c.error;
        failingWriter = c.writer;
        // A new number for each case, so that the check for an absent cast file cannot be upset by
        // an earlier case's output.
        const std::string name = "CAST0" + std::to_string(++n) + "_L1b.hdf";
        station().write(dir, name);
        CapturePrint cap;
        const LevelStepResult r = master_level1b_level2(name, dir.string());
        EXPECT_EQ(r.error, c.status);
        EXPECT_EQ(calls.size(), c.calls) << cap.text();
        std::string out = cap.text();
        out.pop_back();
        const std::string last = out.substr(out.rfind('\n') + 1);
        // The count tells the two kinds of failure apart: in the fit, when nothing has been
        // written, or in a table, when the cast files already exist.
        if (c.calls == 1) {
            EXPECT_FALSE(fs::exists(dir / (name.substr(0, 7) + "P1_L2.hdf")));
            EXPECT_TRUE(r.fileName.isEmpty());
            // A flag of its own ends the step without a line of the step's.
            if (c.raises) {
                EXPECT_EQ(last, c.line) << cap.text();
            } else {
                EXPECT_EQ(last.find("master_level1b_level2"), std::string::npos) << cap.text();
            }
        } else {
            EXPECT_EQ(last, c.line) << cap.text();
            // The status is 1, yet the shared name is still returned, because the cast files were
            // written and can be used. The one table that failed is counted as unwritten.
            EXPECT_EQ(r.fileName.text(), name.substr(0, 7));
            EXPECT_EQ(r.unwrittenOutputs, 1u);
        }
    }
}

}  // namespace
}  // namespace kelvara
