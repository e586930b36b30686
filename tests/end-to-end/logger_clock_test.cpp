// The logger's clock against the GPS in batch runs to Level 2s, as casts come from the field: a
// cast cut after the recording began, a soak at the surface, a receiver that locks late or never.
// Every table of the Level 2s file must hold, at each of its times, what its instrument recorded at
// that moment of the logger's clock moved by the one offset the GPS gives the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "kelvara/app/main_window.h"
#include "kelvara/app/processing_sequence.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/end-to-end/window_session.h"
#include "tests/support/dumped_table.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::DumpedTable;
using kelvara::testing::dumpTable;
using kelvara::testing::runProgram;

namespace {

// Seconds of the day of a TIMETAG2 (hhmmssmmm).
double secondsOfDay(double timetag2) {
    const double hh = std::floor(timetag2 / 1e7), mm = std::floor(std::fmod(timetag2, 1e7) / 1e5);
    return hh * 3600 + mm * 60 + std::fmod(timetag2, 1e5) / 1000;
}

// Seconds of a DATETAG (YYYYDDD), TIMETAG2 pair from the start of 2008's day 67: the recordings
// run on that day and the next (or at the year's end), so a row a day off is seconds 86400 off.
double fromDay67(double datetag, double timetag2) {
    namespace ch = std::chrono;
    const int year = static_cast<int>(std::floor(datetag / 1000));
    const ch::sys_days day = ch::sys_days(ch::year(year) / ch::January / 1) +
                             ch::days(static_cast<int>(datetag) - year * 1000 - 1);
    const ch::sys_days day67 = ch::sys_days(ch::year(2008) / ch::January / 1) + ch::days(66);
    return static_cast<double>((day - day67).count()) * 86400 + secondsOfDay(timetag2);
}

// One field kind of an instrument as the simulator recorded it: the logger's time of each frame
// (its stamps; for GPS sentences without them, the time of the cycle that sent each) and the
// physical value of each channel.
struct Recorded {
    std::vector<double> seconds;
    std::vector<std::vector<double>> channels;
};

Recorded recorded(const sim::WrittenRecording& w, const std::string& kind,
                  const sim::RawRecording* recording = nullptr) {
    for (const sim::WrittenInstrument& instrument : w.instruments) {
        Recorded r;
        std::vector<double> dates;
        for (const sim::WrittenField& f : instrument.fields) {
            if (f.name == kind) r.channels.push_back(f.physical);
            if (f.name == "DATETAG") dates = f.numbers;
            if (f.name == "TIMETAG2")
                for (std::size_t k = 0; k < f.numbers.size(); ++k)
                    r.seconds.push_back(fromDay67(dates.at(k), f.numbers[k]));
        }
        if (r.channels.empty()) continue;
        if (r.seconds.empty() && recording)
            for (std::size_t n = 0; n < r.channels.front().size(); ++n)
                r.seconds.push_back((recording->dayOfYear - 67) * 86400.0 +
                                    recording->startSeconds +
                                    recording->cycleSeconds * double(recording->gpsEvery * n));
        return r;
    }
    return {};
}

// The recorded value at `t` seconds of the logger's day, on the line between the two frames around
// it; NaN outside the recording.
double at(const std::vector<double>& seconds, const std::vector<double>& values, double t) {
    const auto above = std::lower_bound(seconds.begin(), seconds.end(), t);
    if (above == seconds.end()) return NAN;
    const auto k = static_cast<std::size_t>(above - seconds.begin());
    if (*above == t) return values[k];
    if (k == 0) return NAN;
    const double f = (t - seconds[k - 1]) / (seconds[k] - seconds[k - 1]);
    return values[k - 1] + f * (values[k] - values[k - 1]);
}

// Every row of a Level 2s table against what `kind` recorded at the row's time less the file's
// offset (seconds); returns the rows compared. With `valuesOnly`, rows without a value (a GPS
// table's rows before the receiver's first fix or after its last) are passed over.
std::size_t expectRecorded(const fs::path& file, const std::string& table,
                           const sim::WrittenRecording& written, const std::string& kind,
                           std::size_t firstChannel, double offset, bool valuesOnly = false,
                           const sim::RawRecording* recording = nullptr) {
    const DumpedTable t = dumpTable(file, table);
    const Recorded r = recorded(written, kind, recording);
    EXPECT_FALSE(r.channels.empty()) << kind;
    if (t.columns.size() < firstChannel + r.channels.size()) {
        ADD_FAILURE() << table << " has " << t.columns.size() << " columns";
        return 0;
    }
    std::size_t compared = 0;
    for (std::size_t row = 0; row < t.records; ++row) {
        if (valuesOnly && std::isnan(t.columns[firstChannel][row])) continue;
        const double logger = fromDay67(t.columns[0][row], t.columns[1][row]) - offset;
        for (std::size_t c = 0; c < r.channels.size(); ++c) {
            const double want = at(r.seconds, r.channels[c], logger);
            if (!std::isfinite(want)) {
                ADD_FAILURE() << table << " row " << row << " lies outside the recording";
                return compared;
            }
            EXPECT_NEAR(t.columns[firstChannel + c][row], want, 2e-3 * std::fabs(want))
                << table << " row " << row << " channel " << c;
        }
        ++compared;
    }
    return compared;
}

struct Field {
    std::string what;
    sim::RawRecording recording;
    double offset;             // seconds the file's logger series must move: the GPS's truth
    const char* line;          // what the run says of the GPS, if anything
    bool gpsStamps = false;    // the logger stamps the GPS sentences too
    bool gpsTimeText = false;  // UTCPOS calibrated to seconds of the day
    bool gpsDate = true;       // the receiver's sentences carry its date
};

void PrintTo(const Field& f, std::ostream* os) {
    *os << f.what;
}

// A survey job without casts in `root` (its data, raw and work folders, the solar table in the
// work folder), its context a logger context with the above-water and IOP sensors and the GPS
// that `options` describes; the context is returned for the recordings written into it.
sim::Context writeSurveyJob(const fs::path& root, sim::ContextOptions options) {
    fs::remove_all(root);
    fs::create_directories(root / "work");
    sim::Sample sample = sim::surveySample();
    sample.casts = 0;
    kelvara::testing::installSolarTable(root / "work");
    sim::writeSample(root / "appdata", root / "raw", sample);
    options.name = sample.contextName;
    options.aboveWaterAndIop = true;
    sim::Context context = sim::loggerContext(options);
    sim::writeContext(context, root / "appdata" / "Kelvara 8.0" / "Instruments" / options.name);
    return context;
}

class LoggerClock : public ::testing::TestWithParam<Field> {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root = fs::temp_directory_path() /
               ("kelvara_clock_" + std::to_string(::getpid()) + "_" + name);
        sim::ContextOptions options;
        options.gpsLoggerStamps = GetParam().gpsStamps;
        options.gpsTimeText = GetParam().gpsTimeText;
        options.gpsDate = GetParam().gpsDate;
        const sim::Context context = writeSurveyJob(root, options);
        platform::runtime::writeWholeFile(
            root / "raw" / "field01.raw",
            sim::rawRecording(context, GetParam().recording, &written));
    }
    void TearDown() override { fs::remove_all(root); }

