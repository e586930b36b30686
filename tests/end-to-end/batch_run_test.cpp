// A scientist's batch run: context, parameter set and raw files in place, kelvara from the
// command line, level files checked with an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/support/level_tables.h"
#include "tests/support/outside_tools.h"
#include "tests/support/physical_values.h"
#include "tests/support/run_program.h"
#include "tests/support/value_lists.h"

namespace fs = std::filesystem;
using kelvara::testing::keptFrames;
using kelvara::testing::runProgram;
using kelvara::testing::tiltEdited;

namespace {

class BatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_e2e_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "work");
        // The program runs in "work", beside the installation's solar table.
        kelvara::testing::installSolarTable(root / "work");
        sim::Sample sample;
        raws = sim::writeSample(root / "appdata", root / "raw", sample, &written);
    }
    void TearDown() override { fs::remove_all(root); }

    kelvara::testing::ProgramRun kelvara(const std::string& level) {
        return runProgram(
            KELVARA_EXE,
            {"-I", "SimProfiler", "-P", "SimStandard", "-R", (root / "raw").string(), "-L", level},
            {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }

    fs::path level1b(const std::string& raw) const {
        return root / "raw" / (raw.substr(0, raw.size() - 4) + "_L1b.hdf");
    }

    fs::path root;
    std::vector<std::string> raws;
    std::vector<sim::WrittenRecording> written;
};

// Every cast reaches Level 1b without a failure line, and its values are the physical values
// the simulator encoded.
TEST_F(BatchRun, EveryRawFileReachesLevelOneBWithThePhysicalValuesRecorded) {
    const auto run = kelvara("1b");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Batch Processing started."), std::string::npos);
    EXPECT_NE(run.output.find("Batch Processing completed.\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    ASSERT_EQ(raws.size(), 6u);
    ASSERT_EQ(written.size(), raws.size());
    for (std::size_t k = 0; k < raws.size(); ++k) {
        const std::string base = raws[k].substr(0, raws[k].size() - 4);
        EXPECT_TRUE(fs::exists(root / "raw" / (base + "_L1a.hdf"))) << base;
        ASSERT_TRUE(fs::exists(level1b(raws[k]))) << base;
        platform::runtime::CapturePrint quiet;
        const kelvara::GetLevel1bDataResult l =
            kelvara::get_level1b_data((root / "raw").string() + "/", base + "_L1b.hdf");
        ASSERT_EQ(l.error, 0) << quiet.text();
        SCOPED_TRACE(base);
        EXPECT_GT(kelvara::testing::expectPhysicalValues(l, written[k]), 1000u);
    }
}

// Every cast goes on to Level 2: the file reads back with the Level 1b tags followed by the
// step's own, in order, and the derived sensors last on the profiler.
TEST_F(BatchRun, EveryRawFileReachesLevelTwoWithItsTagsInOrder) {
    const auto run = kelvara("2");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
    ASSERT_EQ(written.size(), raws.size());
    for (std::size_t k = 0; k < raws.size(); ++k) {
        const std::string base = raws[k].substr(0, raws[k].size() - 4);
        SCOPED_TRACE(base);
        platform::runtime::CapturePrint quiet;
        const kelvara::GetLevel1bDataResult l1b =
            kelvara::get_level1b_data((root / "raw").string() + "/", base + "_L1b.hdf");
        const kelvara::GetLevel1bDataResult l2 =
            kelvara::get_level1b_data((root / "raw").string() + "/", base + "_L2.hdf");
        ASSERT_EQ(l1b.error, 0) << quiet.text();
        ASSERT_EQ(l2.error, 0) << quiet.text();
        std::vector<std::string> want = kelvara::testing::texts(l1b.fulltagC);
        for (const char* tag : {"DEGLITCH_PRODAT", "DEGLITCH_REFDAT", "STRAY_LIGHT_CORRECT",
                                "THERMAL_RESPONSIVITY_CORRECT", "LOGGER_START"})
            want.push_back(tag);
        EXPECT_EQ(kelvara::testing::texts(l2.fulltagC), want);
        const std::vector<std::string> values = kelvara::testing::texts(l2.tagDatC);
        ASSERT_GE(values.size(), 2u);
        EXPECT_EQ(values[values.size() - 2], "OFF");
        // The logger's first sample: the earliest stamp of any frame the simulator wrote.
        std::pair<double, double> first{INFINITY, INFINITY};
        for (const sim::WrittenInstrument& instrument : written[k].instruments) {
            const std::vector<double>*date = nullptr, *time = nullptr;
            for (const sim::WrittenField& f : instrument.fields) {
                if (f.name == "DATETAG") date = &f.numbers;
                if (f.name == "TIMETAG2") time = &f.numbers;
            }
            for (std::size_t r = 0; date && time && r < date->size(); ++r)
                first = std::min(first, std::pair{(*date)[r], (*time)[r]});
        }
        char start[64];
        std::snprintf(start, sizeof start, "%07.0f %09.0f", first.first, first.second);
        EXPECT_EQ(values.back(), start);
        bool profiler = false;
        for (std::size_t i = 0; i < l2.Instrument_TypeC.numel(); ++i) {
            if (l2.Instrument_TypeC.cellAt(i).text() != "Profiler") continue;
            profiler = true;
            const std::vector<std::string> sensors = kelvara::testing::texts(l2.SensorC.cellAt(i));
            ASSERT_GE(sensors.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(sensors.end() - 2, sensors.end()),
                      (std::vector<std::string>{"ABS_TILT", "VELOCITY"}));
            EXPECT_FALSE(tiltEdited(l2, i).empty());
        }
        EXPECT_TRUE(profiler);
        // The timer is made strictly increasing; everything else keeps its physical values in
        // the frames profile editing kept.
        EXPECT_GT(
            kelvara::testing::expectPhysicalValues(l2, keptFrames(written[k], l1b, l2), {"TIMER"}),
            1000u);
        for (std::size_t i = 0; i < l2.SensorC.numel(); ++i) {
            const std::vector<std::string> sensors = kelvara::testing::texts(l2.SensorC.cellAt(i));
            const auto t = std::find(sensors.begin(), sensors.end(), "TIMER");
            if (t == sensors.end()) continue;
            const std::vector<double> timer = kelvara::testing::nums(
                l2.DatC.cellAt(i).cellAt(static_cast<std::size_t>(t - sensors.begin())).cellAt(0));
            for (std::size_t f = 1; f < timer.size(); ++f)
                EXPECT_GT(timer[f], timer[f - 1]) << "instrument " << i + 1 << " frame " << f + 1;
        }
    }
}

// The tilted cast loses its tilted records near the surface and near the bottom: the Level 2
// profiler starts just after the last tilted record of the descent and ends just before the first
// tilted record near the bottom, and says so in "TILT_EDITED".
TEST_F(BatchRun, TheTiltedCastIsCutToItsUprightDescent) {
    const auto run = kelvara("2");
    ASSERT_EQ(run.status, 0) << run.output;
    platform::runtime::CapturePrint quiet;
    const std::string folder = (root / "raw").string() + "/";
    const kelvara::GetLevel1bDataResult l1b = kelvara::get_level1b_data(folder, "tilt01_L1b.hdf");
    const kelvara::GetLevel1bDataResult l2 = kelvara::get_level1b_data(folder, "tilt01_L2.hdf");
    ASSERT_EQ(l1b.error, 0) << quiet.text();
    ASSERT_EQ(l2.error, 0) << quiet.text();
    ASSERT_EQ(kelvara::testing::texts(l2.Instrument_TypeC).front(), "Profiler");
    const std::vector<double> before = kelvara::testing::nums(l1b.PosFrameC.cellAt(0));
    const std::vector<double> after = kelvara::testing::nums(l2.PosFrameC.cellAt(0));
    ASSERT_FALSE(after.empty());
    EXPECT_LT(after.size(), before.size());
    EXPECT_GT(after.size(), before.size() / 2);
    EXPECT_EQ(tiltEdited(l2, 0), platform::runtime::num2str(after.front()) + " " +
                                     platform::runtime::num2str(after.back()));

    // The X tilt of the Level 1b records by frame position.
    const std::vector<std::string> sensors = kelvara::testing::texts(l1b.SensorC.cellAt(0));
    const auto tilt = std::find(sensors.begin(), sensors.end(), "TILT");
    ASSERT_NE(tilt, sensors.end());
    const std::vector<double> x = kelvara::testing::nums(
        l1b.DatC.cellAt(0).cellAt(static_cast<std::size_t>(tilt - sensors.begin())).cellAt(0));
    ASSERT_EQ(x.size(), before.size());
    const auto first = static_cast<std::size_t>(
        std::find(before.begin(), before.end(), after.front()) - before.begin());
    const auto last = static_cast<std::size_t>(
        std::find(before.begin(), before.end(), after.back()) - before.begin());
    ASSERT_GT(first, 0u);
    ASSERT_LT(last + 1, before.size());
    EXPECT_GT(x[first - 1], 5);
    EXPECT_GT(x[last + 1], 5);
    for (std::size_t k = first; k <= last; ++k) EXPECT_LT(std::fabs(x[k]), 4) << "record " << k + 1;
    // The kept stretch is whole: every frame between its ends.
    EXPECT_EQ(std::vector<double>(before.begin() + static_cast<std::ptrdiff_t>(first),
                                  before.begin() + static_cast<std::ptrdiff_t>(last) + 1),
              after);
    // The other instruments keep every frame and claim no cut.
    for (std::size_t i = 1; i < l2.PosFrameC.numel(); ++i) {
        EXPECT_EQ(l2.PosFrameC.cellAt(i).numel(), l1b.PosFrameC.cellAt(i).numel()) << i;
        EXPECT_EQ(tiltEdited(l2, i), "") << i;
    }
}

// A station where the profiler was dropped three times, run with the multicast parameter set:
// one Level 2 file per drop, each cut to the pressure window, and none for the whole record.
TEST_F(BatchRun, AMulticastRecordBecomesOneLevelTwoFilePerCast) {
    const fs::path station = root / "station";
    const std::string raw = sim::writeMulticastStation(root / "appdata", station);
    const auto run = runProgram(
        KELVARA_EXE, {"-I", "SimProfiler", "-P", "SimMulticast", "-R", station.string(), "-L", "2"},
        {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
    const std::string stem = raw.substr(0, raw.size() - 4) + "_";
    EXPECT_FALSE(fs::exists(station / (stem + "L2.hdf")));
    EXPECT_FALSE(fs::exists(station / (stem + "P4_L2.hdf")));
    std::string range;  // the kept frames, the same in every cast
    for (int p = 1; p <= 3; ++p) {
        const std::string name = stem + "P" + std::to_string(p) + "_L2.hdf";
        SCOPED_TRACE(name);
        platform::runtime::CapturePrint quiet;
        const kelvara::GetLevel1bDataResult l2 =
            kelvara::get_level1b_data(station.string() + "/", name);
        ASSERT_EQ(l2.error, 0) << quiet.text();
        for (std::size_t i = 0; i < l2.Instrument_TypeC.numel(); ++i) {
            if (l2.Instrument_TypeC.cellAt(i).text() != "Profiler") continue;
            const std::vector<std::string> entries = kelvara::testing::texts(l2.ASensorC.cellAt(i));
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back(), "TILT_EDITED");
            const std::string kept = kelvara::testing::texts(l2.ADatC.cellAt(i)).back();
            EXPECT_TRUE(range.empty() || kept == range) << kept;
            range = kept;
            const std::vector<std::string> sensors = kelvara::testing::texts(l2.SensorC.cellAt(i));
            const auto pres = std::find(sensors.begin(), sensors.end(), "PRES");
            ASSERT_NE(pres, sensors.end());
            const std::vector<double> depth =
                kelvara::testing::nums(l2.DatC.cellAt(i)
                                           .cellAt(static_cast<std::size_t>(pres - sensors.begin()))
                                           .cellAt(0));
            EXPECT_GT(depth.size(), 10u);
            for (double d : depth) {
                EXPECT_GE(d, 0.5);
                EXPECT_LE(d, 10.0);
            }
            // Each drop reaches about 7 m; a cast spans most of it.
            EXPECT_GT(depth.back() - depth.front(), 3.0);
        }
    }
    EXPECT_FALSE(range.empty());
}

TEST_F(BatchRun, AnIndependentReaderListsTheInstrumentGroups) {
    KELVARA_NEED_HDP();
    ASSERT_EQ(kelvara("1b").status, 0);
    for (const auto& raw : raws) {
        const std::string listing =
            runProgram(kelvara::testing::onPath("hdp"), {"dumpvg", "-h", level1b(raw).string()})
                .output;
        for (const char* group : {"Profiler", "Reference", "GPS"})
            EXPECT_NE(listing.find(group), std::string::npos) << group << "\n" << listing;
    }
}

TEST_F(BatchRun, ACorruptRawFileIsNamedAndTheOthersAreProcessed) {
    {
        std::ofstream bad(root / "raw" / "cast00.raw", std::ios::binary);
        bad << std::string(4096, '\x5a');
    }
    const auto run = kelvara("1b");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("files failed: cast00.raw"), std::string::npos) << run.output;
    for (const auto& raw : raws)
        EXPECT_TRUE(fs::exists(root / "raw" / (raw.substr(0, raw.size() - 4) + "_L1b.hdf"))) << raw;
}

// Asked for, every step that ran says once what it cost, and a step that broke says nothing;
// unasked, a run prints no such line.
TEST_F(BatchRun, StepTimesNameEachStepThatRanOnceWithItsCost) {
    {
        std::ofstream bad(root / "raw" / "cast00.raw", std::ios::binary);
        bad << std::string(4096, '\x5a');
    }
    const auto run = runProgram(
        KELVARA_EXE,
        {"-I", "SimProfiler", "-P", "SimStandard", "-R", (root / "raw").string(), "-L", "1b"},
        {{"APPDATA", (root / "appdata").string()}, {"KELVARA_STEP_TIMES", "1"}},
        (root / "work").string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.find("step time: cast00.raw"), std::string::npos) << run.output;
    for (const auto& raw : raws)
        for (const char* level : {"1a", "1b"}) {
            const std::string mark = "kelvara step time: " + raw + " Level " + level + " ";
            const std::size_t at = run.output.find(mark);
            ASSERT_NE(at, std::string::npos) << mark << "\n" << run.output;
            EXPECT_EQ(run.output.find(mark, at + 1), std::string::npos) << mark;
            double wall = -1, cpu = -1, sys = -1;
            long peakKb = 0, faults = -1;
            ASSERT_EQ(std::sscanf(run.output.c_str() + at + mark.size(),
                                  "%lf s wall %lf s cpu %ld kB peak %lf s sys %ld page faults",
                                  &wall, &cpu, &peakKb, &sys, &faults),
                      5)
                << run.output.substr(at, 160);
            EXPECT_GE(wall, 0);
            EXPECT_GE(cpu, 0);
            EXPECT_GT(peakKb, 0);
            // The system time is part of the CPU time; a step that makes a file touches memory.
            EXPECT_GE(sys, 0);
            EXPECT_LE(sys, cpu + 1e-6);
            EXPECT_GT(faults, 0);
        }
    const auto plain = kelvara("1a");
    EXPECT_EQ(plain.output.find("step time"), std::string::npos) << plain.output;
}

using kelvara::testing::readTable;
using kelvara::testing::TableColumns;

// Every cast goes on to Level 2s: the merged file holds the profiler, reference and GPS groups
// with their leading fields and units, the file says its level and depth resolution, and the
// profiler's down-cast on its depth grid is the light field the simulator cast through.
TEST_F(BatchRun, EveryRawFileReachesLevelTwoSOnTheSimulatedLightField) {
    const auto run = kelvara("2s");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Batch Processing completed.\n"), std::string::npos) << run.output;
    ASSERT_EQ(written.size(), raws.size());
    const bool hdp = !kelvara::testing::onPath("hdp").empty();
    for (std::size_t k = 0; k < raws.size(); ++k) {
        const std::string base = raws[k].substr(0, raws[k].size() - 4);
        SCOPED_TRACE(base);
        const fs::path file = root / "raw" / (base + "_L2s.hdf");
        ASSERT_TRUE(fs::exists(file));
        if (hdp) {
            const auto tool = [&](const char* what, std::vector<std::string> extra) {
                extra.insert(extra.begin(), what);
                extra.push_back(file.string());
                return runProgram(kelvara::testing::onPath("hdp"), extra).output;
            };
            const std::string groups = tool("dumpvg", {"-h"});
            for (const char* group : {"Profiler", "Reference", "GPS"})
                EXPECT_NE(groups.find("name = " + std::string(group) + ";"), std::string::npos)
                    << group << "\n"
                    << groups;
            const std::string ed = tool("dumpvd", {"-n", "ED_downcast"});
            EXPECT_NE(ed.find("fields = [Datetag, Timetag2, Depth, 412.00,"), std::string::npos)
                << ed;
            EXPECT_NE(ed.find("attr0: name=Units"), std::string::npos) << ed;
            const std::string sds = tool("dumpsds", {"-h"});
            const auto valueOf = [&](const std::string& name) {
                const auto at = sds.find("Name = " + name);
                const auto v = sds.find("Value = ", at);
                return at == std::string::npos || v == std::string::npos
                           ? std::string()
                           : sds.substr(v + 8, sds.find('\n', v) - v - 8);
            };
            EXPECT_EQ(valueOf("PROCESSING_LEVEL"), "2s") << sds;
            EXPECT_EQ(valueOf("DEPTH_RESOLUTION"), "0.1 m") << sds;
        }
        // The simulator's ED channels against pressure, one curve per channel, for the plain
        // casts (the tilted one is cut by profile editing first).
        if (!base.starts_with("cast")) continue;
        const sim::WrittenInstrument& profiler = written[k].instruments.front();
        std::vector<double> pres;
        std::vector<std::vector<double>> ed;
        for (const sim::WrittenField& f : profiler.fields) {
            if (f.name == "PRES") pres = f.physical;
            if (f.name == "ED") ed.push_back(f.physical);
        }
        ASSERT_EQ(ed.size(), 5u);
        const TableColumns merged = readTable(file, "ED_downcast");
        ASSERT_EQ(merged.fields.size(), 8u);
        ASSERT_EQ(merged.fields[2], "Depth");
        const std::vector<double>& depth = merged.columns[2];
        ASSERT_GT(depth.size(), 40u);
        // Whole centimetres, 10 cm apart.
        for (std::size_t r = 1; r < depth.size(); ++r)
            EXPECT_NEAR(depth[r] - depth[r - 1], 0.1, 1e-9);
        std::size_t compared = 0;
        for (std::size_t c = 0; c < ed.size(); ++c) {
            ASSERT_EQ(ed[c].size(), pres.size());
            for (std::size_t r = 0; r < depth.size(); ++r) {
                // The channels and the pressure change in steps at different frames: the
                // merged value lies within what the frames within 1.5 m recorded.
                double lo = HUGE_VAL, hi = -HUGE_VAL;
                for (std::size_t f = 0; f < pres.size(); ++f) {
                    if (std::abs(pres[f] - depth[r]) > 1.5) continue;
                    lo = std::min(lo, ed[c][f]);
                    hi = std::max(hi, ed[c][f]);
                }
                if (lo > hi) continue;
                EXPECT_GE(merged.columns[3 + c][r], lo * 0.99)
                    << "channel " << c << " at " << depth[r] << " m";
                EXPECT_LE(merged.columns[3 + c][r], hi * 1.01)
                    << "channel " << c << " at " << depth[r] << " m";
                // Light only fades on the way down.
                if (r > 0) {
                    EXPECT_LE(merged.columns[3 + c][r], merged.columns[3 + c][r - 1]);
                }
                ++compared;
            }
        }
        EXPECT_GT(compared, 200u);
    }
}

// Every cast goes on to Level 4: the file holds the vgroups of the products this build has, and
// the K of the down-cast irradiance is the attenuation of the light field the chain delivered at
// Level 3a and, within what the chain's corrections and 1 m bins leave of it, the one the
// simulator cast its light through. Without a solar table the run still ends.
TEST_F(BatchRun, EveryRawFileReachesLevelFourWithTheSimulatedAttenuation) {
    const auto run = kelvara("4");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Batch Processing completed.\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("processing is not available"), std::string::npos) << run.output;
    const bool hdp = !kelvara::testing::onPath("hdp").empty();
    const bool kValues = platform::runtime::findEntryPoint("profilerregression") != nullptr;
    std::vector<std::string> groups = {"Surface Optical Data"};
    if (kValues) groups.push_back("K Values");
    if (platform::runtime::findEntryPoint("photosyntheticradiation"))
        groups.push_back("Photosynthetically Available Radiation");
    if (platform::runtime::findEntryPoint("energyflux")) groups.push_back("Energy Fluxes");
    const bool surface = platform::runtime::findEntryPoint("waterleavingradiance") != nullptr;
    if (surface)
        for (const char* g : {"Water Leaving Radiances", "Surface Reflectances",
                              "Surface Remote Sensing Reflectances"})
            groups.push_back(g);
    // The simulator's attenuation per channel (1/m), its upwelling radiance (uW/cm^2/nm/sr) and
    // downwelling irradiance (uW/cm^2/nm) just below the surface.
    const std::vector<double> kd = {0.035, 0.03, 0.025, 0.07, 0.45};
    const std::vector<double> lu0 = {1.6, 1.9, 2.0, 1.4, 0.5};
    const std::vector<double> ed0 = {95, 110, 110, 105, 80};
    for (const std::string& raw : raws) {
        const std::string base = raw.substr(0, raw.size() - 4);
        SCOPED_TRACE(base);
        const fs::path file = root / "raw" / (base + "_L4.hdf");
        ASSERT_TRUE(fs::exists(file)) << run.output;
        if (hdp) {
            const std::string listed =
                runProgram(kelvara::testing::onPath("hdp"), {"dumpvg", "-h", file.string()}).output;
            for (const std::string& group : groups)
                EXPECT_NE(listed.find("name = " + group + ";"), std::string::npos) << group << "\n"
                                                                                   << listed;
        }
        if (surface) {
            EXPECT_TRUE(fs::exists(root / "raw" / "Ascii Files" / (base + "_SRF_L4.dat")));
            EXPECT_EQ(run.output.find("load_et_irradiance"), std::string::npos) << run.output;
        }
        if (!kValues || !base.starts_with("cast")) continue;
        if (surface) {
            // The water-leaving radiance the light field sends through the sea surface; F0 from
            // the solar table, and Lwn = Lw F0 / Es over the reference's Es (the light field's
            // Ed0 within its 2 % flicker).
            const TableColumns lw = readTable(file, "Lw");
            const TableColumns f0 = readTable(file, "F0_ES");
            const TableColumns lwn = readTable(file, "Lwn");
            ASSERT_EQ(lw.fields.size(), lu0.size());
            ASSERT_EQ(f0.fields.size(), lu0.size());
            ASSERT_EQ(lwn.fields.size(), lu0.size());
            for (std::size_t c = 0; c < lu0.size(); ++c) {
                const sim::CastLight light = sim::castLight(c);
                EXPECT_NEAR(lw.columns[c].at(0), light.Lw, 0.01 * light.Lw)
                    << "Lw at " << lw.fields[c];
                const double w = platform::runtime::str2double(f0.fields[c]);
                const double F0 = kelvara::testing::thuillierTable().at(w);
                EXPECT_NEAR(f0.columns[c].at(0), F0, 1e-3);
                const double want = light.Lw * F0 / light.Ed0;
                EXPECT_NEAR(lwn.columns[c].at(0), want, 0.025 * want) << "Lwn at " << lwn.fields[c];
            }
            // The surface reflectance 100 * 4.5 Lw / Es, and the remote-sensing reflectance
            // Lw / Ed(0+), the light field's Ed0 carried into air.
            const TableColumns rfl = readTable(file, "RFL");
            const TableColumns rsr = readTable(file, "RSR");
            ASSERT_EQ(rfl.fields.size(), lu0.size());
            ASSERT_EQ(rsr.fields.size(), lu0.size());
            for (std::size_t c = 0; c < lu0.size(); ++c) {
                const sim::CastLight light = sim::castLight(c);
                const double r = 100 * 4.5 * light.Lw / light.Ed0;
                const double rs = light.Lw * (1 - sim::kSurfaceAlbedo) / light.Ed0;
                EXPECT_NEAR(rfl.columns[c].at(0), r, 0.025 * r) << "RFL at " << rfl.fields[c];
                EXPECT_NEAR(rsr.columns[c].at(0), rs, 0.025 * rs) << "RSR at " << rsr.fields[c];
            }
        }
        const TableColumns k = readTable(file, "K_ED");
        const TableColumns ed = readTable(root / "raw" / (base + "_L3a.hdf"), "ED_downcast");
        ASSERT_EQ(k.fields.size(), 1 + kd.size());
        ASSERT_EQ(ed.fields.size(), 3 + kd.size());
        EXPECT_EQ(k.fields[0], "Depth");
        const std::vector<double>& depth = ed.columns[2];
        ASSERT_EQ(k.columns[0], depth);
        const std::size_t rows = depth.size();
        ASSERT_GE(rows, 3u);
        for (std::size_t c = 0; c < kd.size(); ++c) {
            const std::vector<double>& light = ed.columns[3 + c];
            // A least-squares slope is a weighted mean of the slopes between its points: each K
            // lies among the attenuations between the samples near its depth.
            for (std::size_t r = 0; r < rows; ++r) {
                double lo = HUGE_VAL, hi = -HUGE_VAL;
                for (std::size_t a = r >= 2 ? r - 2 : 0; a < rows && a <= r + 2; ++a)
                    for (std::size_t b = a + 1; b < rows && b <= r + 2; ++b) {
                        const double slope = -std::log(light[b] / light[a]) / (depth[b] - depth[a]);
                        lo = std::min(lo, slope);
                        hi = std::max(hi, slope);
                    }
                EXPECT_GE(k.columns[1 + c][r], lo - 1e-9) << "channel " << c << " row " << r;
                EXPECT_LE(k.columns[1 + c][r], hi + 1e-9) << "channel " << c << " row " << r;
            }
            // Every K of the cast is the attenuation the simulated light field was made with.
            for (std::size_t r = 0; r < rows; ++r)
                EXPECT_NEAR(k.columns[1 + c][r], kd[c], 0.01 * kd[c])
                    << "channel " << c << " at " << depth[r] << " m";
        }
    }
}

}  // namespace

namespace {

// A logger file of several recordings on successive days, each with its GPS date, goes through
// every level as one file.
TEST_F(BatchRun, ALoggerFileOfSeveralDaysReachesLevelFour) {
    for (const std::string& raw : raws) fs::remove(root / "raw" / raw);
    const sim::Context context = sim::loggerContext({.name = "SimProfiler"});
    std::ofstream(root / "raw" / "day.raw", std::ios::binary)
        << sim::loggerFile(context, sim::recordingsOfSize(context, 450'000, 150'000), nullptr);
    const auto run = kelvara("4");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(root / "raw" / "day_L4.hdf")) << run.output;
}

}  // namespace
