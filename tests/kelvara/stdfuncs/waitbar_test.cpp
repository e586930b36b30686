/*
 * Checks the progress window of kelvara::waitbar: its creation, later updates of the same window,
 * its cancel button, and its size for long messages. Creation and update go through one function,
 * told apart by the arguments: a text after the fraction opens a new bar, a figure handle moves an
 * existing one. The program's own C++ interface, progress_bar, is held to the same window and
 * rules. Positions are compared in points on a screen of fixed size, and the root's units must be
 * unchanged after a call, also after a failed one.
 */
#include "kelvara/stdfuncs/waitbar.h"

#include <gtest/gtest.h>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "tests/support/value_lists.h"

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

class Waitbar : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::setScreen(1280, 1024, 96);  // 960 by 768 points
        // Scripted presses are kept outside the fixture, so they are cleared before and after a
        // test to keep one test's input from reaching another.
        pg::scriptedUser().clear();
    }
    void TearDown() override {
        pg::scriptedUser().clear();
        pg::stopGraphics();
    }
};

double bar(const Args& args) {
    return kelvara::waitbar(1, args).at(0).scalarValue();
}

using kelvara::testing::nums;

// The x coordinates of the filled part: left, right, right, left on a scale of 0 to 100, so a
// fraction of 0.3 reads 0, 30, 30, 0.
std::vector<double> barX(double f) {
    return nums(pg::get(pg::findall(f, {{"Type", Value("patch")}})[0], "XData"));
}

// Title holds the handle of a text object, not the text, hence the second lookup.
std::string titleOf(double f) {
    const double ax = pg::findall(f, {{"Type", Value("axes")}})[0];
    return pg::get(pg::get(ax, "Title").scalarValue(), "String").text();
}

