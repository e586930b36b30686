// A 40 m cast whose pressure port sends frames no falling profiler could produce (full-scale
// counts read as 1304.7 dbar, zero counts as -6 dbar: one frame, the very first, or dropouts of
// five and eight frames, the first eight too) or whose sensor steps 500 dbar near the end and
// stays there, run in batch from raw to
// Level 4 beside the same cast recorded clean, one that lost ten seconds of frames and one falling
// fast: each glitch is named on the console and taken out, nothing else is, and every level keeps
// the depth range the profiler really fell through and the light field's attenuation. So does a
// multicast station whose drops glitch; a cast that cannot be told from its faults (a step that
// stays from early on) is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/app/main_window.h"
#include "kelvara/app/processing_sequence.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/end-to-end/window_session.h"
#include "tests/kelvara/level4/level4_tables.h"
#include "tests/support/multicast_table.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::findTable;
using kelvara::testing::runProgram;
using kelvara::testing::tableBlock;
using kelvara::testing::WrittenGroup;
using kelvara::testing::WrittenTable;

// Named, so that its helpers stay apart from those of the other files of the unity build.
namespace pressure_glitch {
namespace {

constexpr std::size_t kCycles = 260;  // 65 s at 0.6 m/s: from 1 m to nearly 40 m

sim::RawRecording recording(const std::vector<sim::RawRecording::PressureGlitch>& glitches) {
    sim::RawRecording r;
    r.cycles = kCycles;
    r.gpsClockAhead = 180;
    r.pressureGlitches = glitches;
    return r;
}

std::vector<std::size_t> frames(std::size_t from, std::size_t count) {
    std::vector<std::size_t> f;
    for (std::size_t k = from; k < from + count; ++k) f.push_back(k);
    return f;
}

// `count` frames in a row from `from` whose pressure port sends `counts`.
sim::RawRecording dropout(std::size_t from, std::size_t count, std::uint64_t counts) {
    std::vector<sim::RawRecording::PressureGlitch> glitches;
    for (std::size_t k : frames(from, count)) glitches.push_back({k, counts});
    return recording(glitches);
}

// A cast recorded with faults: its name, its recording, the profiler frames (from 0) the program
// takes out, and the cycles whose depths bound what the profiler really fell through. Those with
// `cleanGrid` fall like the clean cast, so their depths are the clean cast's within that range.
struct FaultyCast {
    std::string name;
    sim::RawRecording recording;
    std::vector<std::size_t> glitched;
    std::size_t top = 0, bottom = kCycles - 1;
    bool cleanGrid = true;
    // How close its K comes to the light field's: 0.6 m between frames leave the grid's linear
    // interpolation 1.5 % short of light that falls by a quarter from frame to frame (665 nm).
    double kTolerance = 0.01;
};

const std::vector<FaultyCast>& faultyCasts() {
    static const std::vector<FaultyCast> casts = [] {
        std::vector<FaultyCast> c = {
            {"spike", dropout(130, 1, 65535), {130}},  // mid-cast, read as 1304.7 dbar
            {"negative", dropout(230, 1, 0), {230}},   // near the bottom, read as -6 dbar
            {"first", dropout(0, 1, 65535), {0}, 1},   // the record begins without a pressure
            {"full5", dropout(100, 5, 65535), frames(100, 5)},  // a dropout of over a second
            {"zero5", dropout(150, 5, 0), frames(150, 5)},
            {"full8", dropout(60, 8, 65535), frames(60, 8)},  // two seconds
            {"zero8", dropout(200, 8, 0), frames(200, 8)},
            {"start8", dropout(0, 8, 0), frames(0, 8), 8},  // the first two seconds
        };
        // A sensor that fails 500 dbar high for the last 25 frames.
        sim::RawRecording step = recording({});
        step.pressureStepCycle = 235;
        step.pressureStep = 500;
        c.push_back({"step", step, frames(235, 25), 0, 234});
        // Ten seconds of frames lost on the way down, 6 m of the cast.
        sim::RawRecording lost = recording({});
        lost.lostFrom = 120;
        lost.lostCycles = 40;
        c.push_back({"lost", lost, {}});
        // A profiler falling at 2.5 m/s, 0.6 m from frame to frame, for 25 s.
        sim::RawRecording fast = recording({});
        fast.fallSpeed = 2.5;
        fast.cycles = 100;
        c.push_back({"fast", fast, {}, 0, 99, false, 0.02});
        return c;
    }();
    return casts;
}

// A data folder under `root` holding the sample's context and parameter set without its casts,
// a working folder with the installation's fit tables, and raw casts the test writes.
struct CastFolder {
    fs::path root;
    sim::Sample sample;
    sim::Context context;

