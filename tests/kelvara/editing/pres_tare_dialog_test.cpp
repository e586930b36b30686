// The pressure-tare dialog as its caller uses it: open, fill, wait, read "PresTare", delete.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvara/editing/pres_tare_dialog.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/print.h"

namespace pres_tare_dialog_tests {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

// Drives the pressure-tare window through a scripted user and checks what it leaves in its
// "PresTare" application data. The fixture starts graphics and empties the script before each
// test, then empties it and stops graphics afterwards, so neither windows nor queued steps carry
// over. Tests open the window, queue or apply input, and inspect the handle that open() returns.
class PresTareDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::scriptedUser().clear();
        pg::setLayoutSearchPath(
            {std::filesystem::path(KELVARA_SOURCE_DIR) / "kelvara" / "layouts"});
    }
    void TearDown() override {
        pg::scriptedUser().clear();
        pg::stopGraphics();
    }
    static double open() { return kelvara::pres_tare_dialog(1, {}).at(0).scalarValue(); }
};

TEST_F(PresTareDialog, RefusesTextsThatReadAsNoNumberAndAcceptsANumber) {
    const double fig = open();
    EXPECT_EQ(pg::get(fig, "Color").numbers()[0],
              pg::get(pg::kRoot, "defaultUicontrolBackgroundColor").numbers()[0]);
    for (const char* refused : {"", "abc", "NaN", "1.2.3"}) {
        // Steps are queued here and take effect in order, so each check belongs to the OK press
        // just before it. A refused text must leave the window open, store no answer and stay in
        // the box.
        pg::scriptedUser().type("PresTare", refused).press("OK").then([fig, refused] {
            SCOPED_TRACE(refused);
            EXPECT_TRUE(pg::isHandle(fig));
            EXPECT_FALSE(pg::isappdata(fig, "PresTare"));
            EXPECT_EQ(
                pg::get(pg::findall(fig, {{"Tag", Value("PresTare")}}).at(0), "String").text(),
                refused);
        });
    }
    pg::scriptedUser().type("PresTare", "0.42").press("OK");
    EXPECT_TRUE(pg::uiwait(fig));
    // An empty queue proves that the checks queued above really ran; a wait that ended at the
    // first OK would otherwise skip them unnoticed.
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    ASSERT_TRUE(pg::isHandle(fig));  // the caller deletes it
    EXPECT_EQ(pg::getappdata(fig, "PresTare").scalarValue(), 0.42);
}

TEST_F(PresTareDialog, ReopeningWhileOpenReturnsTheSameWindow) {
    const double fig = open();
    EXPECT_EQ(open(), fig);
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Type", Value("figure")}}).size(), 1u);
    // A window opened after the last one was deleted carries no earlier answer.
    pg::setappdata(fig, "PresTare", Value(1.5));
    // The answer 1.5 goes away with this window, so the next open() has to start without one.
    pg::deleteObject(fig);
    EXPECT_FALSE(pg::isappdata(open(), "PresTare"));
}

TEST_F(PresTareDialog, CallbacksByNameAndTheirFaults) {
    const double fig = open();
    rt::CapturePrint cap;
    // Editing the box alone changes nothing.
    pg::ScriptedUser::setValueNow(pg::findall(fig, {{"Tag", Value("PresTare")}}).at(0), Value("7"));
    EXPECT_FALSE(pg::isappdata(fig, "PresTare"));
    // An unknown callback name is reported on the console and gives an empty result; it does not
    // throw. A numeric argument gives an empty result too, and the window outlives both calls.
    EXPECT_TRUE(kelvara::pres_tare_dialog(1, {Value("nosuch")}).empty());
    EXPECT_EQ(cap.text(), "Undefined function or variable 'nosuch'.\n");
    EXPECT_TRUE(kelvara::pres_tare_dialog(1, {Value(3.0)}).empty());
    EXPECT_TRUE(pg::isHandle(fig));
}

}  // namespace pres_tare_dialog_tests