// An empty string means that the call did not fail.
std::string errorOf(const Args& args, int nargout = 0) {
    try {
        kelvara::waitbar(nargout, args);
    } catch (const RuntimeError& e) {
        return e.message();
    }
    return "";
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
    // A size mismatch ends this helper, not the test that called it, and keeps the loop from
    // reading past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

TEST_F(Waitbar, CreatesTheBarWindow) {
    // At 96 pixels per inch a pixel is 0.75 points, so 360 by 75 becomes 270 by 56.25. Centred on
    // 960 by 768 the left edge is (960 - 270) / 2 = 345 and the bottom (768 - 56.25) / 2 =
    // 355.875.
    const double f = bar({Value(0), Value("Processing")});
    EXPECT_EQ(pg::get(f, "Tag").text(), "ZQVWaitbar");
    EXPECT_EQ(pg::get(f, "HandleVisibility").text(), "callback");
    EXPECT_EQ(pg::get(f, "Visible").text(), "on");
    EXPECT_EQ(pg::get(f, "IntegerHandle").text(), "off");
    EXPECT_EQ(pg::get(f, "Units").text(), "points");
    // 360 by 75 pixels, centred on the screen.
    expectNear(nums(pg::get(f, "Position")), {345, 355.875, 270, 56.25});
    const double ax = pg::findall(f, {{"Type", Value("axes")}})[0];
    // The axes take 5% to 95% of the window's width, and 20% of its height starting at 30%.
    expectNear(nums(pg::get(ax, "Position")), {13.5, 16.875, 243, 11.25});
    EXPECT_EQ(nums(pg::get(ax, "XLim")), (std::vector<double>{0, 100}));
    EXPECT_EQ(titleOf(f), "Processing");
    const double line = pg::findall(f, {{"Type", Value("line")}})[0];
    EXPECT_EQ(nums(pg::get(line, "XData")), (std::vector<double>{100, 0, 0, 100, 100}));
    const double patch = pg::findall(f, {{"Type", Value("patch")}})[0];
    EXPECT_EQ(nums(pg::get(patch, "FaceColor")), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(pg::get(pg::kRoot, "Units").text(), "pixels");
    // Hidden from findobj outside callbacks.
    EXPECT_TRUE(pg::findobj(pg::kRoot, {{"Tag", Value("ZQVWaitbar")}}).empty());
}

TEST_F(Waitbar, FractionsAreClampedNotRounded) {
    struct Case {
        double x;
        double edge;
    };
    const Case cases[] = {{1.5, 100}, {-0.2, 0}, {0.426, 42.6}, {0, 0}, {1, 100}};
    for (const auto& c : cases) {
        const double f = bar({Value(c.x), Value("")});
        expectNear(barX(f), {0, c.edge, c.edge, 0});
        // Moves the bar to the middle first; otherwise it would already stand at the expected edge
        // from its creation and an update that did nothing would pass.
        kelvara::waitbar(0, {Value(0.5), Value(f)});
        kelvara::waitbar(0, {Value(c.x), Value(f)});
        expectNear(barX(f), {0, c.edge, c.edge, 0});
        pg::deleteObject(f);
    }
}

TEST_F(Waitbar, OneArgumentFindsTheFirstBarOrMakesOne) {
    // No bar is open yet, so a lone fraction creates one, with "Waitbar" as its message.
    const double made = bar({Value(0.3)});
    EXPECT_EQ(titleOf(made), "Waitbar");
    expectNear(barX(made), {0, 30, 30, 0});
    const double second = bar({Value(0), Value("two")});
    // Two bars are open now. The lone fraction moves the one made first and leaves the second at
    // 0.
    kelvara::waitbar(0, {Value(0.7)});
    expectNear(barX(made), {0, 70, 70, 0});
    expectNear(barX(second), {0, 0, 0, 0});
}

TEST_F(Waitbar, UpdateReplacesTheMessageWithoutResizing) {
    const double f = bar({Value(0), Value("first")});
    const auto pos = nums(pg::get(f, "Position"));
    // At creation 200 characters would widen the window to the full screen; an update leaves its
    // size alone. The extra fourth argument is accepted without effect.
    kelvara::waitbar(0, {Value(0.5), Value(f), Value(std::string(200, 'x')), Value("ignored")});
    EXPECT_EQ(titleOf(f), std::string(200, 'x'));
    EXPECT_EQ(nums(pg::get(f, "Position")), pos);
}

// The bar the program's C++ opens is the entry's bar: the same window, clamped fractions, a
// message kept until a new one comes, and a closed window refused as the entry refuses it.
TEST_F(Waitbar, TheProgramsBarOpensMovesAndCloses) {
    namespace bar = kelvara::progress_bar;
    // Within this test the alias hides the helper function bar. The fraction 1.5 is clamped to a
    // full bar, and the escaped underscore stays in the title's text as given.
    const double f = bar::open(1.5, "Reading File: a\\_1.hdf");
    EXPECT_EQ(pg::get(f, "Tag").text(), "ZQVWaitbar");
    EXPECT_EQ(pg::get(f, "Visible").text(), "on");
    expectNear(nums(pg::get(f, "Position")), {345, 355.875, 270, 56.25});
    expectNear(barX(f), {0, 100, 100, 0});
    EXPECT_EQ(titleOf(f), "Reading File: a\\_1.hdf");
    bar::update(f, 0.25);
    expectNear(barX(f), {0, 25, 25, 0});
    EXPECT_EQ(titleOf(f), "Reading File: a\\_1.hdf");
    bar::update(f, -1, "next");
    expectNear(barX(f), {0, 0, 0, 0});
    EXPECT_EQ(titleOf(f), "next");
    bar::close(f);
    EXPECT_FALSE(pg::isHandle(f));
    // Closing a bar twice is harmless, but moving a closed one is an error.
    EXPECT_NO_THROW(bar::close(f));
    try {
        bar::update(f, 0.5);
        // Records the failure without leaving the test, so the check for left-over windows still
        // runs.
        ADD_FAILURE() << "a closed bar moved";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(), "Couldn't find waitbar handles.");
    }
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
}

TEST_F(Waitbar, Errors) {
    EXPECT_EQ(errorOf({}), "Input arguments not valid.");
    EXPECT_EQ(errorOf({Value(0.3), Value::cell(1, 1)}), "Input arguments of type cell not valid.");
    EXPECT_EQ(errorOf({Value(0.3), Value()}), "Couldn't find waitbar handles.");
    // An ordinary figure is a valid handle but has none of the bar's parts, so it is refused like
    // a missing one.
    const double plain = pg::create("figure");
    EXPECT_EQ(errorOf({Value(0.3), Value(plain)}), "Couldn't find waitbar handles.");
    // Removed so that the check for an empty root below sees nothing but windows left by waitbar.
    pg::deleteObject(plain);
    // Any units other than the usual pixels will do: they show that the failed call leaves the
    // setting as it found it.
    pg::set(pg::kRoot, "Units", Value("inches"));
    EXPECT_EQ(errorOf({Value(0.3), Value("msg"), Value("Name")}),
              "Optional initialization arguments must be passed in pairs");
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    EXPECT_EQ(pg::get(pg::kRoot, "Units").text(), "inches");
    EXPECT_THROW(platform::runtime::feval("waitbar", 2, {Value(0), Value("x")}), RuntimeError);
}

TEST_F(Waitbar, RefusedPairsWarnAndTheBarStillAppears) {
    // Has to exist before the call, because the warning is printed during creation. The refused
    // pair is skipped and the Name pair after it still takes effect.
    platform::runtime::CapturePrint out;
    const double f =
        bar({Value(0), Value("m"), Value("Bogus"), Value(5), Value("Name"), Value("Copying")});
    EXPECT_EQ(out.text(), "Warning: could not set property 'Bogus' with value '5'\n");
    EXPECT_EQ(pg::get(f, "Name").text(), "Copying");
    EXPECT_EQ(pg::get(f, "Visible").text(), "on");
}

TEST_F(Waitbar, CancelButton) {
    // Static because the registered function captures nothing; set to 0 again below in case the
    // test runs more than once in a process.
    static int cancels = 0;
    cancels = 0;
    platform::runtime::registerEntryPoint({"waitbar_test_cancel",
                                           [](int, const Args&) {
                                               ++cancels;
                                               return Results{};
                                           },
                                           -1, -1});
    platform::runtime::CapturePrint out;
    // The option is given twice in different case. The first makes the button; the second is
    // treated as an unknown property and warned about, so a single button exists.
    const double f =
        bar({Value(0), Value("Copying"), Value("CreateCancelBtn"), Value("waitbar_test_cancel"),
             Value("createcancelbtn"), Value("waitbar_test_cancel")});
    const auto buttons = pg::findall(f, {{"Tag", Value("ZQVWaitbarCancelButton")}});
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_NE(out.text().find("Warning: could not set property 'createcancelbtn'"),
              std::string::npos);
    expectNear(nums(pg::get(buttons[0], "Position")), {207, 7, 45, 17.25});
    EXPECT_EQ(pg::get(buttons[0], "Style").text(), "pushbutton");
    // The axes sit one button higher; the window grows, then to the height the message needs.
    const double ax = pg::findall(f, {{"Type", Value("axes")}})[0];
    // The bottom edge is 16.875 plus the button's height of 17.25, which is 34.125. With the axes'
    // height of 11.25 they end at 45.375, and 17 points for a one-line message make the window
    // 62.375 high.
    expectNear(nums(pg::get(ax, "Position")), {13.5, 34.125, 243, 11.25});
    expectNear(nums(pg::get(f, "Position")), {345, 352.8125, 270, 62.375});
    // Pressing the button and closing the window run the caller's callback; neither closes it.
    pg::scriptedUser().press("ZQVWaitbarCancelButton").closeWindow("ZQVWaitbar");
    pg::waitForAllFigures();
    // One call comes from the button and one from the attempt to close the window.
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(pg::isHandle(f));
}

TEST_F(Waitbar, LongAndTallMessagesResizeTheWindow) {
    struct Case {
        Value message;
        std::vector<double> position;
    };
    // A character is 6 points wide here. 49 take 294, below 1.1 times 270 = 297, so nothing
    // changes; 50 take 300, and the window becomes 1.1 times that. 200 would need 1320 and are
    // held at 960, which puts the left edge at 0. Two lines need 29 points above the axes' top at
    // 28.125, hence 57.125.
    const std::vector<Case> cases = {
        // 49 characters: wider than the window but not 1.1 times: unchanged.
        {Value(std::string(49, 'a')), {345, 355.875, 270, 56.25}},
        // 50 characters (300 points) widen the window to 330 points, centred again.
        {Value(std::string(50, 'a')), {315, 355.875, 330, 56.25}},
        // Never beyond the screen's width.
        {Value(std::string(200, 'a')), {0, 355.875, 960, 56.25}},
        // Two lines need 57.125 points of height.
        {Value::charMatrix({"one", "two"}), {345, 355.4375, 270, 57.125}},
    };
    for (const auto& c : cases) {
        const double f = bar({Value(0), c.message});
        expectNear(nums(pg::get(f, "Position")), c.position);
        pg::deleteObject(f);
    }
    const double f = bar({Value(0), Value(std::string(50, 'a'))});
    const double ax = pg::findall(f, {{"Type", Value("axes")}})[0];
    // The axes follow the widened window: 5% of 330 is 16.5 and 90% is 297, while the vertical
    // values stay.
    expectNear(nums(pg::get(ax, "Position")), {16.5, 16.875, 297, 11.25});
}

// A view whose text measurement fails, to break creation half way.
class BrokenMetrics : public pg::HeadlessView {
  public:
    pg::TextSize measureText(const std::vector<std::string>&, const std::string&, double) override {
        // The call throws, so no size has to be returned.
        platform::runtime::error("no fonts");
    }
};

TEST_F(Waitbar, RootUnitsComeBackWhenCreationFails) {
    pg::set(pg::kRoot, "Units", Value("centimeters"));
    // Installed after the units are set, so creation starts normally and stops where it measures
    // the message.
    pg::setView(std::make_unique<BrokenMetrics>());
    EXPECT_EQ(errorOf({Value(0), Value("x")}), "no fonts");
    EXPECT_EQ(pg::get(pg::kRoot, "Units").text(), "centimeters");
    // Takes the failing view out again, or later tests that open a bar would fail as well.
    pg::setView(nullptr);
}

}  // namespace
