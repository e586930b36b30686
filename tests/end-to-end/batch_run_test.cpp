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
