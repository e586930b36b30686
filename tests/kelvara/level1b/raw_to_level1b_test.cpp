// A synthetic recording through the whole front of the chain: raw -> Level 1a -> Level 1b. The
// calibrated values must be the physical values the simulator encoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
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
        // A folder name of one length whatever the process id: where the library places the
        // file's blocks depends on the length of the path it was opened by.
        char name[40];
        std::snprintf(name, sizeof name, "kelvara_raw1b_%010ld", static_cast<long>(::getpid()));
        dir_ = fs::temp_directory_path() / name;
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
    const LevelStepResult b = master_level1a_level1b(a.fileName.text(), a.directory.text());
    ASSERT_EQ(b.error, 0) << cap.text();
    const GetLevel1bDataResult l = get_level1b_data(b.directory.text() + "/", b.fileName.text());
    ASSERT_EQ(l.error, 0) << cap.text();

    // Every binary field, the logger's stamps and the GPS sentences' numbers.
    EXPECT_GT(kelvara::testing::expectPhysicalValues(l, w), 1000u);
    // Every instrument calibrates.
    EXPECT_EQ(cap.text().find("failed"), std::string::npos) << cap.text();
    EXPECT_EQ(l.ASensorC.cellAt(0).cellTexts().back(), "CALDARK");
    if (std::getenv("SHOWLOG")) std::fprintf(stderr, "%s", cap.text().c_str());
}

// FNV-1a of a whole file: short enough to keep in the test, strong enough for any change.
std::uint64_t fingerprint(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t h = 1469598103934665603ull;
    for (char c; in.get(c);) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

// A fixed local moment, so that the creation times written are the same in every time zone.
std::time_t fixedMoment() {
    std::tm tm{};
    tm.tm_year = 108;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The files are the ones the chain has always written for a fixed clock: a logger file of
// several recordings (binary instruments, GPS sentences, header frames with the station's
// metadata) gives these bytes.
TEST_F(RawToLevel1b, FixedClockGivesTheSameLevel1aAndLevel1bBytes) {
    const sim::Context context = sim::loggerContext();
    sim::writeContext(context, dir_ / "ctx");
    CapturePrint cap;
    const InstrumentContext tables =
        read_qnt_calfiles((dir_ / "ctx").string(), context.name + ".cfs");
    ASSERT_EQ(tables.error, 0) << cap.text();
    {
        std::ofstream out(dir_ / "day.raw", std::ios::binary);
        for (const auto& r : sim::recordingsOfSize(context, 1'500'000, 500'000))
            out << sim::rawRecording(context, r);
    }
    setLevel1bClock(fixedMoment);
    const Level1aResult a = master_level1_level1a("day.raw", dir_.string(), tables, fixedMoment);
    ASSERT_FALSE(a.error) << cap.text();
    const LevelStepResult b = master_level1a_level1b(a.fileName.text(), a.directory.text());
    setLevel1bClock({});
    ASSERT_EQ(b.error, 0) << cap.text();
    EXPECT_EQ(fingerprint(dir_ / "day_L1a.hdf"), 0x97c16e2a754e6b99ull);
    EXPECT_EQ(fingerprint(dir_ / "day_L1b.hdf"), 0x41c2b3401242b6b7ull);
}

}  // namespace
}  // namespace kelvara
