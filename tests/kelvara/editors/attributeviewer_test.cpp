// The attribute viewer window, headless, with the program's own layout.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelvara/editors/attributeviewer.h"
#include "kelvara/stdfuncs/guidata.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace kelvara::testing {
namespace {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

// Runs the window between startGraphics and stopGraphics, and offers helpers that find controls by
// tag from the root. The helpers look the control up anew on each call, so they still work after
// the window has been closed and opened again.
class AttributeViewer : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::setLayoutSearchPath(
            {std::filesystem::path(KELVARA_SOURCE_DIR) / "kelvara" / "layouts"});
    }
    void TearDown() override { pg::stopGraphics(); }

    // Builds the opening arguments in the order the viewer takes them: a number, the names, the
    // values and the title. The names and values become character matrices, whose rows share one
    // width.
    static rt::Args creation(const std::vector<std::string>& names,
                             const std::vector<std::string>& values, const std::string& title) {
        return {Value(1.0), Value::charMatrix(names), Value::charMatrix(values), Value(title)};
    }
    static std::vector<double> windows() {
        return pg::findall(pg::kRoot, {{"Tag", Value("attributeviewer")}});
    }
    static double control(const char* tag) {
        // The first match is taken, and at() throws when no control has the tag, so a missing
        // control ends the test instead of yielding a wrong handle.
        return pg::findall(pg::kRoot, {{"Tag", Value(tag)}}).at(0);
    }
    static std::vector<std::string> rows(const char* tag) {
        return pg::get(control(tag), "String").rowTexts();
    }
    static double selected(const char* tag) { return pg::get(control(tag), "Value").scalarValue(); }
    // Rows count from one. The choice is made as the user would make it, and the tests rely on it
    // reaching the other list.
    static void select(const char* tag, double row) {
        pg::ScriptedUser::setValueNow(control(tag), Value(row));
    }
};

TEST_F(AttributeViewer, ShowsNamesBesideTheirValuesAndKeepsTheListsOnOneRow) {
    // The first argument is the number of results asked for: zero gives an empty list here, while
    // the later call with one gives the figure handle.
    const auto out = attributeviewer(0, creation({"CRUISE-ID", "TIME-STAMP", "PROCESSING_LEVEL"},
                                                 {"AMT15", "Wed Jun 15 10:20:30 2005", "2"},
                                                 "Attributes for File: cast_01_L2.hdf"));
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(windows().size(), 1u);
    const double fig = windows()[0];
    EXPECT_EQ(pg::get(fig, "Visible").text(), "on");
    EXPECT_EQ(pg::get(control("txtTitle"), "String").text(), "Attributes for File: cast_01_L2.hdf");
    // The names are padded with blanks to the 16 characters of PROCESSING_LEVEL. The time stamp
    // checked next is the longest value and so has no padding.
    EXPECT_EQ(
        rows("attributeName"),
        (std::vector<std::string>{"CRUISE-ID       ", "TIME-STAMP      ", "PROCESSING_LEVEL"}));
    EXPECT_EQ(rows("attributeValue").at(1), "Wed Jun 15 10:20:30 2005");
    // At the top-left corner of the screen.
    const Value outerValue = pg::get(fig, "OuterPosition");
    const Value screenValue = pg::get(pg::kRoot, "ScreenSize");
    const auto outer = outerValue.numbers();
    const auto screen = screenValue.numbers();
    EXPECT_NEAR(outer[0], 0, 8);
    // Positions are left, bottom, width, height, measured from the bottom of the screen, so the
    // top edge is bottom plus height. The 8 units of slack leave room for window borders.
    EXPECT_NEAR(outer[1] + outer[3], screen[3], 8);

    select("attributeName", 2);
    EXPECT_EQ(selected("attributeValue"), 2);
    select("attributeValue", 3);
    EXPECT_EQ(selected("attributeName"), 3);

    // A second opening refills the same window and keeps the rows chosen.
    const auto handle =
        attributeviewer(1, creation({"Sensor"}, {"ES"}, "Attributes for Sensor ES"));
    ASSERT_EQ(handle.size(), 1u);
    EXPECT_EQ(handle[0].scalarValue(), fig);
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_EQ(pg::get(control("txtTitle"), "String").text(), "Attributes for Sensor ES");
    EXPECT_EQ(rows("attributeName"), (std::vector<std::string>{"Sensor"}));
    // The row stays at 3 although the list now has a single entry: refilling does not pull the
    // selection back into range.
    EXPECT_EQ(selected("attributeName"), 3);

    // Close removes it; the next opening makes a new window.
    pg::ScriptedUser::pressNow(control("cmdClose"));
    EXPECT_TRUE(windows().empty());
    attributeviewer(0, creation({"a"}, {"b"}, "t"));
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_EQ(selected("attributeName"), 1);  // a new window, with the layout's selection
}