    kelvara::testing::ProgramRun kelvara(const std::string& level) {
        return runProgram(
            KELVARA_EXE,
            {"-I", "SimSurvey", "-P", "SimStandard", "-R", (root / "raw").string(), "-L", level},
            {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }

    std::size_t expectRecordedAtItsTime(const std::string& table, const std::string& kind,
                                        std::size_t firstChannel, bool valuesOnly = false) {
        return expectRecorded(root / "raw" / "field01_L2s.hdf", table, written, kind, firstChannel,
                              GetParam().offset, valuesOnly, &GetParam().recording);
    }

    fs::path root;
    sim::WrittenRecording written;
};

TEST_P(LoggerClock, EveryTableHoldsWhatWasRecordedAtItsTime) {
    KELVARA_NEED_HDP();
    const auto run = kelvara("4");
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(fs::exists(root / "raw" / "field01_L2s.hdf")) << run.output;
    EXPECT_NE(run.output.find("Level 2s processing complete"), std::string::npos) << run.output;
    const std::string said = "MasterLevel2Merging: field01_L2.hdf: ";
    if (*GetParam().line)
        EXPECT_NE(run.output.find(said + GetParam().line + "\n"), std::string::npos) << run.output;
    else
        EXPECT_EQ(run.output.find(said), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(root / "raw" / "field01_L4.hdf")) << run.output;
    // Profile editing cut the soak: the down-cast begins once the profiler falls.
    const DumpedTable ed = dumpTable(root / "raw" / "field01_L2s.hdf", "ED_downcast");
    ASSERT_GT(ed.records, 0u);
    const double loggerStart = recorded(written, "ED").seconds.front();
    EXPECT_GE(fromDay67(ed.columns[0][0], ed.columns[1][0]) - GetParam().offset,
              loggerStart + GetParam().recording.soakSeconds);
    // The profiler's light and the reference's beside it on the profiler's times, the above-water
    // radiometer on its own.
    EXPECT_GT(expectRecordedAtItsTime("ED_downcast", "ED", 3), 10u);
    EXPECT_GT(expectRecordedAtItsTime("ES_downcast", "ES", 2), 10u);
    EXPECT_GT(expectRecordedAtItsTime("ES", "ES", 2), 10u);
    EXPECT_GT(expectRecordedAtItsTime("LT", "LT", 2), 10u);
    // The receiver's rows lie on the profiler's and show what it said at each row's time: its
    // frames' stamps say when, or the cycles that sent them where the logger stamps none.
    if (!*GetParam().line) {
        EXPECT_GT(expectRecordedAtItsTime("SPEED_downcast", "SPEED", 3, true), 10u);
        EXPECT_GT(expectRecordedAtItsTime("LATPOS_downcast", "LATPOS", 3, true), 10u);
        for (const char* table : {"SPEED_downcast", "LATPOS_downcast"}) {
            const DumpedTable gps = dumpTable(root / "raw" / "field01_L2s.hdf", table);
            ASSERT_GE(gps.columns.size(), 2u) << table;
            // Each row with a fix is tagged with the fix's time, within a sentence's interval
            // of the profiler's row.
            ASSERT_EQ(gps.records, ed.records) << table;
            for (std::size_t row = 0; row < ed.records; ++row) {
                if (std::isfinite(gps.columns[3][row])) {
                    EXPECT_NEAR(fromDay67(gps.columns[0][row], gps.columns[1][row]),
                                fromDay67(ed.columns[0][row], ed.columns[1][row]), 1)
                        << table << " row " << row;
                }
            }
        }
    }
    // A receiver with a fix from the first frame on gives the whole down-cast its position, to
    // within one sentence's interval at either end.
    if (!*GetParam().line && GetParam().recording.gpsLockSeconds == 0) {
        const DumpedTable lat = dumpTable(root / "raw" / "field01_L2s.hdf", "LATPOS_downcast");
        std::vector<double> fixed;
        for (std::size_t row = 0; row < lat.records; ++row)
            if (std::isfinite(lat.columns[3][row]))
                fixed.push_back(fromDay67(lat.columns[0][row], lat.columns[1][row]));
        ASSERT_FALSE(fixed.empty());
        EXPECT_LE(fixed.front(), fromDay67(ed.columns[0].front(), ed.columns[1].front()) + 1);
        EXPECT_GE(fixed.back(), fromDay67(ed.columns[0].back(), ed.columns[1].back()) - 1);
    }
}

sim::RawRecording cast(double cycles) {
    sim::RawRecording r;
    r.cycles = static_cast<std::size_t>(cycles);
    return r;
}

sim::RawRecording cutLater(double cutSeconds, double gpsAhead) {
    sim::RawRecording r = cast(120 + cutSeconds / 0.25);
    r.soakSeconds = cutSeconds;
    r.gpsClockAhead = gpsAhead;
    return r;
}

sim::RawRecording tilted(double gpsAhead) {
    sim::RawRecording r = cast(120);
    r.tiltedSeconds = 3;
    r.gpsClockAhead = gpsAhead;
    return r;
}

sim::RawRecording gpsLocking(double lockSeconds, double gpsAhead) {
    sim::RawRecording r = tilted(gpsAhead);
    r.gpsLockSeconds = lockSeconds;
    return r;
}

// A recording whose logger wrote its header `before` seconds ahead of its first frame, as loggers
// that open their files on the hour or on a schedule do.
sim::RawRecording openedEarlier(sim::RawRecording r, double before) {
    r.timeStamp = sim::loggerTimeStamp(r.year, r.dayOfYear, r.startSeconds - before);
    return r;
}

// Every header opened 0 s, 30 s and 20 min before the first frame, with the GPS on the logger's
// time, 3 minutes ahead and 5 minutes behind, with and without a soak; the GPS's sentences
// without the logger's stamps (the first fix stands for the logger's first sample), then with
// them, and with UTCPOS calibrated to seconds of the day.
std::vector<Field> headersAndClocks() {
    std::vector<Field> out;
    for (const double before : {0.0, 30.0, 1200.0})
        for (const double gps : {0.0, 180.0, -300.0})
            for (const double soak : {0.0, 60.0})
                for (const int variant : {0, 1, 2}) {
                    // The stamped and seconds-of-the-day variants for the far header alone.
                    if (variant != 0 && before != 1200) continue;
                    sim::RawRecording r =
                        openedEarlier(soak > 0 ? cutLater(soak, gps) : tilted(gps), before);
                    Field f{"header " + std::to_string(static_cast<int>(before)) +
                                " s early, GPS " + std::to_string(static_cast<int>(gps)) + " s, " +
                                (soak > 0 ? "soaked" : "no soak") +
                                (variant == 1   ? ", stamped GPS"
                                 : variant == 2 ? ", UTCPOS in seconds"
                                                : ""),
                            r, gps, ""};
                    f.gpsStamps = variant == 1;
                    f.gpsTimeText = variant == 2;
                    out.push_back(f);
                }
    return out;
}

std::string paramName(const ::testing::TestParamInfo<Field>& info) {
    std::string name = info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(HeadersAndClocks, LoggerClock, ::testing::ValuesIn(headersAndClocks()),
                         paramName);

// A receiver that locks 20 s into the cast while its clock is 3 minutes off: each fix is paired
// with the logger's stamp of the frame that carried it, so the offset is the clock's, not the
// clock's plus the lock delay. With UTCPOS in seconds of the day the same.
Field lateLock(double gps, bool timeText) {
    Field f{std::string("GPS ") + (gps > 0 ? "ahead" : "behind") + " locking 20 s late" +
                (timeText ? ", UTCPOS in seconds" : ""),
            openedEarlier(gpsLocking(20, gps), 1200), gps, ""};
    f.gpsStamps = true;
    f.gpsTimeText = timeText;
    return f;
}

// A logger that opened its file at 23:50 and sampled from `start` seconds after midnight, the
// receiver `gps` seconds off its clock and sending no date: each fix is dated by the logger's
// clock (its frame's stamp, or the logger's first sample), so the file's offset is the clock's
// and every row its day's, also where the receiver's clock is still before midnight. Beside it the
// same with the header on the day of the samples.
Field afterMidnight(double start, double gps, bool stamps, bool headerSameDay = false) {
    sim::RawRecording r = tilted(gps);
    r.dayOfYear = 68;
    r.startSeconds = start;
    r.timeStamp = sim::loggerTimeStamp(r.year, r.dayOfYear, headerSameDay ? 0 : -600);
    Field f{std::string(headerSameDay ? "header at midnight" : "header at 23:50 the day before") +
                ", frames from " + std::to_string(static_cast<int>(start)) + " s, GPS " +
                std::to_string(static_cast<int>(gps)) + " s" + (stamps ? ", stamped GPS" : ""),
            r, gps, ""};
    f.gpsStamps = stamps;
    f.gpsDate = false;
    return f;
}

std::vector<Field> afterMidnightCases() {
    std::vector<Field> out;
    for (const bool stamps : {false, true}) {
        for (const double gps : {0.0, 180.0, -180.0})
            out.push_back(afterMidnight(300, gps, stamps));
        // The receiver's clock still before midnight: its fixes are the day before's.
        out.push_back(afterMidnight(60, -180, stamps));
        out.push_back(afterMidnight(300, 180, stamps, true));
        // The receiver's clock behind, the cast crossing midnight once shifted onto it, its
        // sentences with their date and without.
        out.push_back(afterMidnight(165, -180, stamps));
        out.push_back(afterMidnight(165, -180, stamps));
        out.back().gpsDate = true;
        out.back().what += ", dated GPS";
        // The same soaked for 10 s before the cast.
        out.push_back(afterMidnight(165, -180, stamps));
        out.back().recording = cutLater(10, -180);
        out.back().recording.dayOfYear = 68;
        out.back().recording.startSeconds = 165;
        out.back().recording.timeStamp = sim::loggerTimeStamp(2008, 68, -600);
        out.back().what += ", soaked 10 s";
    }
    // A recording that crosses midnight on the logger's own clock, with the receiver on it, ahead
    // or behind.
    for (const bool stamps : {false, true})
        for (const bool dated : {false, true})
            for (const double gps : {0.0, 180.0, -180.0}) {
                Field f = afterMidnight(86400 - 15, gps, stamps, true);
                f.recording.dayOfYear = 67;
                f.recording.timeStamp = sim::loggerTimeStamp(2008, 67, 86400 - 600);
                f.gpsDate = dated;
                f.what = "recording across midnight, GPS " + std::to_string(static_cast<int>(gps)) +
                         " s" + (stamps ? ", stamped GPS" : "") + (dated ? ", dated GPS" : "");
                out.push_back(f);
            }
    // The same across the year's end, 31 December 2008 (day 366) to 1 January 2009.
    for (const bool stamps : {false, true})
        for (const double gps : {0.0, -180.0}) {
            Field f = afterMidnight(86400 - 15, gps, stamps, true);
            f.recording.dayOfYear = 366;
            f.recording.timeStamp = sim::loggerTimeStamp(2008, 366, 86400 - 600);
            f.gpsDate = !stamps;
            f.what = "recording across the year's end, GPS " +
                     std::to_string(static_cast<int>(gps)) + " s" +
                     (stamps ? ", stamped GPS" : ", dated GPS");
            out.push_back(f);
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(AfterMidnight, LoggerClock, ::testing::ValuesIn(afterMidnightCases()),
                         paramName);

INSTANTIATE_TEST_SUITE_P(LateLock, LoggerClock,
                         ::testing::Values(lateLock(180, false), lateLock(-180, false),
                                           lateLock(180, true)),
                         paramName);

INSTANTIATE_TEST_SUITE_P(
    FieldCasts, LoggerClock,
    ::testing::Values(Field{"cut 10 s after the recording began, GPS 3 minutes ahead",
                            cutLater(10, 180), 180, ""},
                      Field{"a 3-minute soak, logger on GPS time", cutLater(180, 0), 0, ""},
                      Field{"a 3-minute soak, GPS 5 minutes behind", cutLater(180, -300), -300, ""},
                      Field{"tilted first and last 3 s, GPS 3 minutes ahead", tilted(180), 180, ""},
                      Field{"GPS 90 s ahead: within two minutes, left alone", tilted(90), 0,
                            "no GPS fix lies within the cast; the file has no GPS data"},
                      Field{"a receiver that locks after the cast", gpsLocking(27.5, 0), 0,
                            "no GPS fix lies within the cast; the file has no GPS data"},
                      Field{"a receiver that never locks, 3 minutes ahead", gpsLocking(1e9, 180), 0,
                            "the GPS gives no usable time; the instrument clocks stay as "
                            "recorded"}),
    paramName);

// The sample job's tilted cast (its profiler's first seconds cut), its soaked one (three minutes
// at the surface cut) and the one whose timers restart, the GPS three minutes ahead: the
// reference's Es beside the profiler is the Es recorded when the profiler was at each depth.
TEST(SampleJobClock, EsBesideTheCutCastsIsTheEsRecordedAtEachDepth) {
    KELVARA_NEED_HDP();
    const fs::path root =
        fs::temp_directory_path() / ("kelvara_clock_sample_" + std::to_string(::getpid()));
    fs::remove_all(root);
    sim::Sample sample;
    sample.casts = 0;
    kelvara::testing::installSolarTable(root / "work");
    std::vector<sim::WrittenRecording> written;
    const std::vector<std::string> raws =
        sim::writeSample(root / "appdata", root / "raw", sample, &written);
    ASSERT_EQ(raws, (std::vector<std::string>{"tilt01.raw", "soak01.raw", "restart01.raw"}));
    const auto run = runProgram(
        KELVARA_EXE,
        {"-I", "SimProfiler", "-P", "SimStandard", "-R", (root / "raw").string(), "-L", "2s"},
        {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    EXPECT_EQ(run.status, 0) << run.output;
    for (std::size_t k = 0; k < raws.size(); ++k) {
        SCOPED_TRACE(raws[k]);
        const fs::path file = root / "raw" / (fs::path(raws[k]).stem().string() + "_L2s.hdf");
        EXPECT_GT(expectRecorded(file, "ED_downcast", written[k], "ED", 3, sample.gpsClockAhead),
                  10u);
        EXPECT_GT(expectRecorded(file, "ES_downcast", written[k], "ES", 2, sample.gpsClockAhead),
                  10u);
    }
    fs::remove_all(root);
}

// Takes the first raw file of `root`/"raw" to Level 2s by the main window's processing chain, the
// file chosen in the file dialog as a person does; returns the console. The session stays open in
// `session` till the caller ends it.
std::string throughTheWindow(const fs::path& root,
                             std::optional<kelvara::testing::WindowSession>& session) {
    namespace pg = platform::graphics;
    namespace rt = platform::runtime;
    session.emplace(root / "appdata", root / "work");
    kelvara::openMainWindow();
    pg::scriptedUser().chooseFolder((root / "raw").string()).then([] {
        pg::set(pg::ScriptedUser::findControl("listbox1"), "Value", rt::Value(1.0));
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdAdd"));
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdOK"));
    });
    rt::CapturePrint out;
    kelvara::localProcessingSequence({"1a", "1b", "2", "2s"});
    return out.text();
}

// The same through the main window: the soaked cast chosen in the file dialog and taken from the
// raw file to Level 2s by the window's processing chain.
TEST(SampleJobClock, TheWindowsChainPutsTheSoakedCastOnOneClock) {
    KELVARA_NEED_HDP();
    const fs::path root =
        fs::temp_directory_path() / ("kelvara_clock_window_" + std::to_string(::getpid()));
    fs::remove_all(root);
    sim::Sample sample;
    sample.casts = 0;
    sample.tiltedCast = false;
    sample.restartingCast = false;
    kelvara::testing::installSolarTable(root / "work");
    std::vector<sim::WrittenRecording> written;
    ASSERT_EQ(sim::writeSample(root / "appdata", root / "raw", sample, &written),
              std::vector<std::string>{"soak01.raw"});

    std::optional<kelvara::testing::WindowSession> session;
    const std::string console = throughTheWindow(root, session);
    EXPECT_NE(console.find("Level 2s processing complete"), std::string::npos) << console;
    const fs::path file = root / "raw" / "soak01_L2s.hdf";
    EXPECT_GT(expectRecorded(file, "ED_downcast", written[0], "ED", 3, sample.gpsClockAhead), 10u);
    EXPECT_GT(expectRecorded(file, "ES_downcast", written[0], "ES", 2, sample.gpsClockAhead), 10u);

    session.reset();
    fs::remove_all(root);
}

// Through the window's chain as in batch: a survey cast whose logger opened its file 20 minutes
// before its first frame, soaked for a minute, its GPS 5 minutes behind and its sentences stamped
// by the logger, with UTCPOS calibrated to seconds of the day.
TEST(SampleJobClock, TheWindowsChainTakesTheLoggersStartFromItsSamples) {
    KELVARA_NEED_HDP();
    namespace rt = platform::runtime;
    const fs::path root =
        fs::temp_directory_path() / ("kelvara_clock_opened_" + std::to_string(::getpid()));
    sim::ContextOptions options;
    options.gpsLoggerStamps = true;
    options.gpsTimeText = true;
    const sim::Context context = writeSurveyJob(root, options);
    sim::WrittenRecording written;
    rt::writeWholeFile(
        root / "raw" / "opened01.raw",
        sim::rawRecording(context, openedEarlier(cutLater(60, -300), 1200), &written));

    std::optional<kelvara::testing::WindowSession> session;
    const std::string console = throughTheWindow(root, session);
    EXPECT_NE(console.find("Level 2s processing complete"), std::string::npos) << console;
    EXPECT_EQ(console.find("MasterLevel2Merging: opened01_L2.hdf: "), std::string::npos) << console;
    const fs::path file = root / "raw" / "opened01_L2s.hdf";
    EXPECT_GT(expectRecorded(file, "ED_downcast", written, "ED", 3, -300), 10u);
    EXPECT_GT(expectRecorded(file, "ES", written, "ES", 2, -300), 10u);
    EXPECT_GT(expectRecorded(file, "LT", written, "LT", 2, -300), 10u);
    EXPECT_GT(expectRecorded(file, "SPEED_downcast", written, "SPEED", 3, -300, true), 10u);

    session.reset();
    fs::remove_all(root);
}

}  // namespace
