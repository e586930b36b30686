// A synthetic recording through the whole front of the chain: raw -> Level 1a -> Level 1b. The
// calibrated values must be the physical values the simulator encoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/level1a/master_level1_level1a.h"
#include "kelvara/level1b/master_level1a_level1b.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "sim/raw_writer.h"
#include "tests/support/physical_values.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using platform::runtime::CapturePrint;
using platform::runtime::Value;

class RawToLevel1b : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvara_raw1b_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        platform::runtime::clearGlobals();
        platform::runtime::setGlobal("GUI_ENABLE", Value(0.0));
        platform::runtime::setGlobal("DYNAMIC_FILES", Value(0.0));
        platform::runtime::setGlobal("KELVARA_VERSION", Value("Kelvara 8.0"));
        platform::runtime::setGlobal("INSTRUMENT_CONTEXT", Value("SimProfiler"));
        platform::runtime::setGlobal("PARAMETERS_NAME", Value("default.mat"));
        platform::runtime::setGlobal("AUTODARK", Value("CAL"));
        platform::runtime::setGlobal("DARK_BINS", Value(5.0));
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(RawToLevel1b, CalibratedValuesAreThePhysicalValuesTheSimulatorEncoded) {
    const sim::Context context = sim::loggerContext();
    sim::writeContext(context, dir_ / "ctx");
    CapturePrint cap;
    const InstrumentContext tables =
        read_qnt_calfiles((dir_ / "ctx").string(), context.name + ".cfs");
    ASSERT_EQ(tables.error, 0) << cap.text();
    sim::WrittenRecording w;
    sim::RawRecording rec;
    rec.cycles = 40;
    {
        std::ofstream out(dir_ / "cast01.raw", std::ios::binary);
        out << sim::rawRecording(context, rec, &w);
    }
    const Level1aResult a = master_level1_level1a("cast01.raw", dir_.string(), tables);
    ASSERT_FALSE(a.error) << cap.text();
    const Level1bStepResult b = master_level1a_level1b(a.level1a_file_name, a.level1a_directory);
    ASSERT_EQ(b.error, 0) << cap.text();
    const GetLevel1bDataResult l =
        get_level1b_data(b.level1b_directory.text() + "/", b.level1b_file_name.text());
    ASSERT_EQ(l.error, 0) << cap.text();

    // Every binary field, the logger's stamps and the GPS sentences' numbers.
    EXPECT_GT(kelvara::testing::expectPhysicalValues(l, w), 1000u);
    // Every instrument calibrates.
    EXPECT_EQ(cap.text().find("failed"), std::string::npos) << cap.text();
    EXPECT_EQ(l.ASensorC.cellAt(0).cellTexts().back(), "CALDARK");
    if (std::getenv("SHOWLOG")) std::fprintf(stderr, "%s", cap.text().c_str());
}

}  // namespace
}  // namespace kelvara
