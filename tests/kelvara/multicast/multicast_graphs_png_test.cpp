// The Ed profile through the Qt view, offscreen: the window written to a PNG shows the kept
// samples, the rejected ones, the band and the fit, and its text boxes inside the axes.
// KELVARA_KEEP_PNG names a folder that keeps a copy of the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kelvara/multicast/graph_profile.h"
#include "kelvara/multicast/norm_time_dialog.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"
#include "tests/kelvara/multicast/multicast_station.h"
#include "tests/support/figure_png.h"

#ifdef KELVARA_QT_VIEW
#include <QImage>

KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace multicast_graphs_png_tests {

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using kelvara::testing::pngOf;
using kelvara::testing::writePng;
using rt::Value;

class MulticastPng : public kelvara::testing::OffscreenQtTest {
  protected:
    void SetUp() override {
        OffscreenQtTest::SetUp();
        if (IsSkipped()) return;
#ifdef KELVARA_QT_VIEW
        rt::setGlobal("MC_GRAPH_FIGURES", Value());
        rt::setGlobal("MC_DATA_FILTER", Value("ON"));
#endif
    }
    void TearDown() override {
        rt::setGlobal("MC_GRAPH_FIGURES", Value());
        OffscreenQtTest::TearDown();
    }
};

#ifdef KELVARA_QT_VIEW

struct Counts {
    int blue = 0, red = 0, green = 0, magenta = 0, dark = 0;
};

Counts countColours(const QImage& image, int left, int top, int right, int bottom) {
    Counts n;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
        for (int x = std::max(0, left); x < std::min(image.width(), right); ++x) {
            const QRgb c = image.pixel(x, y);
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            n.blue += b > 150 && r < 120 && g < 120;
            n.red += r > 150 && g < 120 && b < 120;
            n.green += g > 150 && r < 120 && b < 120;
            n.magenta += r > 150 && b > 150 && g < 120;
            n.dark += r < 90 && g < 90 && b < 90;
        }
    return n;
}

TEST_F(MulticastPng, TheEdProfileShowsItsPointsBandFitAndTexts) {
    const kelvara::testing::GraphStation st;
    kelvara::graph_ED_profile(Value("STN_4_cast.raw"), Value(450.0), st.presV, st.EdV, st.waveLenV,
                              Value::row(st.K), Value::row(st.Ed0), Value::row({1.1, 1.0417, 1.05}),
                              Value::row({120, 118, 110}), st.good, st.bad, st.band(1, 121.25, 0.8),
                              st.band(1, 121.25, 1.25), st.linePres(1));
    const double fig = rt::getGlobal("MC_GRAPH_FIGURES").scalarValue();
    fs::remove(pngOf("multicast_ed_profile"));
    writePng(fig, "multicast_ed_profile");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(pngOf("multicast_ed_profile").string())));
    EXPECT_EQ(image.width(), 560);
    EXPECT_EQ(image.height(), 700);
    const double ax = pg::findall(fig, {{"Type", Value("axes")}}).at(0);
    const auto p = pg::pixelPosition(ax);
    const int left = static_cast<int>(p[0]), right = static_cast<int>(p[0] + p[2]);
    const int top = image.height() - static_cast<int>(p[1] + p[3]);
    const int bottom = image.height() - static_cast<int>(p[1]);
    const Counts inside = countColours(image, left, top, right, bottom);
    EXPECT_GT(inside.blue, 300);   // 118 kept samples
    EXPECT_GT(inside.red, 300);    // the band and the two rejected samples
    EXPECT_GT(inside.green, 100);  // the fit
    EXPECT_GT(inside.magenta, 2);  // the surface value, on the top edge
    // The text boxes stand in the upper left of the box, inside it.
    const int textBottom = top + static_cast<int>(0.3 * (bottom - top));
    EXPECT_GT(countColours(image, left + 2, top + 2, left + static_cast<int>(0.6 * (right - left)),
                           textBottom)
                  .dark,
              200);
}

TEST_F(MulticastPng, TheNormalisationDialogShowsItsTextsFieldsAndButton) {
    const double fig = kelvara::norm_time_dialog(1, {}).at(0).scalarValue();
    for (const auto& [tag, text] :
         {std::pair{"textT0", "T(0) = 08:30:00"}, std::pair{"textTN", "T(N) = 09:12:45"},
          std::pair{"editHours", "08"}, std::pair{"editMinutes", "30"},
          std::pair{"editSeconds", "00"}})
        pg::set(pg::findall(fig, {{"Tag", Value(tag)}}).at(0), "String", Value(text));
    writePng(fig, "norm_time_dialog");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(pngOf("norm_time_dialog").string())));
    const auto darkIn = [&](const char* tag) {
        const auto p = pg::pixelPosition(pg::findall(fig, {{"Tag", Value(tag)}}).at(0));
        return countColours(image, static_cast<int>(p[0]),
                            image.height() - static_cast<int>(p[1] + p[3]),
                            static_cast<int>(p[0] + p[2]), image.height() - static_cast<int>(p[1]))
            .dark;
    };
    for (const char* tag :
         {"textPrompt", "textT0", "textTN", "textHours", "editMinutes", "editSeconds", "OK"})
        EXPECT_GT(darkIn(tag), 10) << tag;
    // The field that has the focus shows its pre-filled text too, not only its cursor.
    EXPECT_GT(darkIn("editHours"), darkIn("editMinutes") / 2);
    pg::deleteObject(fig);
}

#else

// Without the view the tests are there all the same, skipped with the reason.
TEST_F(MulticastPng, TheEdProfileShowsItsPointsBandFitAndTexts) {
    GTEST_SKIP() << kelvara::testing::kNoQtView;
}
TEST_F(MulticastPng, TheNormalisationDialogShowsItsTextsFieldsAndButton) {
    GTEST_SKIP() << kelvara::testing::kNoQtView;
}

#endif

}  // namespace multicast_graphs_png_tests
