// "Level 1b to 2" from the main window, headless, on a cast whose deck unit logged a pressure tare
// of 0: the pressure-tare dialog opens shown, proposing the cast's lowest pressure, the scripted
// user answers it as a person would, and the tare confirmed or typed is the one subtracted. With
// interactive profile editing, the profile editor opens next; cancelled, it leaves the cast
// without a Level 2 file and says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/app/main_window.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "sim/parameter_set.h"
#include "sim/raw_writer.h"
#include "sim/sample.h"
#include "tests/end-to-end/window_session.h"
#include "tests/support/physical_values.h"
#include "tests/support/run_program.h"
#include "tests/support/value_lists.h"

// Named, so that its helpers stay apart from those of the other files of the unity build.
namespace window_level2 {
namespace {

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using kelvara::testing::nums;
using kelvara::testing::texts;
using rt::Value;

// The cast: 30 s of free fall from 1 m, the deck unit's tare logged as 0.
sim::RawRecording taredCast() {
    sim::RawRecording r;
    r.cycles = 120;
    r.gpsClockAhead = 180;
    r.pressureTare = "0";
    return r;
}

// The profiler's pressures as the simulator recorded them.
std::vector<double> recordedPressure(const sim::WrittenRecording& w) {
    for (const sim::WrittenInstrument& i : w.instruments)
        for (const sim::WrittenField& f : i.fields)
            if (f.name == "PRES") return f.physical;
    return {};
}

std::vector<double> profilerPressure(const kelvara::GetLevel1bDataResult& l) {
    for (std::size_t i = 0; i < l.Instrument_TypeC.numel(); ++i) {
        if (l.Instrument_TypeC.cellAt(i).text() != "Profiler") continue;
        const std::vector<std::string> sensors = texts(l.SensorC.cellAt(i));
        const auto p = std::find(sensors.begin(), sensors.end(), "PRES");
        if (p != sensors.end())
            return nums(
                l.DatC.cellAt(i).cellAt(static_cast<std::size_t>(p - sensors.begin())).cellAt(0));
    }
    return {};
}

class WindowLevel2 : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_window_level2_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "work");
        // The sample's context ("In Water" tare) and parameter set, with this one cast.
        sim::Sample sample;
        sample.casts = 0;
        sample.tiltedCast = false;
        sample.soakedCast = false;
        sample.restartingCast = false;
        sim::writeSample(root / "appdata", root / "raw", sample);
        rt::writeWholeFile(root / "raw" / "tare01.raw",
                           sim::rawRecording(sim::loggerContext({.name = sample.contextName}),
                                             taredCast(), &written));
        // Level 1b as a batch run leaves it: what the window's step starts from.
        const auto run = kelvara::testing::runProgram(
            KELVARA_EXE,
            {"-I", sample.contextName, "-P", sample.parameterSetName, "-R", (root / "raw").string(),
             "-L", "1b"},
            {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_TRUE(fs::exists(root / "raw" / "tare01_L1b.hdf")) << run.output;
    }
    void TearDown() override { fs::remove_all(root); }

    // The sample's set with the profile cut by hand in the profile editor.
    void editProfilesByHand() const {
        rt::MatVariables set = sim::standardParameterSet();
        for (auto& v : set)
            if (v.name == "pro_auto_edit") v.value = Value("OFF");
        rt::matSave((root / "appdata" / "Kelvara 8.0" / "Processing Parameters" / "SimStandard.mat")
                        .string(),
                    set);
    }

    // Presses "Level 1b to 2" in the main window; the scripted user picks the raw folder and the
    // Level 1b file, then `answerTare` answers the tare dialog. Returns the console.
    std::string levelOneBToTwo(const std::function<void()>& answerTare) {
        std::optional<kelvara::testing::WindowSession> session;
        session.emplace(root / "appdata", root / "work");
        kelvara::openMainWindow();
        pg::scriptedUser()
            .chooseFolder((root / "raw").string())
            .then([] {
                const double list = pg::ScriptedUser::findControl("listbox1");
                EXPECT_EQ(pg::get(list, "String").cellTexts(),
                          std::vector<std::string>{"tare01_L1b.hdf"});
                pg::ScriptedUser::setValueNow(list, Value(1.0));
            })
            .press("cmdAdd")
            .press("cmdOK")
            .then([this] {
                // The dialog stands shown in front of the user, the proposal in its field.
                const double field = pg::ScriptedUser::findControl("PresTare");
                const double dialog = pg::figureOf(field);
                dialogShown = pg::get(dialog, "Visible").text() == "on";
                dialogName = pg::get(dialog, "Name").text();
                proposed = rt::textOf(pg::get(field, "String"));
            });
        answerTare();
        std::string console;
        {
            rt::CapturePrint out;
            pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdLevel1bto2"));
            console = out.text();
        }
        EXPECT_EQ(pg::scriptedUser().pending(), 0u) << console;
        EXPECT_EQ(dynamic_cast<pg::HeadlessView&>(pg::view()).unansweredWaits(), 0) << console;
        // The main window alone is left: the dialog was deleted once answered.
        EXPECT_EQ(pg::findall(pg::kRoot, {{"Type", Value("figure")}}).size(), 1u) << console;
        session.reset();
        return console;
    }

    // What the Level 2 file holds: the tare it names, and the profiler's pressures.
    void expectTareSubtracted(double tare, const std::string& console) {
        rt::CapturePrint quiet;
        const std::string folder = (root / "raw").string() + "/";
        const kelvara::GetLevel1bDataResult l1b =
            kelvara::get_level1b_data(folder, "tare01_L1b.hdf");
        const kelvara::GetLevel1bDataResult l2 = kelvara::get_level1b_data(folder, "tare01_L2.hdf");
        ASSERT_EQ(l2.error, 0) << console << quiet.text();
        const std::vector<std::string> tags = texts(l2.fulltagC);
        const auto at = std::find(tags.begin(), tags.end(), "PRES_TARE_CORRECTED");
        ASSERT_NE(at, tags.end()) << console;
        EXPECT_EQ(texts(l2.tagDatC)[static_cast<std::size_t>(at - tags.begin())],
                  rt::num2str(tare));
        EXPECT_NE(console.find("corrected for pressure tare: " + rt::num2str(tare) + "\n"),
                  std::string::npos)
            << console;
        // Every pressure profile editing kept is the recorded one less the tare.
        const std::vector<double> recorded =
            recordedPressure(kelvara::testing::keptFrames(written, l1b, l2));
        const std::vector<double> level2 = profilerPressure(l2);
        ASSERT_EQ(level2.size(), recorded.size());
        ASSERT_GT(level2.size(), 60u);
        for (std::size_t k = 0; k < level2.size(); ++k)
            EXPECT_NEAR(level2[k], recorded[k] - tare, 1e-9) << "record " << k + 1;
    }

    // The lowest pressure of the cast, as the simulator recorded it.
    double lowestRecorded() const {
        const std::vector<double> p = recordedPressure(written);
        return p.empty() ? NAN : *std::min_element(p.begin(), p.end());
    }

    fs::path root;
    sim::WrittenRecording written;
    bool dialogShown = false;
    std::string dialogName, proposed;
};

TEST_F(WindowLevel2, OkConfirmsTheProposedLowestPressure) {
    const std::string console = levelOneBToTwo([] { pg::scriptedUser().press("OK"); });
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(dialogName, "Pressure Tare");
    // The proposal is the lowest pressure the profiler recorded, as text of five digits, and OK
    // returns the number that text reads.
    ASSERT_FALSE(proposed.empty()) << console;
    const double shown = rt::str2double(proposed);
    EXPECT_NEAR(shown, lowestRecorded(), 5e-5 * std::fabs(lowestRecorded()));
    EXPECT_GT(shown, 0.5);  // the cast starts at 1 m
    expectTareSubtracted(shown, console);
}

TEST_F(WindowLevel2, ATypedTareIsTheOneSubtracted) {
    const std::string console = levelOneBToTwo([] {
        // A text that reads as no number is refused; the dialog stays for the tare typed next.
        pg::scriptedUser()
            .type("PresTare", "deck")
            .press("OK")
            .then([] { EXPECT_TRUE(pg::isHandle(pg::ScriptedUser::findControl("PresTare"))); })
            .type("PresTare", "0.25")
            .press("OK");
    });
    EXPECT_TRUE(dialogShown);
    expectTareSubtracted(0.25, console);
}

// With the profile cut by hand, the editor opens shown after the tare is confirmed. Cancel
// chooses no records: the cast gets no Level 2 file, and the console says so, naming the cast and
// why; Confirm gives the cast its file.
TEST_F(WindowLevel2, CancelInTheProfileEditorLeavesTheCastWithoutALevel2File) {
    editProfilesByHand();
    bool editorShown = false;
    const std::string console = levelOneBToTwo([&editorShown] {
        pg::scriptedUser()
            .press("OK")
            .then([&editorShown] {
                const double fig = pg::figureOf(pg::ScriptedUser::findControl("Fig1"));
                editorShown = pg::get(fig, "Visible").text() == "on" &&
                              pg::get(fig, "Name").text() == "ProfileEditor";
            })
            .press("Cancel");
    });
    EXPECT_TRUE(editorShown);
    EXPECT_FALSE(fs::exists(root / "raw" / "tare01_L2.hdf"));
    EXPECT_NE(console.find("editpro: cruise SIM01, station ST1, cast NONE: the profile editor was "
                           "cancelled or closed without Confirm; no records were chosen, so no "
                           "Level 2 file is written for this cast\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("Level 2 processing complete"), std::string::npos) << console;

    const std::string confirmed =
        levelOneBToTwo([] { pg::scriptedUser().press("OK").press("Confirm"); });
    EXPECT_TRUE(fs::exists(root / "raw" / "tare01_L2.hdf")) << confirmed;
    EXPECT_NE(confirmed.find("Level 2 processing complete"), std::string::npos) << confirmed;
}

}  // namespace
}  // namespace window_level2
