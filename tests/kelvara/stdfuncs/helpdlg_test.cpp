/*
 * Checks the help box through the objects it leaves in the graphics system: a figure whose name is
 * the title and a tagged text object holding the lines. Boxes are opened by the helpdlg word with
 * a list of values, or by the typed showHelp, and both must give the same result. User input is
 * scripted, and the graphics system, the scripted answers and batch mode are global state that the
 * fixture sets up and puts back around each test.
 */
#include "kelvara/stdfuncs/helpdlg.h"

#include <gtest/gtest.h>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

// Starts each test with no figures and no queued answers, so that counts of the root's children
// are exact.
class Helpdlg : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::scriptedUser().clear();
    }
    void TearDown() override {
        pg::scriptedUser().clear();
        // Batch mode outlives a test unless it is switched off, and later tests would then print
        // their boxes and find no figure.
        pg::setBatchMode(false);
        pg::stopGraphics();
    }
};

// What the user can read in one box, taken out of the figure so that it can still be compared
// after the box has been replaced or closed.
struct Box {
    std::string title;
    std::vector<std::string> lines;
};

// Finds the text object by its tag, so the lookup does not depend on the order of the figure's
// children.
Box shown(double fig) {
    const double text = pg::findall(fig, {{"Tag", Value("MessageBox")}}).at(0);
    return {pg::get(fig, "Name").text(), pg::get(text, "String").cellTexts()};
}

// Asks for one result, because the handle of the figure comes back only when a result is wanted.
double open(const Args& args) {
    return kelvara::helpdlg(1, args).at(0).scalarValue();
}

TEST_F(Helpdlg, DefaultsAndLineForms) {
    struct Case {
        Args args;
        std::string title;
        std::vector<std::string> lines;
    };
    // The forms are no argument, one string, a char matrix and a cell row. Rows and cells become
    // one line each, and the default title is used when the second argument is absent.
    const std::vector<Case> cases = {
        {{}, "Help Dialog", {"This is the default help string."}},
        {{Value("Only text")}, "Help Dialog", {"Only text"}},
        {{Value::charMatrix({"one", "two", "three"}), Value("Rows")},
         "Rows",
         {"one", "two", "three"}},
        {{Value::cellstrRow({"a", "b", "c"}), Value("Cells")}, "Cells", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        const double fig = open(c.args);
        const Box b = shown(fig);
        EXPECT_EQ(b.title, c.title);
        EXPECT_EQ(b.lines, c.lines);
        EXPECT_EQ(pg::getappdata(fig, "MsgboxIcon").text(), "help");
    }
}

TEST_F(Helpdlg, ReplacesABoxOfTheSameTitleAndCanBeWaitedOn) {
    const double first = open({Value("one"), Value("No Instrument")});
    // The second box has the same title, so the first figure is deleted and its handle stops being
    // valid.
    const double second = open({Value("two"), Value("No Instrument")});
    EXPECT_FALSE(pg::isHandle(first));
    // The answer is queued before uiwait, which then finds it waiting; the press of OK closes the
    // box and ends the wait.
    pg::scriptedUser().answer("OK");
    pg::uiwait(second);
    EXPECT_FALSE(pg::isHandle(second));
    // Without a result asked for, the box is shown and nothing comes back.
    EXPECT_TRUE(kelvara::helpdlg(0, {Value("x")}).empty());
    // Only the box "x" is left, since the first box was replaced and the second was answered.
    EXPECT_EQ(pg::children(pg::kRoot, true).size(), 1u);
}

TEST_F(Helpdlg, Errors) {
    // A number, a struct and a cell that holds a non-string are refused with the same message.
    for (const Value& bad :
         {Value(3), Value::record({{"a", Value(1)}}), Value::cellRow({Value(1)})}) {
        try {
            kelvara::helpdlg(1, {bad});
            FAIL();
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.message(), "HelpString should be a string or cell array of strings");
        }
    }
    // The text is checked before a figure is made, so a refused call leaves no empty box on the
    // screen.
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    try {
        // Goes through feval because the limit of two inputs is enforced for calls by name.
        platform::runtime::feval("helpdlg", 1, {Value("a"), Value("b"), Value("c")});
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_NE(
            e.message().find(
                "File: helpdlg Line: 1 Column: 1 The function \"helpdlg\" was called with more "
                "than the declared number of inputs (2)."),
            std::string::npos);
    }
}

// The program's own callers show the same box as the by-name word given the same text.
TEST_F(Helpdlg, TypedCallersShowTheBoxTheWordShows) {
    // The blanks and the newline at the end of the text are trimmed, leaving "Please select" as a
    // single line.
    const Box one = shown(kelvara::showHelp(std::string("Please select  \n"), "No Instrument"));
    EXPECT_EQ(one.title, "No Instrument");
    EXPECT_EQ(one.lines, (std::vector<std::string>{"Please select"}));
    const Box word = shown(open({Value("Please select  \n"), Value("No Instrument")}));
    EXPECT_EQ(word.lines, one.lines);
    // The overload taking a vector shows one line for each element.
    const Box lines = shown(kelvara::showHelp(std::vector<std::string>{"a", "b"}, "Two"));
    EXPECT_EQ(lines.title, "Two");
    EXPECT_EQ(lines.lines, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Helpdlg, BatchModePrintsTheBox) {
    pg::setBatchMode(true);
    platform::runtime::CapturePrint out;
    kelvara::helpdlg(1, {Value("Please select an instrument context"), Value("No Instrument")});
    // In batch mode the box becomes one printed line, title, colon and text, and no figure is
    // created.
    EXPECT_EQ(out.text(), "No Instrument: Please select an instrument context\n");
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

}  // namespace
