// The main window's Tools entries headless: the scripted user picks level files in the selection
// dialog and the extraction files appear; a cancelled dialog does nothing. The progress window of
// the ASCII extraction drawn offscreen by the Qt view.
#include "kelvara/app/main_window.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "level_fixtures.h"
#include "tests/kelvara/app/window_test_support.h"
#include "tests/support/figure_png.h"
#ifdef KELVARA_TOOLS_QT_VIEW
#include <QImage>

#include "platform/graphics/qt/qt_view.h"

KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace kelvara::testing {
namespace {

using toolstest::GroupDef;
using toolstest::numericTable;

class ToolsMenu : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        makeDataFolder({"A"}, {"Ocean"}, "A", "Ocean");
        levels_ = root_ / "levels";
        fs::create_directories(levels_);
        for (const char* name : {"a_L2.hdf", "b_L2s.hdf"})
            toolstest::writeLevelFile(
                levels_ / name, {{"PROCESSING_LEVEL", Value(name[0] == 'a' ? "2" : "2s")}},
                {GroupDef{
                    "Profiler", {numericTable("PRES", {"Datetag", "Timetag2", "P"}, 2)}, {}, {}}});
    }
    void TearDown() override {
        kelvara::hdf4::abandonAll();
        WindowTest::TearDown();
    }
    void press(const char* tag) { pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl(tag)); }
    // The scripted user picks the level folder and moves `indices` (1-based) into the selection.
    void choose(std::vector<double> indices) {
        pg::scriptedUser().chooseFolder(levels_.string()).then([indices] {
            pg::set(pg::ScriptedUser::findControl("listbox1"), "Value", Value::row(indices));
            pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdAdd"));
            pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdOK"));
        });
    }
    void cancel() {
        pg::scriptedUser().chooseFolder(levels_.string()).then([] {
            pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdCancel"));
        });
    }
    fs::path levels_;
};

TEST_F(ToolsMenu, TheToolsEntriesWriteTheChosenFiles) {
    openMainWindow();
    EXPECT_EQ(pg::get(pg::ScriptedUser::findControl("menuToolsAsciiExtractor"), "Enable").text(),
              "on");
    EXPECT_EQ(pg::get(pg::ScriptedUser::findControl("menuToolsMatExtractor"), "Enable").text(),
              "on");
    rt::CapturePrint printed;
    cancel();
    press("menuToolsAsciiExtractor");
    cancel();
    press("menuToolsMatExtractor");
    EXPECT_EQ(printed.text(), "");
    EXPECT_FALSE(fs::exists(levels_ / "Ascii Files"));
    EXPECT_FALSE(fs::exists(levels_ / "Mat Files"));

    choose({1, 2});
    press("menuToolsAsciiExtractor");
    EXPECT_EQ(printed.text(),
              "Extracted HDF file to ASCII file: a_L2.dat\n"
              "Extracted HDF file to ASCII file: b_L2s.dat\n");
    choose({2});
    press("menuToolsMatExtractor");
    EXPECT_TRUE(fs::exists(levels_ / "Mat Files" / "b_L2s.mat"));
    EXPECT_FALSE(fs::exists(levels_ / "Mat Files" / "a_L2.mat"));
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    // Only the main window is left: the dialog and the progress windows are closed.
    EXPECT_EQ(pg::children(pg::kRoot, true).size(), 1u);
}

#ifdef KELVARA_TOOLS_QT_VIEW
TEST_F(ToolsMenu, TheProgressWindowShowsTheFileName) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pg::qt::useQtView();
    const fs::path png = root_ / "progress.png";
    std::string title;
    const kelvara::ProgressBarFunctions drawn = kelvara::drawnProgressBar();
    const auto look = [&](double fig, double fraction) {
        const double ax = pg::findall(fig, {{"Type", Value("axes")}}).at(0);
        title = pg::get(pg::get(ax, "title").scalarValue(), "String").text();
        if (fraction == 1) pg::exportPng(fig, png.string());
        if (fraction == 1 && std::getenv("KELVARA_KEEP_PNG"))
            pg::exportPng(fig,
                          (fs::path(std::getenv("KELVARA_KEEP_PNG")) / "progress.png").string());
    };
    stand.progressBar().open = [&](double fraction, const std::string& message) {
        const double fig = drawn.open(fraction, message);
        look(fig, fraction);
        return fig;
    };
    stand.progressBar().update = [&](double fig, double fraction, const std::string* message) {
        drawn.update(fig, fraction, message);
        look(fig, fraction);
    };
    rt::CapturePrint quiet;
    rt::feval("asciidataextraction", 0, {Value(levels_.string()), Value::cellstrRow({"a_L2.hdf"})});
    EXPECT_EQ(title, "Extracting HDF File a\\_L2.hdf");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
    int dark = 0;
    for (int y = 0; y < image.height() / 2; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            dark += qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 110;
        }
    EXPECT_GT(dark, 40) << "the file name is drawn above the bar";
}
#else
// Without the view the test is there all the same, skipped with the reason.
TEST_F(ToolsMenu, TheProgressWindowShowsTheFileName) {
    GTEST_SKIP() << kNoQtView;
}
#endif

}  // namespace
}  // namespace kelvara::testing
