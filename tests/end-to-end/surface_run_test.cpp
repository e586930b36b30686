// A surface deployment run in batch from raw to Level 2 with surface editing on: a reference
// radiometer that carries its own tilt sensors, beside a GPS receiver that has no timer. The
// records taken while the reference hung tilted are dropped; the GPS keeps every fix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "sim/context.h"
#include "sim/parameter_set.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/support/physical_values.h"
#include "tests/support/run_program.h"
#include "tests/support/value_lists.h"

namespace fs = std::filesystem;
using kelvara::testing::nums;
using kelvara::testing::texts;
using kelvara::testing::tiltEdited;

namespace {

// The logger context without the profiler, whose tilt sensors the reference carries instead.
sim::Context surfaceContext(const std::string& name) {
    sim::ContextOptions options;
    options.name = name;
    sim::Context c = sim::loggerContext(options);
    std::vector<sim::SensorLine> tilts;
    for (const sim::DefinitionFile& f : c.files)
        if (f.instrumentType == "Profiler")
            for (const sim::SensorLine& l : f.blocks.front().lines)
                if (l.type == "TILT") tilts.push_back(l);
    std::erase_if(c.files,
                  [](const sim::DefinitionFile& f) { return f.instrumentType == "Profiler"; });
    for (sim::DefinitionFile& f : c.files)
        if (f.instrumentType == "Reference")
            f.blocks.front().lines.insert(f.blocks.front().lines.end(), tilts.begin(), tilts.end());
    return c;
}

class SurfaceRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_surface_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "work");
        sim::Sample sample;
        sample.contextName = "SimSurface";
        sample.casts = 0;
        sample.tiltedCast = false;
        sample.soakedCast = false;
        sample.restartingCast = false;
        sim::writeSample(root / "appdata", root / "raw", sample);
        const fs::path data = root / "appdata" / "Kelvara 8.0";
        const sim::Context context = surfaceContext(sample.contextName);
        fs::remove_all(data / "Instruments" / sample.contextName);
        sim::writeContext(context, data / "Instruments" / sample.contextName);
        platform::runtime::MatVariables set = sim::standardParameterSet();
        for (auto& [variable, value] : set)
            if (variable == "surface_edit") value = platform::runtime::Value("ON");
        platform::runtime::matSave(
            (data / "Processing Parameters" / (sample.parameterSetName + ".mat")).string(), set);

        // 10 s at the surface, the reference tilted about 10 degrees for the first and the last
        // 2 s.
        recording.cycles = 40;
        recording.tiltedSeconds = 2;
        platform::runtime::writeWholeFile(root / "raw" / "surface01.raw",
                                          sim::rawRecording(context, recording, &written));
    }
    void TearDown() override { fs::remove_all(root); }

    kelvara::testing::ProgramRun kelvara(const std::string& level) {
        return kelvara::testing::runProgram(
            KELVARA_EXE,
            {"-I", "SimSurface", "-P", "SimStandard", "-R", (root / "raw").string(), "-L", level},
            {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }

    fs::path root;
    sim::RawRecording recording;
    sim::WrittenRecording written;
};

TEST_F(SurfaceRun, TheTiltedRecordsGoAndTheGpsKeepsEveryFix) {
    const auto run = kelvara("2");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("surface editing performing data record cut"), std::string::npos)
        << run.output;

    platform::runtime::CapturePrint quiet;
    const std::string folder = (root / "raw").string() + "/";
    const kelvara::GetLevel1bDataResult l1b =
        kelvara::get_level1b_data(folder, "surface01_L1b.hdf");
    const kelvara::GetLevel1bDataResult l2 = kelvara::get_level1b_data(folder, "surface01_L2.hdf");
    ASSERT_EQ(l1b.error, 0) << quiet.text();
    ASSERT_EQ(l2.error, 0) << quiet.text();
    ASSERT_EQ(texts(l2.Instrument_TypeC), (std::vector<std::string>{"Reference", "GPS"}));

    // The reference was tilted while less than 2 s had passed or more than 7.75 s (its last
    // frame is at 9.75 s): frames 9 to 32 of 40 are upright and kept.
    const std::vector<double> before = nums(l1b.PosFrameC.cellAt(0));
    ASSERT_EQ(before.size(), recording.cycles);
    std::vector<double> upright;
    for (std::size_t f = 0; f < before.size(); ++f) {
        const double elapsed = recording.cycleSeconds * static_cast<double>(f);
        const double last = recording.cycleSeconds * static_cast<double>(recording.cycles - 1);
        if (elapsed >= recording.tiltedSeconds && elapsed <= last - recording.tiltedSeconds)
            upright.push_back(before[f]);
    }
    ASSERT_EQ(upright.size(), 24u);
    EXPECT_EQ(nums(l2.PosFrameC.cellAt(0)), upright);
    EXPECT_EQ(tiltEdited(l2, 0), platform::runtime::num2str(upright.front()) + " " +
                                     platform::runtime::num2str(upright.back()));

    // The GPS has every sentence it sent, and claims no cut.
    EXPECT_EQ(nums(l2.PosFrameC.cellAt(1)), nums(l1b.PosFrameC.cellAt(1)));
    EXPECT_EQ(nums(l2.PosFrameC.cellAt(1)).size(), recording.cycles / recording.gpsEvery);
    EXPECT_EQ(tiltEdited(l2, 1), "");

    // Every kept record holds what the simulator recorded at that frame: the reference's light and
    // tilts, the GPS's times and positions.
    EXPECT_GT(kelvara::testing::expectPhysicalValues(
                  l2, kelvara::testing::keptFrames(written, l1b, l2), {"TIMER"}),
              24u * 7);
}

}  // namespace
