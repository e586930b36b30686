// The normalisation-time dialog as the multicast driver uses it: open, fill the texts and the
// fields with the first cast's start, wait, read "NormTime", delete.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvara/multicast/norm_time_dialog.h"
#include "kelvara/stdfuncs/guidata.h"
#include "kelvara/stdfuncs/guihandles.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/print.h"

namespace norm_time_dialog_tests {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

class NormTimeDialog : public ::testing::Test {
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
    static double open() { return kelvara::norm_time_dialog(1, {}).at(0).scalarValue(); }
    static double control(double fig, const char* tag) {
        return pg::findall(fig, {{"Tag", Value(tag)}}).at(0);
    }
    // The caller's filling: the two times and the start time in the three fields.
    static void fill(double fig, const std::string& t0, const std::string& tn) {
        const Value handles = kelvara::guihandles(Value(fig));
        pg::set(handles.field("textT0").scalarValue(), "String", Value("T(0) = " + t0));
        pg::set(handles.field("textTN").scalarValue(), "String", Value("T(N) = " + tn));
        pg::set(handles.field("editHours").scalarValue(), "String", Value(t0.substr(0, 2)));
        pg::set(handles.field("editMinutes").scalarValue(), "String", Value(t0.substr(3, 2)));
        pg::set(handles.field("editSeconds").scalarValue(), "String", Value(t0.substr(6, 2)));
    }
};

TEST_F(NormTimeDialog, OkTakesWholeNumbersInRangeOnlyAndStoresThemZeroPadded) {
    const double fig = open();
    fill(fig, "08:30:00", "09:12:45");
    EXPECT_EQ(pg::get(control(fig, "textT0"), "String").text(), "T(0) = 08:30:00");
    struct Refused {
        const char *hours, *minutes, *seconds;
    };
    const Refused refused[] = {{"24", "00", "00"},  {"12", "60", "00"}, {"12", "00", "60"},
                               {"ab", "00", "00"},  {"", "00", "00"},   {"12", "", "xx"},
                               {"2.5", "00", "00"}, {"-3", "00", "00"}, {"12", "1e9", "0"}};
    for (const Refused& r : refused) {
        pg::scriptedUser()
            .type("editHours", r.hours)
            .type("editMinutes", r.minutes)
            .type("editSeconds", r.seconds)
            .press("OK")
            .then([fig, r] {
                SCOPED_TRACE(std::string(r.hours) + ":" + r.minutes + ":" + r.seconds);
                EXPECT_TRUE(pg::isHandle(fig));
                EXPECT_FALSE(pg::isappdata(fig, "NormTime"));
            });
    }
    pg::scriptedUser().type("editHours", "23").type("editMinutes", "59").type("editSeconds", "59");
    pg::scriptedUser().press("OK");
    rt::CapturePrint cap;
    EXPECT_TRUE(pg::uiwait(fig));
    EXPECT_EQ(cap.text(), "");  // refusals are silent
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    ASSERT_TRUE(pg::isHandle(fig));  // the caller deletes it
    EXPECT_EQ(pg::getappdata(fig, "NormTime").text(), "23:59:59");
    pg::deleteObject(fig);
}

TEST_F(NormTimeDialog, ASingleDigitIsStoredWithItsLeadingZero) {
    const double fig = open();
    fill(fig, "08:30:00", "09:12:45");
    pg::scriptedUser().type("editHours", "7").type("editSeconds", " 5").press("OK");
    EXPECT_TRUE(pg::uiwait(fig));
    EXPECT_EQ(pg::getappdata(fig, "NormTime").text(), "07:30:05");
}

TEST_F(NormTimeDialog, ThePrefilledStartIsTakenAsItStands) {
    const double fig = open();
    fill(fig, "08:30:00", "09:12:45");
    pg::scriptedUser().press("OK");
    EXPECT_TRUE(pg::uiwait(fig));
    EXPECT_EQ(pg::getappdata(fig, "NormTime").text(), "08:30:00");
}

TEST_F(NormTimeDialog, ClosingTheWindowStoresNothingAndEndsTheWait) {
    const double fig = open();
    fill(fig, "08:30:00", "09:12:45");
    pg::scriptedUser().closeWindow("figure1");
    EXPECT_TRUE(pg::uiwait(fig));
    EXPECT_FALSE(pg::isHandle(fig));
}

TEST_F(NormTimeDialog, OpeningAgainReturnsTheOpenWindowCentredWithGreyFields) {
    const double fig = open();
    const Value grey = pg::get(pg::kRoot, "defaultUicontrolBackgroundColor");
    EXPECT_TRUE(pg::get(fig, "Color").equals(grey));
    for (const char* tag : {"editHours", "editMinutes", "editSeconds"})
        EXPECT_TRUE(pg::get(control(fig, tag), "BackgroundColor").equals(grey)) << tag;
    const auto p = pg::pixelPosition(fig);
    EXPECT_NEAR(p[0] + p[2] / 2, 640, 40);
    pg::set(fig, "Position", Value::row({10, 10, p[2], p[3]}));
    EXPECT_EQ(open(), fig);
    EXPECT_NEAR(pg::pixelPosition(fig)[0] + p[2] / 2, 640, 40);
    EXPECT_EQ(pg::findall(pg::kRoot, {{"Type", Value("figure")}}).size(), 1u);
    EXPECT_TRUE(kelvara::guidata(Value(fig)).hasField("editSeconds"));
}

TEST_F(NormTimeDialog, CallbacksByNameAndTheirFaults) {
    const double fig = open();
    rt::CapturePrint cap;
    // Committing a field's text tests nothing.
    pg::ScriptedUser::setValueNow(control(fig, "editHours"), Value("99"));
    EXPECT_FALSE(pg::isappdata(fig, "NormTime"));
    EXPECT_TRUE(kelvara::norm_time_dialog(1, {Value("nosuch")}).empty());
    EXPECT_EQ(cap.text(), "Undefined function or variable 'nosuch'.\n");
    EXPECT_TRUE(kelvara::norm_time_dialog(0, {Value(3.0)}).empty());
    // Too many inputs for a callback of fixed inputs: its message, and the window stays.
    kelvara::norm_time_dialog(
        0, {Value("editMinutes_Callback"), Value(fig), Value(), Value(), Value()});
    EXPECT_NE(cap.text().find("File: norm_time_dialog/editMinutes_Callback Line: 61"),
              std::string::npos);
    EXPECT_TRUE(pg::isHandle(fig));
}

}  // namespace norm_time_dialog_tests