    explicit CastFolder(fs::path at) : root(std::move(at)) {
        fs::remove_all(root);
        fs::create_directories(root / "work");
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, root / "work" / f);
        sample.casts = 0;
        sample.tiltedCast = false;
        sample.restartingCast = false;
        sim::writeSample(root / "appdata", root / "raw", sample);
        context = sim::loggerContext({.name = sample.contextName});
    }

    sim::WrittenRecording write(const std::string& name, const sim::RawRecording& r) const {
        sim::WrittenRecording w;
        platform::runtime::writeWholeFile(root / "raw" / (name + ".raw"),
                                          sim::rawRecording(context, r, &w));
        return w;
    }

    // The kelvara program in batch on the raw folder, to `level`.
    kelvara::testing::ProgramRun run(const std::string& level) const {
        return runProgram(KELVARA_EXE,
                          {"-I", sample.contextName, "-P", sample.parameterSetName, "-R",
                           (root / "raw").string(), "-L", level},
                          {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }
};

// The frame tag of the instrument whose PRES field the simulator wrote.
std::string profilerTag(const sim::WrittenRecording& w) {
    for (const sim::WrittenInstrument& i : w.instruments)
        for (const sim::WrittenField& f : i.fields)
            if (f.name == "PRES") return i.frameTag;
    return {};
}

// A sensor that steps 500 dbar at `cycle` and stays there for the rest of the cast's 260.
sim::RawRecording steppedForGood(std::size_t cycle = 100) {
    sim::RawRecording r = recording({});
    r.pressureStepCycle = cycle;
    r.pressureStep = 500;
    return r;
}

// A pressure port stuck at full scale from `cycle` to the end.
sim::RawRecording stuckForGood(std::size_t cycle) {
    return dropout(cycle, kCycles - cycle, 65535);
}

// The one line that refuses cast `name`, in its own Level 2 part of the console, checked against
// the stretches the simulator wrote: the cast's first `before` frames, then from the step on
// those whose pressures begin with `after`.
void expectRefused(const std::string& console, const std::string& name,
                   const std::string& instrument, std::size_t before = 100,
                   const std::string& after = "5") {
    const std::string heading = "(Level 2) Reading HDF File: ";
    const auto from = console.find(heading + name + "_L1b.hdf");
    ASSERT_NE(from, std::string::npos) << console;
    const std::string own = console.substr(from, console.find(heading, from + 1) - from);
    const std::string head = "master_level1b_level2: pressure of instrument 1 (" + instrument +
                             ") cannot be told from its faults: frames 1 to " +
                             std::to_string(before) + " (";
    const auto at = own.find(head);
    ASSERT_NE(at, std::string::npos) << head << "\n" << own;
    const std::string line = own.substr(at, own.find('\n', at) - at);
    EXPECT_NE(line.find(" dbar) and frames " + std::to_string(before + 1) + " to 260 (" + after),
              std::string::npos)
        << line;
    EXPECT_TRUE(line.ends_with(" dbar) are out of reach of each other for a profiler at 5 m/s"))
        << line;
    EXPECT_EQ(own.find("cannot be told", at + line.size()), std::string::npos) << own;
}

class PressureGlitch : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder.emplace(fs::temp_directory_path() /
                       ("kelvara_e2e_glitch_" + std::to_string(::getpid())));
        root = folder->root;
        written["clean"] = folder->write("clean", recording({}));
        for (const FaultyCast& g : faultyCasts())
            written[g.name] = folder->write(g.name, g.recording);
        run = folder->run("4");
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    // A table of a cast's level file, read with the project's typed reader; empty without it.
    static WrittenTable table(const std::string& cast, const std::string& suffix,
                              const std::string& group, const std::string& name) {
        const std::vector<WrittenGroup> groups = kelvara::testing::readWrittenGroups(
            (root / "raw" / (cast + "_" + suffix + ".hdf")).string());
        const WrittenTable* t = findTable(groups, group, name);
        EXPECT_TRUE(t) << cast << "_" << suffix << " " << group << " " << name;
        return t ? *t : WrittenTable{};
    }

    // The profiler's pressure field as the simulator wrote it: the instrument and its values.
    static std::pair<std::string, std::vector<double>> recordedPressure(const std::string& cast) {
        for (const sim::WrittenInstrument& i : written.at(cast).instruments)
            for (const sim::WrittenField& f : i.fields)
                if (f.name == "PRES") return {i.frameTag, f.physical};
        return {};
    }

    // The depths the profiler fell through, from the simulator's own cast.
    static std::pair<double, double> trueRange(const FaultyCast& g) {
        const sim::RawRecording& r = g.recording;
        return {sim::castDepth(r, r.cycleSeconds * static_cast<double>(g.top)),
                sim::castDepth(r, r.cycleSeconds * static_cast<double>(g.bottom))};
    }

    // The values of the clean cast's table within a cast's true range.
    // `margin` is how far the depths must lie inside the range (a bin's half window).
    static std::vector<double> cleanWithin(const std::vector<double>& clean, const FaultyCast& g,
                                           double margin = 0) {
        const auto [top, bottom] = trueRange(g);
        std::vector<double> within;
        for (double z : clean)
            if (z - margin >= top - 1e-9 && z + margin <= bottom + 1e-9) within.push_back(z);
        return within;
    }

    // The depths a cast holds no light for, longer than a frame: its glitched or lost frames.
    static std::optional<std::pair<double, double>> gap(const FaultyCast& g) {
        const sim::RawRecording& r = g.recording;
        std::size_t first = r.lostFrom, count = r.lostCycles;
        if (g.glitched.size() > 1) {
            first = g.glitched.front();
            count = g.glitched.size();
        }
        if (count == 0) return std::nullopt;
        return std::pair{sim::castDepth(r, r.cycleSeconds * static_cast<double>(first)),
                         sim::castDepth(r, r.cycleSeconds * static_cast<double>(first + count))};
    }

    static std::optional<CastFolder> folder;
    static fs::path root;
    static std::map<std::string, sim::WrittenRecording> written;
    static kelvara::testing::ProgramRun run;
};
std::optional<CastFolder> PressureGlitch::folder;
fs::path PressureGlitch::root;
std::map<std::string, sim::WrittenRecording> PressureGlitch::written;
kelvara::testing::ProgramRun PressureGlitch::run;

// Every cast reaches Level 4; each glitched frame is one console line naming the profiler, the
// frame (counted from 1) and the value the simulator wrote, and the clean cast, the fast one and
// the one that lost frames have none.
TEST_F(PressureGlitch, EachGlitchIsNamedOnTheConsoleAndTheRunEndsWell) {
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    std::size_t lines = 0, glitched = 0;
    for (auto at = run.output.find("pressure glitch"); at != std::string::npos;
         at = run.output.find("pressure glitch", at + 1))
        ++lines;
    for (const FaultyCast& g : faultyCasts()) {
        SCOPED_TRACE(g.name);
        glitched += g.glitched.size();
        const auto [instrument, pres] = recordedPressure(g.name);
        // After the cast's own Level 2 heading and before the next.
        const auto heading = run.output.find("(Level 2) Reading HDF File: " + g.name + "_L1b.hdf");
        ASSERT_NE(heading, std::string::npos) << run.output;
        const auto written = run.output.find("(Level 2) Writing HDF File: " + g.name, heading);
        const std::string own = run.output.substr(heading, written - heading);
        EXPECT_EQ(own.find("pressure glitch") == std::string::npos, g.glitched.empty()) << own;
        for (std::size_t frame : g.glitched) {
            ASSERT_GT(pres.size(), frame);
            char value[32];
            std::snprintf(value, sizeof value, "%g", pres[frame]);
            const std::string line = "master_level1b_level2: pressure glitch in instrument 1 (" +
                                     instrument + "), frame " + std::to_string(frame + 1) + ": " +
                                     value + " dbar set to NaN\n";
            EXPECT_NE(own.find(line), std::string::npos) << line << own;
        }
    }
    EXPECT_EQ(lines, glitched) << run.output;
}

// The Level 2s down-cast grid runs over the depths the profiler fell through, no further, on the
// clean cast's grid; no depth is missing.
TEST_F(PressureGlitch, LevelTwoSKeepsTheDepthRangeOfTheCast) {
    const auto depthsOf = [](const std::string& cast) {
        const WrittenTable t = table(cast, "L2s", "Profiler", "ED_downcast");
        return t.columns.size() > 2 ? t.columns[2] : std::vector<double>{};
    };
    const std::vector<double> clean = depthsOf("clean");
    for (const FaultyCast& g : faultyCasts()) {
        SCOPED_TRACE(g.name);
        const std::vector<double> depth = depthsOf(g.name);
        ASSERT_GT(depth.size(), 300u);
        const auto [top, bottom] = trueRange(g);
        const double step = depth[1] - depth[0];
        EXPECT_GE(depth.front(), top - 1e-9);
        EXPECT_LT(depth.front(), top + step);
        EXPECT_LE(depth.back(), bottom + 1e-9);
        EXPECT_GT(depth.back(), bottom - step);
        for (std::size_t r = 1; r < depth.size(); ++r)
            ASSERT_NEAR(depth[r] - depth[r - 1], step, 1e-9) << "row " << r;
        if (g.cleanGrid) {
            EXPECT_EQ(depth, cleanWithin(clean, g));
        }
    }
}

// The Level 3a bins lie inside the cast's depth range and are those of the clean cast there;
// the cast that lost its first frame starts 15 cm lower, too low for the shallowest bin's 1 m
// window.
TEST_F(PressureGlitch, LevelThreeABinsCoverTheCastOnly) {
    const auto binsOf = [](const std::string& cast) {
        const WrittenTable t = table(cast, "L3a", "Profiler", "ED_downcast");
        return t.columns.size() > 2 ? t.columns[2] : std::vector<double>{};
    };
    const std::vector<double> clean = binsOf("clean");
    ASSERT_GT(clean.size(), 30u);
    for (const FaultyCast& g : faultyCasts()) {
        SCOPED_TRACE(g.name);
        const std::vector<double> bins = binsOf(g.name);
        const auto [top, bottom] = trueRange(g);
        ASSERT_GT(bins.size(), 20u);
        EXPECT_LT(bins.front(), top + 2);
        EXPECT_GT(bins.back(), bottom - 2);
        for (const double z : bins) {
            EXPECT_GE(z, top);
            EXPECT_LE(z, bottom);
        }
        if (g.cleanGrid) {
            EXPECT_EQ(bins, cleanWithin(clean, g, 1));
        }
    }
}

// Level 4 fits K over those bins: wherever the clean cast's K is the light field's attenuation to
// within 1 %, so is the faulty cast's, but within 3 m of depths it holds no light for (more than a
// frame glitched or lost), where the grid interpolates across the gap.
TEST_F(PressureGlitch, LevelFourKIsTheLightFieldsAsForTheCleanCast) {
    const WrittenTable clean = table("clean", "L4", "K Values", "K_ED");
    ASSERT_EQ(clean.columns.size(), 6u);
    for (const FaultyCast& g : faultyCasts()) {
        SCOPED_TRACE(g.name);
        const WrittenTable k = table(g.name, "L4", "K Values", "K_ED");
        ASSERT_EQ(k.fields, clean.fields);
        ASSERT_GT(k.columns[0].size(), 20u);
        std::size_t compared = 0;
        for (std::size_t r = 0; r < k.columns[0].size(); ++r) {
            const auto same =
                std::find(clean.columns[0].begin(), clean.columns[0].end(), k.columns[0][r]);
            // Deeper than the clean cast went: only the fast one, with no clean K to meet.
            if (same == clean.columns[0].end()) {
                ASSERT_FALSE(g.cleanGrid) << k.columns[0][r] << " m";
                continue;
            }
            const auto cr = static_cast<std::size_t>(same - clean.columns[0].begin());
            const auto without = gap(g);
            if (without && k.columns[0][r] > without->first - 3 &&
                k.columns[0][r] < without->second + 3)
                continue;
            for (std::size_t c = 0; c < 5; ++c) {
                const double want = sim::castLight(c).K;
                if (!(std::abs(clean.columns[1 + c][cr] - want) <= 0.01 * want)) continue;
                EXPECT_NEAR(k.columns[1 + c][r], want, g.kTolerance * want)
                    << k.fields[1 + c] << " at " << k.columns[0][r] << " m";
                ++compared;
            }
        }
        EXPECT_GT(compared, 80u);
    }
}

// A sensor that steps 500 dbar and stays there for most of the cast, or after the cast's first
// 10 s (the stretch after the step then holds more than four times the frames before it), or a
// port stuck at full scale from 10 s on: which depths are the cast's cannot be told, so each file
// is refused with one line naming the profiler and both stretches, and the run ends badly;
// nothing is written for them.
TEST(PressureGlitchRefused, ACastThatCannotBeToldFromItsFaultsIsRefused) {
    const CastFolder folder(fs::temp_directory_path() /
                            ("kelvara_e2e_glitch_refused_" + std::to_string(::getpid())));
    struct Refused {
        std::string name;
        sim::RawRecording recording;
        std::size_t before;
        std::string after;
    };
    const std::vector<Refused> refused = {
        {"stepped", steppedForGood(), 100, "5"},
        {"early", steppedForGood(40), 40, "50"},
        {"stuck", stuckForGood(40), 40, "1304.7 to 1304.7 dbar)"},
    };
    std::string instrument;
    for (const Refused& r : refused) instrument = profilerTag(folder.write(r.name, r.recording));
    const auto run = folder.run("2");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("pressure glitch"), std::string::npos) << run.output;
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        expectRefused(run.output, r.name, instrument, r.before, r.after);
        EXPECT_TRUE(fs::exists(folder.root / "raw" / (r.name + "_L1b.hdf")));
        EXPECT_FALSE(fs::exists(folder.root / "raw" / (r.name + "_L2.hdf")));
    }
    fs::remove_all(folder.root);
}

