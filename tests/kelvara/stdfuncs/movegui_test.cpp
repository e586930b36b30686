/*
 * Checks where movegui puts a figure on a fixed 1280 by 1024 screen, and that it restores units
 * and reports bad arguments. The tests run twice, once for each kind of host: with the Unix
 * setting the outer rectangle is worked out from Position plus the borders, otherwise it is read
 * from OuterPosition. Two fixture helpers hide this difference, so the expected numbers are the
 * same for both.
 */
#include "kelvara/stdfuncs/movegui.h"

#include <gtest/gtest.h>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

// The parameter is true for the Unix host. The host choice and the screen are global, so they are
// set before a figure is made.
class Movegui : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::setScreen(1280, 1024, 96);
        kelvara::setMoveguiUnixHostForTest(GetParam());
    }
    void TearDown() override {
        // Removes the forced host, so that tests outside this fixture are not affected by the last
        // parameter.
        kelvara::setMoveguiUnixHostForTest(std::nullopt);
        pg::stopGraphics();
    }
    // A figure whose measured outer rectangle is the given one on either host.
    double figureWithOuter(double left, double bottom, double width, double height) {
        const double f = pg::create("figure", {{"Units", Value("pixels")}});
        // The Unix branch takes off the borders, 6 in width and 24 in height: an outer size of
        // 1000 by 800 is stored as 994 by 776. The left and bottom edges are not shifted.
        if (GetParam())
            pg::set(f, "Position", Value::row({left, bottom, width - 6, height - 24}));
        else
            pg::set(f, "OuterPosition", Value::row({left, bottom, width, height}));
        return f;
    }
    // The reverse of figureWithOuter: it adds the same 6 and 24 back, so the two must be changed
    // together.
    std::vector<double> outer(double f) {
        const Value p = pg::get(f, GetParam() ? "Position" : "OuterPosition");
        std::vector<double> r(p.numbers().begin(), p.numbers().end());
        if (GetParam()) {
            r[2] += 6;
            r[3] += 24;
        }
        return r;
    }
};

// Gives the message of the error raised, or an empty string when the call went through, which lets
// one comparison cover both outcomes.
std::string errorOf(const Args& args) {
    try {
        kelvara::movegui(args);
    } catch (const RuntimeError& e) {
        return e.message();
    }
    return "";
}

TEST_P(Movegui, NamedPlacesOfAThousandByEightHundredWindow) {
    struct Case {
        const char* name;
        double left, bottom;
    };
    // The free room is 1280 - 1000 = 280 across and 1024 - 800 = 224 up. A side places the window
    // at 0 or at the full room, and a centred direction at half of it, 140 or 112.
    const Case cases[] = {{"center", 140, 112}, {"northeast", 280, 224}, {"southwest", 0, 0},
                          {"north", 140, 224},  {"south", 140, 0},       {"east", 280, 112},
                          {"west", 0, 112},     {"southeast", 280, 0},   {"northwest", 0, 224}};
    for (const auto& c : cases) {
        // Starts at (10, 10), which is none of the expected places, so a call that did nothing
        // would fail.
        const double f = figureWithOuter(10, 10, 1000, 800);
        kelvara::movegui({Value(f), Value(c.name)});
        EXPECT_EQ(outer(f), (std::vector<double>{c.left, c.bottom, 1000, 800})) << c.name;
        pg::deleteObject(f);
    }
}

TEST_P(Movegui, OnscreenOversizeAndNumericPositions) {
    const double f = figureWithOuter(-50, 2000, 400, 724);  // 300 pixels of room in height
    // The left edge rises from -50 to 0 and the bottom falls from 2000 to 1024 - 724 = 300; the
    // size is kept.
    kelvara::movegui({Value(f), Value("onscreen")});
    EXPECT_EQ(outer(f), (std::vector<double>{0, 300, 400, 724}));
    kelvara::movegui({Value(f)});  // wholly on the screen: stays
    EXPECT_EQ(outer(f), (std::vector<double>{0, 300, 400, 724}));

    const double big = figureWithOuter(100, 100, 2000, 1100);
    kelvara::movegui({Value(big), Value("onscreen")});
    // A window larger than the screen is cut down to the screen's size as well as moved to the
    // corner.
    EXPECT_EQ(outer(big), (std::vector<double>{0, 0, 1280, 1024}));

    struct Case {
        double x, y, left, bottom;
    };
    // A negative number is a distance from the right or top edge: 1280 - 400 - 10 = 870 and 1024 -
    // 724 - 10 = 290. Numbers from 0 up are used as given, even 5000, which lies off the screen.
    for (const Case c : {Case{-10, -10, 870, 290}, Case{10, 20, 10, 20}, Case{5000, 0, 5000, 0}}) {
        kelvara::movegui({Value(f), Value::row({c.x, c.y})});
        EXPECT_EQ(outer(f), (std::vector<double>{c.left, c.bottom, 400, 724})) << c.x;
    }
    // A name and then a numeric position: the numeric one wins.
    kelvara::movegui({Value(f), Value("center"), Value::row({1, 2})});
    EXPECT_EQ(outer(f)[0], 1);
}

