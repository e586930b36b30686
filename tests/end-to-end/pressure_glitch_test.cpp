// A 40 m cast whose pressure port sends one frame no falling profiler could produce (full-scale
// counts read as 1304.7 dbar, zero counts as -6 dbar, or full scale in the very first frame), run
// in batch from raw to Level 4 beside the same cast recorded clean: the glitch is named on the
// console and taken out, and every level keeps the depth range the profiler really fell through
// and the light field's attenuation. So does a multicast station whose drops glitch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime/atomic_file.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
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

// A glitched cast: its name, the profiler frame (from 0) and the counts its pressure field holds.
struct GlitchedCast {
    std::string name;
    std::size_t frame;
    std::uint64_t counts;
};
const std::vector<GlitchedCast> kGlitched = {
    {"spike", 130, 65535},  // mid-cast, read as 1304.7 dbar
    {"negative", 230, 0},   // near the bottom, read as -6 dbar
    {"first", 0, 65535},    // the first frame: the record begins without a pressure
};

sim::RawRecording recording(const std::vector<sim::RawRecording::PressureGlitch>& glitches) {
    sim::RawRecording r;
    r.cycles = kCycles;
    r.gpsClockAhead = 180;
    r.pressureGlitches = glitches;
    return r;
}

class PressureGlitch : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("kelvara_e2e_glitch_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "work");
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
            fs::copy_file(fs::path(KELVARA_EXE).parent_path() / f, root / "work" / f);
        // The sample's context and parameter set, without its casts.
        sim::Sample sample;
        sample.casts = 0;
        sample.tiltedCast = false;
        sim::writeSample(root / "appdata", root / "raw", sample);
        const sim::Context context = sim::loggerContext({.name = sample.contextName});
        const auto write = [&](const std::string& name, const sim::RawRecording& r) {
            sim::WrittenRecording w;
            platform::runtime::writeWholeFile(root / "raw" / (name + ".raw"),
                                              sim::rawRecording(context, r, &w));
            written[name] = std::move(w);
        };
        write("clean", recording({}));
        for (const GlitchedCast& g : kGlitched) write(g.name, recording({{g.frame, g.counts}}));
        run = runProgram(KELVARA_EXE,
                         {"-I", sample.contextName, "-P", sample.parameterSetName, "-R",
                          (root / "raw").string(), "-L", "4"},
                         {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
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

    // The depths the profiler fell through, from the simulator's own cast: its first and last
    // frame, or the second for a cast whose first frame holds no pressure.
    static std::pair<double, double> trueRange(std::size_t firstFrame = 0) {
        const sim::RawRecording r = recording({});
        return {sim::castDepth(r, r.cycleSeconds * static_cast<double>(firstFrame)),
                sim::castDepth(r, r.cycleSeconds * static_cast<double>(kCycles - 1))};
    }

    static fs::path root;
    static std::map<std::string, sim::WrittenRecording> written;
    static kelvara::testing::ProgramRun run;
};
fs::path PressureGlitch::root;
std::map<std::string, sim::WrittenRecording> PressureGlitch::written;
kelvara::testing::ProgramRun PressureGlitch::run;

// Every cast reaches Level 4; each glitch is one console line naming the profiler, the frame
// (counted from 1) and the value the simulator wrote, and the clean cast has none.
TEST_F(PressureGlitch, EachGlitchIsNamedOnTheConsoleAndTheRunEndsWell) {
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    std::size_t lines = 0;
    for (auto at = run.output.find("pressure glitch"); at != std::string::npos;
         at = run.output.find("pressure glitch", at + 1))
        ++lines;
    EXPECT_EQ(lines, kGlitched.size()) << run.output;
    for (const GlitchedCast& g : kGlitched) {
        SCOPED_TRACE(g.name);
        const auto [instrument, pres] = recordedPressure(g.name);
        ASSERT_GT(pres.size(), g.frame);
        char value[32];
        std::snprintf(value, sizeof value, "%g", pres[g.frame]);
        const std::string line = "master_level1b_level2: pressure glitch in instrument 1 (" +
                                 instrument + "), frame " + std::to_string(g.frame + 1) + ": " +
                                 value + " dbar set to NaN\n";
        // After the cast's own Level 2 heading.
        const auto heading = run.output.find("(Level 2) Reading HDF File: " + g.name + "_L1b.hdf");
        ASSERT_NE(heading, std::string::npos) << run.output;
        const auto at = run.output.find(line, heading);
        EXPECT_NE(at, std::string::npos) << line << run.output;
        EXPECT_LT(at, run.output.find("(Level 2) Writing HDF File: " + g.name, heading));
    }
}

// The Level 2s down-cast grid runs over the depths the profiler fell through, no further, and is
// the clean cast's grid; no depth is missing.
TEST_F(PressureGlitch, LevelTwoSKeepsTheDepthRangeOfTheCast) {
    const auto depthsOf = [](const std::string& cast) {
        const WrittenTable t = table(cast, "L2s", "Profiler", "ED_downcast");
        return t.columns.size() > 2 ? t.columns[2] : std::vector<double>{};
    };
    const std::vector<double> clean = depthsOf("clean");
    for (const GlitchedCast& g : kGlitched) {
        SCOPED_TRACE(g.name);
        const std::vector<double> depth = depthsOf(g.name);
        ASSERT_GT(depth.size(), 300u);
        const auto [top, bottom] = trueRange(g.frame == 0 ? 1 : 0);
        const double step = depth[1] - depth[0];
        EXPECT_GE(depth.front(), top - 1e-9);
        EXPECT_LT(depth.front(), top + step);
        EXPECT_LE(depth.back(), bottom + 1e-9);
        EXPECT_GT(depth.back(), bottom - step);
        for (std::size_t r = 1; r < depth.size(); ++r)
            ASSERT_NEAR(depth[r] - depth[r - 1], step, 1e-9) << "row " << r;
        // The cast without its first frame starts one grid step lower, on the same grid.
        const std::size_t skipped = g.frame == 0 ? clean.size() - depth.size() : 0;
        EXPECT_LE(skipped, 2u);
        EXPECT_EQ(depth, std::vector<double>(clean.begin() + static_cast<std::ptrdiff_t>(skipped),
                                             clean.end()));
    }
}

// The Level 3a bins lie inside the cast's depth range and are those of the clean cast; the cast
// that lost its first frame starts 15 cm lower, too low for the shallowest bin's 1 m window.
TEST_F(PressureGlitch, LevelThreeABinsCoverTheCastOnly) {
    const auto binsOf = [](const std::string& cast) {
        const WrittenTable t = table(cast, "L3a", "Profiler", "ED_downcast");
        return t.columns.size() > 2 ? t.columns[2] : std::vector<double>{};
    };
    const std::vector<double> clean = binsOf("clean");
    const auto [top, bottom] = trueRange();
    ASSERT_GT(clean.size(), 30u);
    EXPECT_LT(clean.front(), top + 2);
    EXPECT_GT(clean.back(), bottom - 2);
    for (const GlitchedCast& g : kGlitched) {
        SCOPED_TRACE(g.name);
        const std::vector<double> bins = binsOf(g.name);
        const std::size_t shallowest = g.frame == 0 ? 1 : 0;
        EXPECT_EQ(bins, std::vector<double>(clean.begin() + static_cast<std::ptrdiff_t>(shallowest),
                                            clean.end()));
        for (const double z : bins) {
            EXPECT_GE(z, top);
            EXPECT_LE(z, bottom);
        }
    }
}

// Level 4 fits K over those bins: wherever the clean cast's K is the light field's attenuation to
// within 1 %, so is the glitched cast's.
TEST_F(PressureGlitch, LevelFourKIsTheLightFieldsAsForTheCleanCast) {
    const WrittenTable clean = table("clean", "L4", "K Values", "K_ED");
    ASSERT_EQ(clean.columns.size(), 6u);
    for (const GlitchedCast& g : kGlitched) {
        SCOPED_TRACE(g.name);
        const WrittenTable k = table(g.name, "L4", "K Values", "K_ED");
        ASSERT_EQ(k.fields, clean.fields);
        ASSERT_GT(k.columns[0].size(), 30u);
        std::size_t compared = 0;
        for (std::size_t r = 0; r < k.columns[0].size(); ++r) {
            const auto same =
                std::find(clean.columns[0].begin(), clean.columns[0].end(), k.columns[0][r]);
            ASSERT_NE(same, clean.columns[0].end()) << k.columns[0][r] << " m";
            const auto cr = static_cast<std::size_t>(same - clean.columns[0].begin());
            for (std::size_t c = 0; c < 5; ++c) {
                const double want = sim::castLight(c).K;
                if (!(std::abs(clean.columns[1 + c][cr] - want) <= 0.01 * want)) continue;
                EXPECT_NEAR(k.columns[1 + c][r], want, 0.01 * want)
                    << k.fields[1 + c] << " at " << k.columns[0][r] << " m";
                ++compared;
            }
        }
        EXPECT_GT(compared, 120u);
    }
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
        EXPECT_NEAR(k[w], sim::castLight(w).K, 0.05 * sim::castLight(w).K);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace pressure_glitch
