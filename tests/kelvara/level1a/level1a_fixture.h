// A scratch folder with a synthetic instrument context read into its tables, and the globals
// the Level 1a step reads.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "sim/raw_writer.h"

namespace level1a_test {

// Gives each test its own empty directory and a known set of globals, then removes the directory
// afterwards. A derived test usually calls load() for the instrument tables, puts raw bytes in
// place with write(), and passes folder() to the parser. The globals are not reset on teardown;
// the next SetUp clears them.
class Level1aFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id separates test processes running at once; suite and test name separate
        // tests within one process.
        dir = std::filesystem::temp_directory_path() /
              ("kelvara_level1a_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of a killed run that had the same process id; a missing directory is no
        // error here.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        platform::runtime::clearGlobals();
        platform::runtime::setGlobal("GUI_ENABLE", 0.0);
        platform::runtime::setGlobal("DYNAMIC_FILES", 0.0);
        platform::runtime::setGlobal("KELVARA_VERSION", "Kelvara 8.0-RC5");
        platform::runtime::setGlobal("INSTRUMENT_CONTEXT", "SimProfiler");
        platform::runtime::setGlobal("PARAMETERS_NAME", "default.mat");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes `context` into "ctx" and reads it back as the step receives it.
    kelvara::InstrumentContext load(const sim::Context& context) {
        const auto folder = dir / "ctx";
        sim::writeContext(context, folder);
        // Lives until the return, so what the reader prints stays out of the test's output.
        platform::runtime::CapturePrint quiet;
        return kelvara::read_qnt_calfiles(folder.string(), context.name + ".cfs");
    }
    void write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes can be read back
        // at once. Binary mode keeps CR LF and frame bytes exact.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string read(const std::filesystem::path& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string folder() const { return dir.string(); }

    std::filesystem::path dir;
};

}  // namespace level1a_test
