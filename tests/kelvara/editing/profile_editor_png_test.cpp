// The profile editor through the Qt view, offscreen: the cast is drawn, the window is written
// to a PNG while editpro waits, and the real "Confirm" button ends the edit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/editing/editpro.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"

#ifdef KELVARA_QT_VIEW
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include "platform/graphics/qt/qt_view.h"
#endif

namespace profile_editor_png_tests {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

TEST(ProfileEditorPng, TheCastIsDrawnBetweenTheLimitLines) {
#ifndef KELVARA_QT_VIEW
    GTEST_SKIP() << "built without the Qt view (Qt 5 widgets and QCustomPlot not found)";
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pg::startGraphics();
    pg::qt::useQtView();
    rt::setGlobal("PRO_HIGH_TILT", Value());
    // A free fall to 60 dbar: tilted and slow near the surface, steady below.
    std::vector<double> pres, vel, tilt;
    for (int i = 0; i < 240; ++i) {
        const double depth = i < 20 ? 0.05 * i : 1 + (i - 20) * 0.27;
        pres.push_back(-depth);
        vel.push_back(i < 20 ? 0.05 * i : 0.6 + 0.05 * std::sin(i / 7.0));
        tilt.push_back(i < 15 ? 12 - 0.6 * i : 2.5 + std::cos(i / 5.0));
    }
    const std::filesystem::path png =
        std::filesystem::path(::testing::TempDir()) / "profile_editor.png";
    std::filesystem::remove(png);
    // Timers need the application, which the first window shown creates.
    pg::deleteObject(pg::create("figure"));
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    bool exported = false;
    // Should the button not end the wait, closing the window does, and the edit fails.
    QTimer::singleShot(20000, [] { pg::closeAll(true); });
    QTimer::singleShot(100, [&] {
        const auto figs = pg::findall(pg::kRoot, {{"Name", Value("ProfileEditor")}});
        if (figs.empty()) return;
        pg::exportPng(figs.front(), png.string());
        exported = true;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QPushButton* b : top->findChildren<QPushButton*>())
                if (b->text() == "Confirm") b->click();
    });
    const auto r =
        kelvara::editpro(Value("Stn_4"), Value("Cruise_2026"), Value(1.0), vel, tilt, pres);
    ASSERT_TRUE(exported);
    EXPECT_EQ(r.first_rec, 1);   // the surface record at 0
    EXPECT_EQ(r.last_rec, 239);  // just before the deepest
    if (const char* keep = std::getenv("KELVARA_KEEP_PNG"))
        std::filesystem::copy_file(png, std::filesystem::path(keep) / "profile_editor.png",
                                   std::filesystem::copy_options::overwrite_existing);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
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
    pg::stopGraphics();
#endif
}

}  // namespace profile_editor_png_tests
