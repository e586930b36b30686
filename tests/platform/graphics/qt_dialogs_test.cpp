// Dialogs and controls in the Qt view as a person meets them, offscreen: modal waits, each test in
// a process of its own (ctest runs them one by one) so that "the first window of the process" is
// met as a program meets it, and what a popup shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include "platform/graphics/graphics.h"
#include "platform/graphics/qt/qt_view.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

class QtDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::qt::useQtView();
    }
    void TearDown() override { pg::stopGraphics(); }

    // A dialog as the program builds one: a hidden window with an OK button whose callback
    // stores the answer and ends the wait.
    static double tareDialog() {
        platform::runtime::registerEntryPoint({"qt_wait_ok",
                                               [](int, const Args&) {
                                                   pg::setappdata(pg::gcbf(), "Answer",
                                                                  Value(0.42));
                                                   pg::uiresume(pg::gcbf());
                                                   return Results{};
                                               },
                                               -1, -1});
        const double fig = pg::create("figure", {{"Name", Value("Pressure Tare")},
                                                 {"Visible", Value("off")},
                                                 {"Units", Value("pixels")},
                                                 {"Position", Value::row({100, 100, 240, 90})}});
        pg::create("uicontrol", {{"Parent", Value(fig)},
                                 {"Style", Value("pushbutton")},
                                 {"String", Value("OK")},
                                 {"Units", Value("pixels")},
                                 {"Position", Value::row({85, 20, 70, 24})},
                                 {"Callback", Value("qt_wait_ok")}});
        return fig;
    }
};

QPushButton* shownButton(const QString& text) {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QPushButton* b : top->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible() && b->isEnabled()) return b;
    return nullptr;
}

// The dialog is the process's first window: showing it starts the application, and the wait that
// follows lasts until the user presses OK, instead of ending at once with no answer.
TEST_F(QtDialogs, TheFirstWindowShownIsWaitedOnUntilItsButtonAnswers) {
    const double fig = tareDialog();
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    pg::set(fig, "Visible", Value("on"));
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // The user presses OK once the button stands on the screen; should it never end the wait,
    // closing the window does, without an answer.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [] {
        if (QPushButton* ok = shownButton("OK")) ok->click();
    });
    press.start(50);
    QTimer::singleShot(20000, [] { pg::closeAll(true); });
    EXPECT_TRUE(pg::uiwait(fig));
    press.stop();
    ASSERT_TRUE(pg::isHandle(fig));
    EXPECT_EQ(pg::getappdata(fig, "Answer").scalarValue(), 0.42);
}

// A hidden window is never waited on: the wait is refused by name and no window comes up.
TEST_F(QtDialogs, WaitingOnAHiddenWindowIsRefusedAndShowsNothing) {
    const double fig = tareDialog();
    try {
        pg::uiwait(fig);
        FAIL() << "waited on a hidden window";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "uiwait: the window 'Pressure Tare' is not shown, so no one can answer it.");
    }
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(pg::isappdata(fig, "Answer"));
}

// A popup shows an entry only when exactly one is chosen: with none, several, or a position
// outside its list it shows "no choice", never its first entry as if it had been chosen.
TEST_F(QtDialogs, APopupWithoutOneChosenEntryShowsNoChoice) {
    const double fig = pg::create(
        "figure", {{"Units", Value("pixels")}, {"Position", Value::row({100, 100, 240, 60})}});
    const double popup =
        pg::create("uicontrol", {{"Parent", Value(fig)},
                                 {"Style", Value("popupmenu")},
                                 {"String", Value::cellstrColumn({"CAL", "BIN", "SHUTTER"})},
                                 {"Units", Value("pixels")},
                                 {"Position", Value::row({20, 20, 200, 24})}});
    const auto box = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QComboBox* b : top->findChildren<QComboBox*>())
                if (b->isVisible()) return b;
        return static_cast<QComboBox*>(nullptr);
    };
    const auto shown = [&](const Value& value) {
        pg::set(popup, "Value", value);
        pg::drawnow();
        QComboBox* b = box();
        return b ? b->currentText().toStdString() + "|" + std::to_string(b->currentIndex()) : "?";
    };
    EXPECT_EQ(shown(Value(2.0)), "BIN|1");
    for (const Value& none : {Value::row({}), Value::row({2, 3}), Value(0.0), Value(4.0)}) {
        EXPECT_EQ(shown(none), "|-1");
        ASSERT_NE(box(), nullptr);
        EXPECT_EQ(box()->placeholderText().toStdString(), "no choice");
    }
    // The words are drawn (Qt 5 alone leaves such a box blank), and differ from a chosen entry.
    const auto inkInLabel = [](const QImage& image) {
        int ink = 0;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 30; ++x) ink += qGray(image.pixel(x, y)) < 180;
        return ink;
    };
    const QImage noChoice = box()->grab().toImage();
    EXPECT_GT(inkInLabel(noChoice), 20);
    shown(Value(1.0));
    EXPECT_NE(box()->grab().toImage(), noChoice);
    // The user's choice reaches the model.
    shown(Value::row({}));
    box()->activated(2);
    EXPECT_EQ(pg::get(popup, "Value").scalarValue(), 3);
}

}  // namespace
