// A scientist's batch run: context, parameter set and raw files in place, kelvara from the
// command line, level files checked with an independent reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/runtime/print.h"
#include "sim/sample.h"
#include "tests/support/outside_tools.h"
#include "tests/support/physical_values.h"
#include "tests/support/run_program.h"
#include "tests/support/value_lists.h"

namespace fs = std::filesystem;
using kelvara::testing::runProgram;

namespace {

class BatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_e2e_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "work");
        raws = sim::writeSample(root / "appdata", root / "raw", {}, &written);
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
    ASSERT_EQ(raws.size(), 3u);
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
                                "THERMAL_RESPONSIVITY_CORRECT"})
            want.push_back(tag);
        EXPECT_EQ(kelvara::testing::texts(l2.fulltagC), want);
        EXPECT_EQ(kelvara::testing::texts(l2.tagDatC).back(), "OFF");
        bool profiler = false;
        for (std::size_t i = 0; i < l2.Instrument_TypeC.numel(); ++i) {
            if (l2.Instrument_TypeC.cellAt(i).text() != "Profiler") continue;
            profiler = true;
            const std::vector<std::string> sensors = kelvara::testing::texts(l2.SensorC.cellAt(i));
            ASSERT_GE(sensors.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(sensors.end() - 2, sensors.end()),
                      (std::vector<std::string>{"ABS_TILT", "VELOCITY"}));
        }
        EXPECT_TRUE(profiler);
        // The timer is made strictly increasing; everything else keeps its physical values.
        EXPECT_GT(kelvara::testing::expectPhysicalValues(l2, written[k], {"TIMER"}), 1000u);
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

TEST_F(BatchRun, ALevelThisBuildLacksFailsTheRunAfterTheLastItHas) {
    const auto run = kelvara("4");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("processing is not available in this build"), std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::exists(root / "raw" / "cast01_L1b.hdf"));
}

}  // namespace
