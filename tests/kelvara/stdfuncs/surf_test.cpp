/*
 * Checks where kelvara::surf draws and what it does to the axes it draws in. In ordinary axes it
 * clears earlier content and sets a three-dimensional view with the grid on; held axes keep their
 * content, view and grid. A Parent pair among the arguments sends the surface to other axes and
 * leaves the current ones alone. The graphics system is started anew for each test, so the first
 * gca call creates the figure and axes used.
 */
#include "kelvara/stdfuncs/surf.h"

#include <gtest/gtest.h>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "tests/support/value_lists.h"

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

class Surf : public ::testing::Test {
  protected:
    void SetUp() override { pg::startGraphics(); }
    void TearDown() override { pg::stopGraphics(); }
};

const Value X = Value::row({1, 2, 3});
const Value Y = Value::row({10, 20});
// Two rows and three columns, to match the two values of Y and the three of X.
const Value Z = Value::matrix(2, 3, {1, 2, 3, 4, 5, 6});

using kelvara::testing::nums;

TEST_F(Surf, DrawsInANewPlotWithTheThreeDimensionalView) {
    const double ax = pg::gca();
    const double old = pg::line(Value::row({0, 1}), Value::row({0, 1}));
    const auto r = kelvara::surf(1, {X, Y, Z});
    const double s = r.at(0).scalarValue();
    EXPECT_EQ(pg::typeOf(s), "surface");
    EXPECT_EQ(pg::parentOf(s), ax);
    EXPECT_FALSE(pg::isHandle(old));  // the new-plot preparation cleared the axes
    EXPECT_EQ(nums(pg::get(ax, "View")), (std::vector<double>{-37.5, 30}));
    EXPECT_EQ(pg::get(ax, "XGrid").text(), "on");
    // With no result asked the surface is still drawn, but its handle is not returned.
    EXPECT_TRUE(kelvara::surf(0, {X, Y, Z}).empty());
}

TEST_F(Surf, HeldAxesKeepViewAndGrid) {
    const double ax = pg::gca();
    const double old = pg::line(Value::row({0, 1}), Value::row({0, 1}));
    pg::hold(ax, true);
    kelvara::surf(0, {X, Y, Z});
    EXPECT_TRUE(pg::isHandle(old));
    // An azimuth of 0 and an elevation of 90 is the flat view from above, so the held axes were
    // not turned to -37.5 and 30.
    EXPECT_EQ(nums(pg::get(ax, "View")), (std::vector<double>{0, 90}));
    EXPECT_EQ(pg::get(ax, "XGrid").text(), "off");
}

TEST_F(Surf, ParentNamesTheTargetAxes) {
    const double current = pg::gca();
    const double kept = pg::line(Value::row({0, 1}), Value::row({0, 1}));
    const double target = pg::create("axes", {{"Parent", Value(pg::gcf())}});
    // Makes the first axes current again after the second was created, so that only the Parent
    // pair can lead surf to the target.
    pg::makeCurrent(current);
    struct Case {
        Args args;
        bool usesTarget;
    };
    // The name is matched in any case and may be shortened down to a single letter, as "PA" and
    // "p" show.
    const std::vector<Case> cases = {
        {{Z, Value("Parent"), Value(target)}, true},
        {{Z, Value("PA"), Value(target)}, true},
        {{Z, Value("p"), Value(target)}, true},
        {{Z, Value("parents"), Value(target)}, false},  // longer than the word: no match
    };
    for (const auto& c : cases) {
        // Put back to the flat view before each row; otherwise a view left by the previous row
        // would satisfy the check below.
        pg::set(target, "View", Value::row({0, 90}));
        if (c.usesTarget) {
            const double s = kelvara::surf(1, c.args).at(0).scalarValue();
            EXPECT_EQ(pg::parentOf(s), target);
            EXPECT_TRUE(pg::isHandle(kept));  // no new-plot preparation of the current axes
            EXPECT_EQ(nums(pg::get(target, "View")), (std::vector<double>{-37.5, 30}));
        } else {
            EXPECT_THROW(kelvara::surf(1, c.args), RuntimeError);  // the surface refuses the name
        }
    }
    // "parent" last: no match; it goes to the surface creation, which refuses the lone name.
    EXPECT_THROW(kelvara::surf(0, {Z, Value("parent")}), RuntimeError);
    // Two parent pairs: the first names the target axes for the view.
    pg::set(target, "View", Value::row({0, 90}));
    kelvara::surf(0, {Z, Value("Parent"), Value(target), Value("Parent"), Value(target)});
    EXPECT_EQ(nums(pg::get(target, "View")), (std::vector<double>{-37.5, 30}));
}

TEST_F(Surf, ArgumentChecks) {
    try {
        kelvara::surf(0, {});
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.message(), "Not enough input arguments.");
    }
    // The argument count is checked before any axes are made, so the failed call leaves no figure
    // behind.
    EXPECT_TRUE(pg::children(pg::kRoot, true).empty());
    EXPECT_THROW(platform::runtime::feval("surf", 2, {Z}), RuntimeError);
}

}  // namespace
