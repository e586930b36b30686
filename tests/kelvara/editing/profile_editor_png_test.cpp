// The profile editor and the pressure-tare dialog through the Qt view, offscreen. The editor's
// cast is drawn, the window is written to a PNG while editpro waits, and the real "Confirm"
// button ends the edit. KELVARA_KEEP_PNG names a folder that keeps a copy of each image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/editing/editpro.h"
#include "kelvara/editing/pres_tare_dialog.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"
#include "tests/support/figure_png.h"

#ifdef KELVARA_QT_VIEW
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTimer>

KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace profile_editor_png_tests {

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using kelvara::testing::pngOf;
using kelvara::testing::writePng;
using rt::Value;

class WindowsPng : public kelvara::testing::OffscreenQtTest {};

#ifdef KELVARA_QT_VIEW

TEST_F(WindowsPng, TheEditorDrawsTheCastBetweenTheLimitLines) {
    rt::setGlobal("PRO_HIGH_TILT", Value());
    // A free fall to 60 dbar: tilted and slow near the surface, steady below.
    std::vector<double> pres, vel, tilt;
    for (int i = 0; i < 240; ++i) {
        const double depth = i < 20 ? 0.05 * i : 1 + (i - 20) * 0.27;
        pres.push_back(-depth);
        vel.push_back(i < 20 ? 0.05 * i : 0.6 + 0.05 * std::sin(i / 7.0));
        tilt.push_back(i < 15 ? 12 - 0.6 * i : 2.5 + std::cos(i / 5.0));
    }
    fs::remove(pngOf("profile_editor"));
    // Timers need the application, which the first window shown creates.
    pg::deleteObject(pg::create("figure"));
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    bool written = false;
    std::vector<double> box;  // the axes in the window's pixels, from its lower left
    // Should the button not end the wait, closing the window does, and the edit fails.
    QTimer::singleShot(20000, [] { pg::closeAll(true); });
    // Looks until the editor is named and waiting: a loaded machine may take a while to get there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto figs = pg::findall(pg::kRoot, {{"Name", Value("ProfileEditor")}});
        // Named first, then drawn: wait for both limit lines, the tilt marker and both curves.
        if (figs.empty() || pg::findall(figs.front(), {{"Type", Value("line")}}).size() < 5) return;
        if (!written) {
            writePng(figs.front(), "profile_editor");
            box = pg::pixelPosition(pg::findall(figs.front(), {{"Type", Value("axes")}}).at(0));
            written = true;
        }
        // A busy machine may get here while the editor is still drawing, before it waits: a
        // press then is not an answer, so press on every look until the wait ends.
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QPushButton* b : top->findChildren<QPushButton*>())
                if (b->text() == "Confirm" && b->isVisible() && b->isEnabled()) b->click();
    });
    poll.start(100);
    const auto r =
        kelvara::editpro(Value("Stn_4"), Value("Cruise_2026"), Value(1.0), vel, tilt, pres);
    ASSERT_TRUE(written);
    EXPECT_EQ(r.first_rec, 1);   // the surface record at 0
    EXPECT_EQ(r.last_rec, 239);  // just before the deepest
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(pngOf("profile_editor").string())));
    EXPECT_EQ(image.width(), 560);
    EXPECT_EQ(image.height(), 420);
    // Velocity in green, tilt in blue, the limit lines and the tilt marker in red.
    int green = 0, blue = 0, red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            green += qGreen(c) > 150 && qRed(c) < 120 && qBlue(c) < 120;
            blue += qBlue(c) > 150 && qRed(c) < 120 && qGreen(c) < 120;
            red += qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120;
        }
    EXPECT_GT(green, 200);
    EXPECT_GT(blue, 200);
    EXPECT_GT(red, 500);
    // "Tilt Warning!" half-way down, beside the marker: red text off the marker's columns, every
    // pixel of it inside the axes box and enough of them for the whole text.
    const int top = image.height() - static_cast<int>(box[1] + box[3]);
    const int mid = top + static_cast<int>(box[3] * (60 - 30.0) / 60);  // -30 of 0 to -60 dbar
    int marker = -1;
    for (int x = 0; x < image.width() && marker < 0; ++x) {
        int run = 0;
        for (int y = top + 5; y < top + 40; ++y) {
            const QRgb c = image.pixel(x, y);
            run += qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120;
        }
        if (run > 30) marker = x;
    }
    ASSERT_GT(marker, 0);
    int inside = 0, outside = 0;
    for (int y = mid - 12; y <= mid + 12; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (std::abs(x - marker) <= 2 || !(qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120))
                continue;
            (x >= box[0] && x < box[0] + box[2] ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 60);
    EXPECT_EQ(outside, 0);
}

TEST_F(WindowsPng, TheTareDialogShowsItsPromptFieldAndButton) {
    const double fig = kelvara::pres_tare_dialog(1, {}).at(0).scalarValue();
    pg::set(pg::findall(fig, {{"Tag", Value("PresTare")}}).at(0), "String", Value("0.3"));
    writePng(fig, "pres_tare_dialog");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(pngOf("pres_tare_dialog").string())));
    // Dark text inside the prompt's, the field's and the button's rectangles.
    for (const char* tag : {"textPrompt", "PresTare", "OK"}) {
        SCOPED_TRACE(tag);
        const auto p = pg::pixelPosition(pg::findall(fig, {{"Tag", Value(tag)}}).at(0));
        int dark = 0;
        for (int y = image.height() - static_cast<int>(p[1] + p[3]);
             y < image.height() - static_cast<int>(p[1]); ++y)
            for (int x = static_cast<int>(p[0]); x < static_cast<int>(p[0] + p[2]); ++x) {
                const QRgb c = image.pixel(x, y);
                dark += qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90;
            }
        EXPECT_GT(dark, 10);
    }
}

#else

// Without the view the tests are there all the same, skipped with the reason.
TEST_F(WindowsPng, TheEditorDrawsTheCastBetweenTheLimitLines) {
    GTEST_SKIP() << kelvara::testing::kNoQtView;
}
TEST_F(WindowsPng, TheTareDialogShowsItsPromptFieldAndButton) {
    GTEST_SKIP() << kelvara::testing::kNoQtView;
}

#endif

}  // namespace profile_editor_png_tests
