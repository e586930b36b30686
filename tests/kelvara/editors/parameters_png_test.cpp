// The parameter editor with the default set, drawn by the Qt view offscreen.
#include "kelvara/editors/parameters.h"
#include "parameters_support.h"
#include "tests/support/figure_png.h"

#ifdef KELVARA_QT_VIEW
KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace kelvara::testing {
namespace {

class ParametersPng : public ParametersEditorTest {
  protected:
    void SetUp() override {
#ifndef KELVARA_QT_VIEW
        GTEST_SKIP() << kNoQtView;
#else
        // Qt reads the platform name when its application starts, so the variable has to be set
        // before the view is chosen; the last argument 1 replaces a value already in the
        // environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ParametersEditorTest::SetUp();
        pg::qt::useQtView();
#endif
    }
    // Skipped, the test set nothing up to take down.
    void TearDown() override {
#ifdef KELVARA_QT_VIEW
        ParametersEditorTest::TearDown();
#endif
    }
};

TEST_F(ParametersPng, NewSetRendersWithEveryControlDrawn) {
    parameters(0, {Value(1.0)});
    const double fig = editor();
    writePng(fig, "parameters_new");
    const std::string bytes = readFile(pngOf("parameters_new"));
    // The header fields read below end at byte 23, so a shorter file has to stop the test here,
    // before be32 indexes past its end.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    const auto pos = pg::pixelPosition(fig);
    // A PNG stores its width at byte 16 and its height at byte 20, high byte first. The cast to
    // unsigned char keeps a byte above 127 from being sign-extended over the higher bits: 00 00 03
    // 20 gives 3 * 256 + 32 = 800.
    auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    EXPECT_NEAR(be32(16), pos[2], 2);
    EXPECT_NEAR(be32(20), pos[3], 2);
    EXPECT_GT(bytes.size(), 20000u);  // a plain window compresses to almost nothing
    // Every label fits the box it stands in at the view's metrics.
    for (double t : pg::findall(fig, {{"Style", Value("text")}})) {
        const auto extent = pg::get(t, "Extent");
        const auto p = pg::pixelPosition(t);
        EXPECT_LE(extent.number(2), p[2]) << rt::textOf(pg::get(t, "String"));
    }
    pg::ScriptedUser::pressNow(control("cmdCancel"));
}

TEST_F(ParametersPng, LongestEntriesRenderInALoadedSet) {
    rt::matSave(setFile("Wide").string(), setWith({{"autodark", Value("SHUTTER")},
                                                   {"multicast", Value("ON")},
                                                   {"mc_normalization", Value("CAST MIDDLE")},
                                                   {"bin_width", Value(1000.0)},
                                                   {"lower_pres_level", Value("10000.125")}}));
    // The order matters: the file is written, the global names it, loadparameters reads it, and
    // the editor opens last on what was loaded.
    rt::setGlobal("PARAMETERS_PATH", Value(setFile("Wide").string()));
    rt::feval("loadparameters", 0, {});
    parameters(0, {Value(2.0), Value("Wide")});
    EXPECT_EQ(chosen("popupNormalization"), "CAST MIDDLE");
    // The file holds 1000 centimetres and the popup shows metres, hence "10.00".
    EXPECT_EQ(chosen("popupBinWidth"), "10.00");
    EXPECT_EQ(text("editLowerPresLevel"), "10000.125");
    writePng(editor(), "parameters_loaded");
    EXPECT_GT(readFile(pngOf("parameters_loaded")).size(), 20000u);
    pg::ScriptedUser::pressNow(control("cmdCancel"));
}

}  // namespace
}  // namespace kelvara::testing
