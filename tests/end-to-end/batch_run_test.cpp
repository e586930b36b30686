// A scientist's batch run: context, parameter set and raw files in place, kelvara from the
// command line, level files checked with an independent reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/sample.h"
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
        raws = sim::writeSample(root / "appdata", root / "raw");
    }
    void TearDown() override { fs::remove_all(root); }

    kelvara::testing::ProgramRun kelvara(const std::string& level) {
        return runProgram(
            KELVARA_EXE,
            {"-I", "SimProfiler", "-P", "SimStandard", "-R", (root / "raw").string(), "-L", level},
            {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }

    // The vgroups that hdp lists, or an empty text when hdp is not installed.
    static std::string hdpListing(const fs::path& file) {
        if (!fs::exists("/usr/bin/hdp")) return {};
        return runProgram("/usr/bin/hdp", {"dumpvg", "-h", file.string()}).output;
    }

    fs::path root;
    std::vector<std::string> raws;
};

TEST_F(BatchRun, EveryRawFileReachesLevelOneB) {
    const auto run = kelvara("1b");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Batch Processing started."), std::string::npos);
    EXPECT_NE(run.output.find("Batch Processing completed.\n"), std::string::npos) << run.output;
    ASSERT_EQ(raws.size(), 3u);
    for (const auto& raw : raws) {
        const std::string base = raw.substr(0, raw.size() - 4);
        const fs::path l1a = root / "raw" / (base + "_L1a.hdf");
        const fs::path l1b = root / "raw" / (base + "_L1b.hdf");
        EXPECT_TRUE(fs::exists(l1a)) << l1a;
        ASSERT_TRUE(fs::exists(l1b)) << l1b;
        const std::string listing = hdpListing(l1b);
        if (!listing.empty()) {
            EXPECT_NE(listing.find("Profiler"), std::string::npos) << listing;
        }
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
