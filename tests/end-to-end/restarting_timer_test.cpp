// A survey whose instruments restart their frame timers at every acquisition sequence while the
// logger's stamps run on, run in batch to Level 2s: the reference's shutter darks are subtracted
// on the logger's clock, and every merged stream spans the time the recording really took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "sim/parameter_set.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/support/level_tables.h"
#include "tests/support/value_lists.h"

namespace fs = std::filesystem;
using platform::runtime::Value;

namespace {

class RestartingTimer : public kelvara::testing::SampleJobTest {
  protected:
    void SetUp() override {
        SampleJobTest::SetUp();
        sim::Sample sample = sim::surveySample();
        sample.casts = 0;
        sample.shutterReference = true;
        sim::writeSample(root / "appdata", root / "raw", sample);
        // Shutter darks subtracted; whole records kept, so every frame can be checked.
        platform::runtime::MatVariables set = sim::standardParameterSet();
        for (auto& [name, value] : set) {
            if (name == "autodark") value = Value("SHUTTER");
            if (name == "profile_edit") value = Value("OFF");
        }
        platform::runtime::matSave(
            (root / "appdata" / "Kelvara 8.0" / "Processing Parameters" / "SimStandard.mat")
                .string(),
            set);
        // Two minutes of frames, the timers restarting every 100 cycles; the GPS on the
        // logger's clock, so no time adjustment moves the streams.
        recording.cycles = 500;
        recording.timerRestartCycles = 100;
        sim::ContextOptions options;
        options.name = sample.contextName;
        options.aboveWaterAndIop = true;
        options.shutterReference = true;
        platform::runtime::writeWholeFile(
            root / "raw" / "restart01.raw",
            sim::rawRecording(sim::loggerContext(options), recording, &written));
    }
    kelvara::testing::ProgramRun kelvara(const std::string& level) const {
        return SampleJobTest::kelvara("SimSurvey", level);
    }

    kelvara::GetLevel1bDataResult read(const std::string& name) const {
        platform::runtime::CapturePrint quiet;
        kelvara::GetLevel1bDataResult r =
            kelvara::get_level1b_data((root / "raw").string() + "/", name);
        EXPECT_EQ(r.error, 0) << name << "\n" << quiet.text();
        return r;
    }

    // Seconds after the first frame at which the simulator sent frame k.
    double elapsed(std::size_t k) const { return recording.cycleSeconds * static_cast<double>(k); }

