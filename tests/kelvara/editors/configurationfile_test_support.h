// Shared by the instrument-context editor's tests: a scratch folder, definition files written
// from a few lines, and packages written with libzip.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/editors/calibration_file.h"
#include "platform/runtime/globals.h"

namespace kelvara::context_test {

namespace fs = std::filesystem;

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A definition file from (tag, identifier) lines; every line is stored without a fit.
inline std::string definitionText(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string out;
    for (const auto& [tag, id] : lines) out += tag + " " + id + " u 2 BU 0 NONE\n";
    return out;
}

// A zip package holding the entries (name, content).
inline void writePackage(const fs::path& p,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, content] : entries) {
        char* copy = static_cast<char*>(std::malloc(content.size() + 1));
        std::memcpy(copy, content.data(), content.size());
        zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0)
            << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

// A hyperspectral irradiance file's lines and the entry the editor makes of it.
inline const std::vector<std::pair<std::string, std::string>> kHyperEdLines{
    {"INSTRUMENT", "SATHPE"}, {"SN", "0233"}, {"ED", "400.1"}, {"ED", "402.5"}};
inline context::CalibrationEntry hyperEdEntry() {
    return {"HPE0233.cal",
            "Profiler",
            "Water",
            "FreeFall",
            "ShutterLight",
            "SATHPE0233",
            {{"ED", {"400.1", "402.5"}, 0.0, 0.786}}};
}

class ScratchFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kelvara_context_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        platform::runtime::clearGlobals();
        platform::runtime::setGlobal("GUI_ENABLE", 0.0);
        context::assignHeadDistanceGlobals();
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

}  // namespace kelvara::context_test
