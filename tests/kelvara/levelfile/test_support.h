// Test support: a fresh folder per test (removed afterwards, everything left open in HDF4 closed
// first), the independent readers, and short builders of cell values.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/stdfuncs/hdf_gateway.h"
#include "tests/support/outside_tools.h"

namespace kelvara::testing {

class TempFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvara_lf_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
                info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        hdfzl(0, {"closeall"});
        // KELVARA_KEEP_TEST_FILES keeps the files for a look with other tools.
        if (!std::getenv("KELVARA_KEEP_TEST_FILES")) std::filesystem::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string folder() const { return dir_.string() + "/"; }
    std::filesystem::path dir_;
};

// Standard output of an independent reader run on a file of the test folder.
inline std::string runTool(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

inline platform::runtime::Value cellOf(std::vector<platform::runtime::Value> v) {
    return platform::runtime::Value::cellRow(std::move(v));
}
inline platform::runtime::Value texts(const std::vector<std::string>& t) {
    return platform::runtime::Value::cellstrRow(t);
}

// The Python with the HDF4 and MAT modules (the one on PATH may lack them).
inline std::string python() {
    const char* p = std::getenv("KELVARA_TEST_PYTHON");
    return p && *p ? p : "/usr/bin/python3";
}

}  // namespace kelvara::testing