    sim::RawRecording recording;
    sim::WrittenRecording written;
};

// The channels of sensor `name` of instrument i (from 0).
std::vector<std::vector<double>> channels(const kelvara::GetLevel1bDataResult& l, std::size_t i,
                                          const std::string& name) {
    const std::vector<std::string> sensors = l.SensorC.cellAt(i).cellTexts();
    const auto at = std::find(sensors.begin(), sensors.end(), name);
    std::vector<std::vector<double>> out;
    if (at == sensors.end()) return out;
    const Value& data = l.DatC.cellAt(i).cellAt(static_cast<std::size_t>(at - sensors.begin()));
    for (std::size_t c = 0; c < data.numel(); ++c)
        out.push_back(kelvara::testing::nums(data.cellAt(c)));
    return out;
}

std::size_t instrumentWithTag(const kelvara::GetLevel1bDataResult& l, const std::string& tag) {
    for (std::size_t i = 0; i < l.ASensorC.numel(); ++i) {
        const std::vector<std::string> names = l.ASensorC.cellAt(i).cellTexts();
        const auto at = std::find(names.begin(), names.end(), "FrameTag");
        if (at != names.end() &&
            l.ADatC.cellAt(i).cellAt(static_cast<std::size_t>(at - names.begin())).text() == tag)
            return i;
    }
    return l.ASensorC.numel();
}

// Seconds of the day of a TIMETAG2 (HHMMSSmmm).
double secondsOfDay(double timetag2) {
    const double h = std::floor(timetag2 / 1e7), m = std::floor(std::fmod(timetag2, 1e7) / 1e5);
    return h * 3600 + m * 60 + std::fmod(timetag2, 1e5) / 1000;
}

// Every head restarted its timer at each sequence and is named once with the count; the shutter
// head's light frames, less the darks splined on the logger's clock, are the sky's irradiance the
// simulator recorded (its light frames less the dark signal it added), frame by frame.
TEST_F(RestartingTimer, TheShutterDarksAreSubtractedOnTheLoggersClock) {
    const auto run = kelvara("2");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::size_t restarts = (recording.cycles - 1) / recording.timerRestartCycles;
    for (const char* head :
         {"SATHPR0001", "SATHSE0002", "SATHSD0002", "SATDKS0004", "ECOIOP0005", "ECOIOP0006"}) {
        const std::string line = std::string(head) + "): TIMER restarts " +
                                 std::to_string(restarts) +
                                 " times; its time axis is taken from the logger stamps\n";
        const auto at = run.output.find(line);
        EXPECT_NE(at, std::string::npos) << line << run.output;
        EXPECT_EQ(run.output.find(line, at + 1), std::string::npos) << "named once: " << head;
    }

    const kelvara::GetLevel1bDataResult l2 = read("restart01_L2.hdf");
    const std::size_t light = instrumentWithTag(l2, "SATHSE0002");
    ASSERT_LT(light, l2.ASensorC.numel());
    const std::vector<std::vector<double>> corrected = channels(l2, light, "ES");
    // The simulator's light frames of the head (the reference's instrument in context order).
    const sim::WrittenInstrument& recorded = written.instruments[1];
    ASSERT_EQ(recorded.frameTag, "SATHSE0002");
    std::vector<std::vector<double>> sent;
    for (const sim::WrittenField& f : recorded.fields)
        if (f.name == "ES") sent.push_back(f.physical);
    ASSERT_EQ(corrected.size(), sent.size());
    for (std::size_t c = 0; c < sent.size(); ++c) {
        ASSERT_EQ(corrected[c].size(), recording.cycles) << "channel " << c;
        std::vector<double> sky(recording.cycles);
        for (std::size_t k = 0; k < sky.size(); ++k)
            sky[k] = sent[c][k] - sim::shutterDark(c, elapsed(k));
        const auto [low, high] = std::minmax_element(sky.begin(), sky.end());
        for (std::size_t k = 0; k < sky.size(); ++k) {
            // Counts and the spline between darks 1.25 s apart leave a few hundredths; the
            // frames after the last dark take its value, a second of drift.
            EXPECT_NEAR(corrected[c][k], sky[k], 0.1) << "channel " << c << " frame " << k;
            EXPECT_GE(corrected[c][k], *low - 0.1) << "channel " << c << " frame " << k;
            EXPECT_LE(corrected[c][k], *high + 0.1) << "channel " << c << " frame " << k;
        }
    }
}

// The merged streams of every kind of instrument, rebuilt from their first stamp and the repaired
// timer, start and end where the simulator's frames did: the record is not squeezed.
TEST_F(RestartingTimer, EveryMergedStreamSpansTheRecordingsRealDuration) {
    const auto run = kelvara("2s");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    const fs::path l2s = root / "raw" / "restart01_L2s.hdf";
    const double start = recording.startSeconds;
    const double end = start + elapsed(recording.cycles - 1);
    // The profiler and the reference on the depth grid, the others on time.
    const std::vector<std::pair<std::string, std::string>> streams{{"Profiler", "ED_downcast"},
                                                                   {"Reference", "ES_downcast"},
                                                                   {"DKS", "LT"},
                                                                   {"DKS", "ES"},
                                                                   {"ECO Series IOP", "BB"}};
    for (const auto& [group, name] : streams) {
        SCOPED_TRACE(group + " " + name);
        const kelvara::testing::TableColumns table = kelvara::testing::readTable(l2s, name, group);
        ASSERT_GE(table.fields.size(), 2u);
        ASSERT_EQ(table.fields[1], "Timetag2");
        const std::vector<double>& timetag2 = table.columns[1];
        ASSERT_GT(timetag2.size(), 10u);
        std::size_t backwards = 0;
        for (std::size_t k = 1; k < timetag2.size(); ++k)
            backwards += timetag2[k] > timetag2[k - 1] ? 0 : 1;
        EXPECT_EQ(backwards, 0u) << "rows whose time does not increase";
        // Within a frame of the first and the last frame the simulator sent.
        EXPECT_NEAR(secondsOfDay(timetag2.front()), start, recording.cycleSeconds);
        EXPECT_NEAR(secondsOfDay(timetag2.back()), end, recording.cycleSeconds);
    }
}

}  // namespace