// A value row is set without a check against the other list's length.
TEST_F(AttributeViewer, SelectionIsCopiedUncheckedAndCallbacksRunByName) {
    attributeviewer(0, creation({"a", "b", "c"}, {"1"}, "Attributes for Sensor Group Profiler"));
    select("attributeName", 3);
    // The value list has one row, yet it takes 3 from the name list.
    EXPECT_EQ(selected("attributeValue"), 3);
    const double names = control("attributeName");
    pg::set(names, "Value", Value(2.0));
    const Value guiHandles = guidata(Value(names));
    // A text as first argument names the callback to run; the control, an empty event and the
    // window's handles follow. The value list going from 3 to 2 shows that the row was copied.
    attributeviewer(0, {Value("attributeName_Callback"), Value(names), Value(), guiHandles});
    EXPECT_EQ(selected("attributeValue"), 2);
}

// Scrolling either list scrolls the other to the same first row, so each name stays beside its
// value; a row chosen in a scrolled list is chosen beside it too; new lists show from the top.
TEST_F(AttributeViewer, ScrollingOneListScrollsTheOtherToTheSameRow) {
    std::vector<std::string> names, values;
    for (int i = 1; i <= 30; ++i) {
        names.push_back("ATTRIBUTE_" + std::to_string(i));
        values.push_back("value " + std::to_string(i));
    }
    attributeviewer(0, creation(names, values, "Attributes for File: cast_01_L4.hdf"));
    auto top = [](const char* tag) { return pg::get(control(tag), "ListboxTop").scalarValue(); };
    // The two scrolls are queued, and each step() below plays one of them, so the effect of the
    // first can be checked before the second happens.
    pg::scriptedUser().scroll("attributeName", 12).scroll("attributeValue", 20);
    ASSERT_TRUE(pg::scriptedUser().step());
    EXPECT_EQ(top("attributeValue"), 12);
    ASSERT_TRUE(pg::scriptedUser().step());
    EXPECT_EQ(top("attributeName"), 20);
    select("attributeName", 25);
    EXPECT_EQ(selected("attributeValue"), 25);
    // The tops are compared with each other and not with a number, because the top row after a
    // selection is not what matters here, just that the lists agree.
    EXPECT_EQ(top("attributeValue"), top("attributeName"));
    // Both lists were scrolled far beyond two rows, so the refill has to bring the top back to 1.
    attributeviewer(0, creation({"Sensor", "Units"}, {"ES", "uW/cm^2/nm"}, "Attributes for ES"));
    EXPECT_EQ(top("attributeName"), 1);
    EXPECT_EQ(top("attributeValue"), 1);
    // A person scrolls only within the rows there are.
    EXPECT_THROW(pg::ScriptedUser::scrollNow(control("attributeName"), 3), rt::RuntimeError);
}

TEST_F(AttributeViewer, ArgumentChecksNameTheFunctionAndItsLine) {
    attributeviewer(0, creation({"a"}, {"b"}, "t"));
    const Value h = guidata(Value(control("cmdClose")));
    // Returns the error text, or an empty string when the call succeeds, so an expected error that
    // does not come shows up as a mismatch.
    auto message = [](const rt::Args& args, int nargout) {
        try {
            attributeviewer(nargout, args);
        } catch (const rt::RuntimeError& e) {
            return e.message();
        }
        return std::string();
    };
    const Value close = Value(control("cmdClose"));
    // The callback's name is not counted as an input: the four values after it exceed the three
    // declared.
    EXPECT_EQ(message({Value("cmdClose_Callback"), close, Value(), h, Value(1.0)}, 0),
              "Run-time Error: File: attributeviewer/cmdClose_Callback Line: 83 Column: 1 The "
              "function \"attributeviewer/cmdClose_Callback\" was called with more than the "
              "declared number of inputs (3).");
    // Results are checked before arguments.
    EXPECT_EQ(message({Value("attributeValue_Callback"), close, Value(), h, Value(1.0)}, 1),
              "Run-time Error: File: attributeviewer/attributeValue_Callback Line: 134 Column: 1 "
              "The function \"attributeviewer/attributeValue_Callback\" was called with more "
              "than the declared number of outputs (0).");
    // The refused close callback did not run, so the window is still open.
    EXPECT_EQ(windows().size(), 1u);

    // Three arguments: the opening function finds no title.
    pg::ScriptedUser::pressNow(control("cmdClose"));
    EXPECT_THROW(attributeviewer(0, {Value(1.0), Value("a"), Value("b")}), rt::RuntimeError);
    // A complete opening after the failed one must leave exactly one window, with its own title.
    attributeviewer(0, creation({"a"}, {"b"}, "again"));
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_EQ(pg::get(control("txtTitle"), "String").text(), "again");
}

}  // namespace
}  // namespace kelvara::testing
