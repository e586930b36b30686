// A batch job on simulated data in a fresh folder of its own: the data folder "appdata", the raw
// folder "raw" and "work", the folder kelvara runs in.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/run_program.h"

namespace kelvara::testing {

// The installation's Thuillier solar table, which the sample's parameter set chooses, copied from
// beside the program into `folder`, where kelvara runs.
inline void installSolarTable(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(KELVARA_EXE).parent_path() / "solar09.dat",
                               folder / "solar09.dat",
                               std::filesystem::copy_options::overwrite_existing);
}

// The shipped Thuillier table (uW/cm^2/nm at whole nanometres), read from the source tree as
// plain "wavelength irradiance" lines.
inline std::map<double, double> thuillierTable() {
    std::map<double, double> table;
    std::ifstream in(std::filesystem::path(KELVARA_SOURCE_DIR) / "kelvara/data/solar09.dat");
    for (double w = 0, f = 0; in >> w >> f;) table[w] = f;
    return table;
}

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
