// The instrument-context editor drawn by the Qt view offscreen, with a stored context loaded.
#include "configurationfile_test_support.h"
#include "kelvara/editors/configurationfile.h"
#include "tests/support/figure_png.h"

#ifdef KELVARA_QT_VIEW
#include <QImage>

KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace kelvara::testing {
namespace {

using context_test::definitionText;
using context_test::writeText;
using namespace context;
namespace rt = platform::runtime;

// A fixture that gives the editor a data folder of its own under the system's temporary folder.
// The process id in the name keeps two test processes running at once apart.
class ContextEditorPng : public OffscreenQtTest {
  protected:
    void SetUp() override {
        OffscreenQtTest::SetUp();
        // A skip in the base SetUp ends just that function, so control comes back here. Without
        // this check the set-up would go on for a test that is already skipped.
        if (IsSkipped()) return;
        data = std::filesystem::temp_directory_path() /
               ("kelvara_context_png_" + std::to_string(::getpid()));
        std::filesystem::remove_all(data);
        // Clearing comes before the two settings below; the other way round it would wipe them.
        rt::clearGlobals();
        rt::setGlobal("APPDATA_PATH", rt::Value(data.string()));
        rt::setGlobal("GUI_ENABLE", rt::Value(1.0));
    }
    void TearDown() override {
        OffscreenQtTest::TearDown();
        std::filesystem::remove_all(data);
    }
    std::filesystem::path data;
};

#ifdef KELVARA_QT_VIEW

TEST_F(ContextEditorPng, TheEditorWithAStoredContextRendersWithItsTextsInPlace) {
    // The folder, the .cfs file in it and the name passed to configurationfile below have to
    // agree.
    const auto folder = data / "Instruments" / "Ship_Survey_2026";
    writeText(folder / "HPE0233_long_calibration_name.cal",
              definitionText({{"INSTRUMENT", "SATHPE"},
                              {"SN", "0233"},
                              {"ED", "400.1"},
                              {"ED", "402.5"},
                              {"EU", "410.0"}}));
    writeText(folder / "GPS.tdf", definitionText({{"VLF_INSTRUMENT", "$GPRMC"}, {"SN", "1"}}));
    // Each frame tag is the instrument name joined to its SN, so "SATHPE" and "0233" give
    // "SATHPE0233". The two ED lines become one sensor with two heads.
    const CalibrationModel m{
        {"HPE0233_long_calibration_name.cal",
         "Reference",
         "Water",
         "Surface",
         "ShutterLight",
         "SATHPE0233",
         {{"ED", {"400.1", "402.5"}, 0.2, 0.47}, {"EU", {"410.0"}, 0.2, 0.47}}},
        {"GPS.tdf",
         "GPS",
         "Not Required",
         "Not Required",
         "Not Required",
         "$GPRMC1",
         {{"GPS", {"None"}, 0.0, 0.0}}}};
    writeText(folder / "Ship_Survey_2026.cfs", configurationFileText("On Deck", "sea water", m));
    configurationfile(0, {rt::Value(2.0), rt::Value("Ship_Survey_2026")});
    const auto figs = platform::graphics::findall(platform::graphics::kRoot,
                                                  {{"Tag", rt::Value("configurationfile")}});
    // An assertion, because figs[0] is used right after it and an empty list would be read out of
    // bounds.
    ASSERT_EQ(figs.size(), 1u);
    writePng(figs[0], "configurationfile_edit");
    QImage image(QString::fromStdString(pngOf("configurationfile_edit").string()));
    // QImage reports an unreadable file as a null image rather than an error, so this is where a
    // PNG that was not written shows.
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 700);
    platform::graphics::deleteObject(figs[0]);
}

#else

// Without the view the test is there all the same, skipped with the reason.
TEST_F(ContextEditorPng, TheEditorWithAStoredContextRendersWithItsTextsInPlace) {
    GTEST_SKIP() << kNoQtView;
}

#endif

}  // namespace
}  // namespace kelvara::testing