TEST_P(Movegui, UnitsComeBackOnEveryPath) {
    const double f = figureWithOuter(0, 0, 400, 300);
    // The figure and the root get units other than pixels, so units changed for the calculation
    // and not put back would be seen.
    pg::set(f, {{"Units", Value("normalized")}, {"ActivePositionProperty", Value("position")}});
    pg::set(pg::kRoot, "Units", Value("points"));
    kelvara::movegui({Value(f), Value("center")});
    EXPECT_EQ(pg::get(f, "Units").text(), "normalized");
    EXPECT_EQ(pg::get(f, "ActivePositionProperty").text(), "position");
    EXPECT_EQ(pg::get(pg::kRoot, "Units").text(), "points");

    // A graphics error while the figure is placed (here a rectangle the figure refuses)
    // leaves the units as they were.
    pg::setScreen(-1, -1, 96);
    EXPECT_NE(errorOf({Value(f), Value("center")}).find("Bad value"), std::string::npos);
    EXPECT_EQ(pg::get(f, "Units").text(), "normalized");
    EXPECT_EQ(pg::get(f, "ActivePositionProperty").text(), "position");
    EXPECT_EQ(pg::get(pg::kRoot, "Units").text(), "points");
}

TEST_P(Movegui, ArgumentErrors) {
    const double f = figureWithOuter(0, 0, 400, 300);
    const double c = pg::create("uicontrol", {{"Parent", Value(f)}});
    EXPECT_EQ(errorOf({Value(0.0)}), "handle of figure or descendant required");
    // Place names are matched with case, so "Center" is as unknown as a misspelt name.
    EXPECT_EQ(errorOf({Value(f), Value("Center")}), "unrecognized position");
    EXPECT_EQ(errorOf({Value(f), Value("centre")}), "unrecognized position");
    EXPECT_EQ(errorOf({Value(12345.0)}), "unrecognized input argument");
    EXPECT_EQ(errorOf({Value(f), Value()}), "unrecognized input argument");
    // At most three arguments are taken; the fourth is refused even though it is empty.
    EXPECT_EQ(errorOf({Value(f), Value("center"), Value(), Value()}), "Too many input arguments.");
    // A control's handle moves its figure; a numeric pair is a position even when both are handles.
    EXPECT_EQ(errorOf({Value(c), Value::row({f, f})}), "");
    // The left edge equals the handle's own number, which proves that the pair was read as
    // coordinates.
    EXPECT_EQ(outer(f)[0], f);
    EXPECT_NE(platform::runtime::argumentCountMessage(*platform::runtime::findEntryPoint("movegui"),
                                                      false)
                  .find("outputs (0)"),
              std::string::npos);
    // movegui declares no outputs, so asking for one through feval raises an error.
    EXPECT_THROW(platform::runtime::feval("movegui", 1, {Value(f)}), RuntimeError);
}

TEST_P(Movegui, InsideACallbackTheEventArgumentIsIgnored) {
    const double f = figureWithOuter(-100, -100, 400, 300);
    // Static, so that the lambda can use it without a capture. It is shared by both host runs, and
    // each run overwrites it with "moved" first.
    static std::string result;
    platform::runtime::registerEntryPoint(
        {"movegui_test_cb",
         [](int, const Args& a) {
             try {
                 // In a callback the second argument is the event, so its empty value is passed
                 // over and "center" is used. The empty third argument in the next call is not an
                 // event and is refused.
                 kelvara::movegui({a[0], Value(), Value("center")});
                 result = "moved";
                 kelvara::movegui({a[0], Value(), Value()});
             } catch (const RuntimeError& e) {
                 result += ";" + e.message();
             }
             return Results{};
         },
         -1, -1});
    const double b = pg::create(
        "uicontrol",
        {{"Parent", Value(f)}, {"Callback", Value::cellRow({Value("movegui_test_cb")})}});
    pg::runCallback(b, "Callback");
    EXPECT_EQ(result, "moved;unrecognized input argument");
    // (1280 - 400) / 2 = 440, so the figure holding the control was moved.
    EXPECT_EQ(outer(f)[0], 440);
}

INSTANTIATE_TEST_SUITE_P(Hosts, Movegui, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             // Names the two runs after their host, so a failure shows which one
                             // it belongs to.
                             return i.param ? "Unix" : "Windows";
                         });

}  // namespace
