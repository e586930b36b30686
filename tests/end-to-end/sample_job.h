// A batch job on simulated data in a fresh folder of its own: the data folder "appdata", the raw
// folder "raw" and "work", the folder kelvara runs in.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "tests/support/run_program.h"

namespace kelvara::testing {

class SampleJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root = std::filesystem::temp_directory_path() /
               ("kelvara_e2e_" + std::to_string(::getpid()) + "_" + test->test_suite_name() + "_" +
                test->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "work");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // kelvara in batch on every raw file of "raw", to `level`.
    ProgramRun kelvara(const std::string& context, const std::string& level,
                       const std::string& parameterSet = "SimStandard") const {
        return runProgram(
            KELVARA_EXE,
            {"-I", context, "-P", parameterSet, "-R", (root / "raw").string(), "-L", level},
            {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }

    std::filesystem::path root;
};

}  // namespace kelvara::testing