// The same through the main window's chain beside a dropout of eight frames: the dropout is named
// frame by frame and taken out, and its cast keeps the depths it fell through; the casts stepped
// from cycle 100 and from 10 s on are refused with their lines and get no Level 2 file.
TEST(PressureGlitchRefused, TheWindowsChainTakesOutTheSameAndRefusesTheSame) {
    namespace pg = platform::graphics;
    const CastFolder folder(fs::temp_directory_path() /
                            ("kelvara_e2e_glitch_window_" + std::to_string(::getpid())));
    const sim::RawRecording dropped = dropout(200, 8, 0);
    folder.write("dropped", dropped);
    const std::string instrument = profilerTag(folder.write("stepped", steppedForGood()));
    folder.write("early", steppedForGood(40));
    std::optional<kelvara::testing::WindowSession> session;
    session.emplace(folder.root / "appdata", folder.root / "work");
    kelvara::openMainWindow();
    pg::scriptedUser().chooseFolder((folder.root / "raw").string()).then([] {
        // The two casts of the test among the sample's.
        const double list = pg::ScriptedUser::findControl("listbox1");
        const platform::runtime::Value names = pg::get(list, "String");
        std::vector<double> chosen;
        for (std::size_t i = 0; i < names.numel(); ++i)
            if (names.cellAt(i).text() == "dropped.raw" ||
                names.cellAt(i).text() == "stepped.raw" || names.cellAt(i).text() == "early.raw")
                chosen.push_back(double(i + 1));
        ASSERT_EQ(chosen.size(), 3u);
        pg::ScriptedUser::setValueNow(list, platform::runtime::Value::row(chosen));
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdAdd"));
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdOK"));
    });
    std::string console, told;
    {
        platform::runtime::CapturePrint out;
        // The refused cast's chain ends at Level 2; the other cast goes on, and the window names
        // the refused one at the end of the run.
        kelvara::localProcessingSequence({"1a", "1b", "2", "2s"});
        console = out.text();
        for (double box :
             pg::findall(pg::kRoot, {{"Name", platform::runtime::Value("Processing Failed")}}))
            for (double t : pg::findall(box, {{"Style", platform::runtime::Value("text")}}))
                for (const auto& l : pg::get(t, "String").cellTexts()) told += l + "\n";
    }
    session.reset();
    for (const char* refused : {"stepped", "early"}) {
        EXPECT_NE(told.find(std::string(refused) + ".raw: Level 2 processing of"),
                  std::string::npos)
            << told;
        EXPECT_FALSE(fs::exists(folder.root / "raw" / (std::string(refused) + "_L2.hdf")));
    }
    EXPECT_EQ(told.find("dropped.raw"), std::string::npos) << told;
    expectRefused(console, "stepped", instrument);
    expectRefused(console, "early", instrument, 40, "50");
    for (std::size_t frame = 200; frame < 208; ++frame)
        EXPECT_NE(
            console.find("master_level1b_level2: pressure glitch in instrument 1 (" + instrument +
                         "), frame " + std::to_string(frame + 1) + ": -6 dbar set to NaN\n"),
            std::string::npos)
            << frame << console;
    const std::vector<WrittenGroup> groups =
        kelvara::testing::readWrittenGroups((folder.root / "raw" / "dropped_L2s.hdf").string());
    const WrittenTable* t = findTable(groups, "Profiler", "ED_downcast");
    ASSERT_TRUE(t) << console;
    ASSERT_GT(t->columns.size(), 2u);
    const std::vector<double>& depth = t->columns[2];
    ASSERT_GT(depth.size(), 300u);
    const double step = depth[1] - depth[0];
    const double top = sim::castDepth(dropped, 0);
    const double bottom = sim::castDepth(dropped, dropped.cycleSeconds * double(kCycles - 1));
    EXPECT_GE(depth.front(), top - 1e-9);
    EXPECT_LT(depth.front(), top + step);
    EXPECT_LE(depth.back(), bottom + 1e-9);
    EXPECT_GT(depth.back(), bottom - step);
    fs::remove_all(folder.root);
}

