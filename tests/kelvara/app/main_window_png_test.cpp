// The main window through the Qt view, offscreen: it renders with both popups filled.
#include <cstdlib>

#include "kelvara/app/main_window.h"
#include "kelvara/app/updatepopupinstrument.h"
#include "tests/support/figure_png.h"
#include "window_test_support.h"

#ifdef KELVARA_QT_VIEW
KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace kelvara::testing {
namespace {

#ifdef KELVARA_QT_VIEW

class MainWindowPng : public WindowTest {
  protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        WindowTest::SetUp();
        pg::qt::useQtView();
    }
};

TEST_F(MainWindowPng, RendersWithBothPopupsFilled) {
    makeDataFolder({"Coastal", "Shelf"}, {"Ocean", "Lake"}, "Shelf", "Ocean");
    openMainWindow();
    const double fig = rt::getGlobal("FIGURE").scalarValue();
    EXPECT_EQ(pg::get(pg::ScriptedUser::findControl("popupInstrument"), "String").cellTexts(),
              (std::vector<std::string>{"Coastal", "Shelf"}));
    const fs::path png = root_ / "kelvara.png";
    pg::exportPng(fig, png.string());
    const std::string bytes = readFile(png);
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto be32 = [&](std::size_t at) {
        return (unsigned(static_cast<unsigned char>(bytes[at])) << 24) |
               (unsigned(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               unsigned(static_cast<unsigned char>(bytes[at + 3]));
    };
    const auto pos = pg::pixelPosition(fig);
    EXPECT_NEAR(be32(16), pos[2], 2);  // the image header's width and height
    EXPECT_NEAR(be32(20), pos[3], 2);
    // A window of one plain colour compresses to almost nothing: the controls were drawn.
    EXPECT_GT(bytes.size(), 4000u);
    // A remembered name no longer listed designates no entry; the view shows that too.
    updatepopupinstrument("Gone", rt::feval("guidata", 1, {Value(fig)})[0]);
    EXPECT_TRUE(pg::get(pg::ScriptedUser::findControl("popupInstrument"), "Value").isEmpty());
    pg::exportPng(fig, png.string());
    if (const char* keep = std::getenv("KELVARA_KEEP_PNG"))
        fs::copy_file(png, fs::path(keep) / png.filename(), fs::copy_options::overwrite_existing);
    pg::deleteObject(fig);
}

#else

// Without the view the test is there all the same, skipped with the reason.
TEST(MainWindowPng, RendersWithBothPopupsFilled) {
    GTEST_SKIP() << kNoQtView;
}

#endif

}  // namespace
}  // namespace kelvara::testing
