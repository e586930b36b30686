// The setup dialog through the Qt view, offscreen: written to a PNG while it waits, then left
// with its own OK button. KELVARA_KEEP_PNG names a folder that keeps a copy of the image.
#include <gtest/gtest.h>

#include "ideaddin/desktop.h"
#include "platform/graphics/graphics.h"
#include "tests/support/figure_png.h"

#ifdef KELVARA_QT_VIEW
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTimer>

KELVARA_QT_LEAK_SUPPRESSIONS
#endif

namespace {

namespace pg = platform::graphics;
using kelvara::testing::pngOf;
using kelvara::testing::writePng;
using platform::runtime::Value;

class SetupDialogPng : public kelvara::testing::OffscreenQtTest {};

#ifdef KELVARA_QT_VIEW

TEST_F(SetupDialogPng, DialogDrawsItsControlsAndOkEndsIt) {
    pg::deleteObject(pg::create("figure"));
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    bool written = false;
    QTimer::singleShot(20000, [] { pg::closeAll(true); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto figs = pg::findall(pg::kRoot, {{"Tag", Value("ProjectSetupDialog")}});
        if (figs.empty()) return;
        if (!written) {
            writePng(figs.front(), "project_setup_dialog");
            written = true;
        }
        // A busy machine may look before the dialog waits, when a press is not yet an answer:
        // press on every look until the wait ends.
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QPushButton* b : top->findChildren<QPushButton*>())
                if (b->text() == "OK" && b->isVisible() && b->isEnabled()) b->click();
    });
    poll.start(100);
    ideaddin::ProjectSetupDialog dialog;
    dialog.settings.graphics = true;
    EXPECT_TRUE(dialog.DoModal());
    ASSERT_TRUE(written);
    EXPECT_TRUE(dialog.settings.graphics);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(pngOf("project_setup_dialog").string())));
    EXPECT_EQ(image.width(), 236);
    EXPECT_EQ(image.height(), 166);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            dark += qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90;
        }
    // The texts of two buttons, four check boxes and the chosen kind.
    EXPECT_GT(dark, 300);
}

#else

// Without the view the test is there all the same, skipped with the reason.
TEST_F(SetupDialogPng, DialogDrawsItsControlsAndOkEndsIt) {
    GTEST_SKIP() << kelvara::testing::kNoQtView;
}

#endif

}  // namespace