// A multicast station whose pressure glitches in its first frame, mid-way down the first drop
// (full scale) and in the second drop (zero counts), beside the same station recorded clean: the
// glitches are named, every cast is written, and the station's K is the clean station's, the
// attenuation of the light field.
TEST(PressureGlitchStation, TheStationsFitIsTheCleanStations) {
    const fs::path root =
        fs::temp_directory_path() / ("kelvara_e2e_glitch_station_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "work");
    const auto station = [&](const std::string& name,
                             const std::vector<sim::RawRecording::PressureGlitch>& glitches) {
        const fs::path appdata = root / ("appdata_" + name);
        sim::writeMulticastStation(appdata, root / name, nullptr, glitches);
        return runProgram(
            KELVARA_EXE,
            {"-I", "SimProfiler", "-P", "SimMulticast", "-R", (root / name).string(), "-L", "2"},
            {{"APPDATA", appdata.string()}}, (root / "work").string());
    };
    const auto clean = station("clean", {});
    const auto glitched = station("glitched", {{0, 65535}, {20, 65535}, {70, 0}});
    for (const auto* run : {&clean, &glitched}) {
        EXPECT_EQ(run->status, 0) << run->output;
        EXPECT_EQ(run->output.find("failed"), std::string::npos) << run->output;
        // No regression of the station's fit meets a record without a depth.
        EXPECT_EQ(run->output.find("NaN values regression"), std::string::npos) << run->output;
    }
    for (const char* line : {"frame 1: 1304.7 dbar", "frame 21: 1304.7 dbar", "frame 71: -6 dbar"})
        EXPECT_NE(glitched.output.find(line), std::string::npos) << line << glitched.output;
    for (int p = 1; p <= 3; ++p)
        EXPECT_TRUE(
            fs::exists(root / "glitched" / ("station01_P" + std::to_string(p) + "_L2s.hdf")));
    const auto kOf = [&](const std::string& name) {
        return tableBlock(root / name / "Ascii Files" / "station01_MC_L4.dat", "K_ED");
    };
    const std::vector<double> cleanK = kOf("clean"), k = kOf("glitched");
    ASSERT_EQ(cleanK.size(), 5u);
    ASSERT_EQ(k.size(), 5u);
    for (std::size_t w = 0; w < k.size(); ++w) {
        SCOPED_TRACE(w);
        EXPECT_NEAR(k[w], cleanK[w], 0.01 * cleanK[w]);
        const double recorded = sim::recordedAttenuation(w, sim::kStationLightDrift);
        EXPECT_NEAR(k[w], recorded, 0.02 * recorded);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace pressure_glitch
