/*
 * Checks the graphics object model through its public calls, with no window toolkit involved:
 * objects are numeric handles, and tests create them, set properties and read back what the model
 * derived from them. The fixture starts the model before each test and stops it afterwards, so
 * handles, defaults and current objects do not pass from one test to the next. Callback tests
 * register a function by name with the runtime, bind that name to an object's property and let the
 * model call it. The recorder's call list lives outside the fixture and has to be cleared by the
 * test that uses it. Plotting and legend tests compare with values worked out from fixed text and
 * screen metrics.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

// Tests may count on a newly started model: one of them expects its first figure to get handle 1.
class GraphicsModel : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::scriptedUser().clear();
    }
    void TearDown() override { pg::stopGraphics(); }
};

// Copies the numbers out so that EXPECT_EQ compares whole vectors, exactly and including their
// length. Both numbers() calls must refer to the same storage, since one supplies the begin and
// the other the end of a single range.
std::vector<double> nums(const Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

// Turns a thrown RuntimeError into its message so a test can look at the wording. If f throws
// nothing the result is empty, and a search for an expected phrase then fails the test. Exceptions
// of other types pass through to the test framework.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.message();
    }
    return "";
}

// Calls that reached the recording entry point, as "name:arg1-text".
std::vector<std::string>& calls() {
    // A function-local static lasts for the whole process, so entries from an earlier test stay
    // until someone clears the list.
    static std::vector<std::string> c;
    return c;
}

// Registers an entry point that notes its calls in calls(). The lambda copies the name because it
// is run long after this function has returned.
void registerRecorder(const std::string& name) {
    platform::runtime::registerEntryPoint({name,
                                           [name](int, const Args& args) {
                                               std::string s = name;
                                               // The count is tested before args[0] is touched; a
                                               // call without arguments, or with a first argument
                                               // that is not text, is noted by name alone.
                                               if (!args.empty() && args[0].isText())
                                                   s += ":" + args[0].text();
                                               calls().push_back(s);
                                               return platform::runtime::Results{};
                                           },
                                           -1, -1});
}

TEST_F(GraphicsModel, PropertyNamesAndEnumeratedValuesIgnoreCase) {
    // Visible has a fixed set of values and is stored in lower case, whereas Name is free text and
    // keeps its capital.
    const double f = pg::create("figure", {{"vISIBLE", Value("OFF")}, {"name", Value("A")}});
    EXPECT_EQ(pg::get(f, "Visible").text(), "off");
    EXPECT_EQ(pg::get(f, "NAME").text(), "A");
    // An unambiguous prefix names the property, as layout-tool callers rely on.
    pg::set(f, "vis", Value("On"));
    EXPECT_EQ(pg::get(f, "visible").text(), "on");
    EXPECT_EQ(pg::get(f, "Type").text(), "figure");

    // The message quotes the name as the caller wrote it. "Colour" is longer than "Color" and so
    // cannot pass as a prefix of it.
    EXPECT_NE(errorOf([&] { pg::set(f, "Colour", Value("r")); }).find("no 'Colour' property"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { pg::set(f, "Visible", Value("maybe")); }).find("'maybe'"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { pg::set(f, "Type", Value("axes")); }).find("read-only"),
              std::string::npos);
    EXPECT_NE(errorOf([&] {
                  // The number of elements is checked too: a rectangle of three numbers is refused
                  // instead of being padded.
                  pg::set(f, "Position", Value::row({1, 2, 3}));
              }).find("4 numbers"),
              std::string::npos);
    // Colour names become [r g b].
    pg::set(f, "Color", Value("r"));
    EXPECT_EQ(nums(pg::get(f, "Color")), (std::vector<double>{1, 0, 0}));
}

TEST_F(GraphicsModel, SetStopsAtTheFirstRejectedPair) {
    const double f = pg::create("figure");
    // Pairs are applied in order with no rollback. Name is already stored when Bogus throws, and
    // Tag, which comes after it, is not reached.
    EXPECT_THROW(pg::set(f, {{"Name", Value("one")}, {"Bogus", Value(1)}, {"Tag", Value("t")}}),
                 RuntimeError);
    EXPECT_EQ(pg::get(f, "Name").text(), "one");
    EXPECT_EQ(pg::get(f, "Tag").text(), "");
}

TEST_F(GraphicsModel, UnitsConvertRectanglesBothWays) {
    pg::setScreen(1280, 1024, 96);
    const double f = pg::create(
        "figure", {{"Units", Value("pixels")}, {"Position", Value::row({100, 200, 400, 300})}});
    // Changing Units keeps the rectangle where it is and re-expresses Position. At 96 pixels and
    // 72 points per inch the factor is 0.75, so 100 pixels become 75 points and 400 become 300.
    pg::set(f, "Units", Value("points"));
    EXPECT_EQ(nums(pg::get(f, "Position")), (std::vector<double>{75, 150, 300, 225}));
    pg::set(f, "Units", Value("normalized"));
    const auto n = nums(pg::get(f, "Position"));
    // Normalized figure units are fractions of the screen: x is divided by its width of 1280, the
    // height by 1024.
    EXPECT_DOUBLE_EQ(n[0], 100.0 / 1280);
    EXPECT_DOUBLE_EQ(n[3], 300.0 / 1024);
    pg::set(f, "Units", Value("characters"));
    // The width of one character unit is 7 pixels here.
    EXPECT_DOUBLE_EQ(nums(pg::get(f, "Position"))[2], 400.0 / 7);
    pg::set(f, "Units", Value("pixels"));
    const auto back = nums(pg::get(f, "Position"));
    // The rectangle has been through points, normalized and characters by now, so a small rounding
    // error is allowed.
    EXPECT_NEAR(back[0], 100, 1e-9);
    EXPECT_NEAR(back[3], 300, 1e-9);

    EXPECT_EQ(nums(pg::get(pg::kRoot, "ScreenSize")), (std::vector<double>{0, 0, 1280, 1024}));
    pg::set(pg::kRoot, "Units", Value("points"));
    // The root's own Units govern ScreenSize: 1280 * 72 / 96 = 960 and 1024 * 72 / 96 = 768.
    EXPECT_EQ(nums(pg::get(pg::kRoot, "ScreenSize")), (std::vector<double>{0, 0, 960, 768}));
    EXPECT_EQ(pg::get(pg::kRoot, "ScreenPixelsPerInch").scalarValue(), 96);

    // A normalized control follows its figure's size.
    const double c = pg::create("uicontrol", {{"Parent", Value(f)},
                                              {"Units", Value("normalized")},
                                              {"Position", Value::row({0.5, 0.5, 0.25, 0.1})}});
    pg::set(c, "Units", Value("pixels"));
    // The control is measured against the 400 by 300 figure and not the screen: 0.5 * 400 = 200,
    // 0.5 * 300 = 150, 0.25 * 400 = 100 and 0.1 * 300 = 30.
    EXPECT_EQ(nums(pg::get(c, "Position")), (std::vector<double>{200, 150, 100, 30}));
}

TEST_F(GraphicsModel, OuterPositionAddsTheDecorations) {
    const double f = pg::create("figure", {{"Position", Value::row({100, 100, 400, 300})}});
    // The frame takes 4 pixels at the left, right and bottom and 24 at the top: 400 + 8 = 408 wide
    // and 300 + 4 + 24 = 328 high, with the corner moved from 100 to 96.
    EXPECT_EQ(nums(pg::get(f, "OuterPosition")), (std::vector<double>{96, 96, 408, 328}));
    pg::create("uimenu", {{"Parent", Value(f)}, {"Label", Value("File")}});
    // The first menu adds a 20 pixel bar above the drawing area, so only the outer height grows.
    EXPECT_EQ(nums(pg::get(f, "OuterPosition")), (std::vector<double>{96, 96, 408, 348}));
    // Setting the outer rectangle works backwards to the inner one, menu bar included: 348 - 4 -
    // 44 = 300.
    pg::set(f, "OuterPosition", Value::row({0, 0, 408, 348}));
    EXPECT_EQ(nums(pg::get(f, "Position")), (std::vector<double>{4, 4, 400, 300}));
}

TEST_F(GraphicsModel, RootDefaultsApplyToNewObjects) {
    // A default that nobody has set can still be read and gives the built-in value.
    EXPECT_EQ(pg::get(pg::kRoot, "DefaultFigureVisible").text(), "on");
    // The name is made of "Default", an object type and a property. The new value is taken up by
    // figures created from now on.
    pg::set(pg::kRoot, "defaultFigureVisible", Value("off"));
    const double f = pg::create("figure");
    EXPECT_EQ(pg::get(f, "Visible").text(), "off");
    EXPECT_EQ(pg::get(pg::kRoot, "FactoryAxesFontSize").scalarValue(), 10);
    EXPECT_EQ(pg::get(pg::kRoot, "DefaultUicontrolBackgroundColor").numel(), 3u);
    // A default is checked against the property's permitted values when it is set, so a bad one
    // fails here and not at some later create.
    EXPECT_THROW(pg::set(pg::kRoot, "DefaultFigureVisible", Value("sometimes")), RuntimeError);
    EXPECT_THROW(pg::get(pg::kRoot, "DefaultNothing"), RuntimeError);
}

TEST_F(GraphicsModel, FindListsHiddenObjectsInCreationOrder) {
    const double f = pg::create("figure", {{"Tag", Value("win")}});
    const double a = pg::create("uicontrol", {{"Parent", Value(f)}, {"Tag", Value("x")}});
    const double hidden =
        pg::create("uicontrol",
                   {{"Parent", Value(f)}, {"Tag", Value("x")}, {"HandleVisibility", Value("off")}});
    const double b = pg::create("uicontrol", {{"Parent", Value(f)}, {"Tag", Value("x")}});
    // findall includes the control whose HandleVisibility is off and keeps it at its place in
    // creation order; findobj leaves it out.
    EXPECT_EQ(pg::findall(f, {{"Tag", Value("x")}}), (std::vector<double>{a, hidden, b}));
    EXPECT_EQ(pg::findobj(f, {{"Tag", Value("x")}}), (std::vector<double>{a, b}));
    // Type is matched without regard to case, unlike Tag below.
    EXPECT_EQ(pg::findall(pg::kRoot, {{"type", Value("Figure")}}), (std::vector<double>{f}));
    // The search covers the starting object itself, which comes before its descendants.
    EXPECT_EQ(pg::findall(f).front(), f);
    // A tag is matched exactly.
    EXPECT_TRUE(pg::findall(f, {{"Tag", Value("X")}}).empty());
    // Figures are integer handles, other objects are not.
    EXPECT_EQ(f, 1);
    EXPECT_NE(a, std::floor(a));
}

TEST_F(GraphicsModel, CurrentFigureAndAxes) {
    const double axes = pg::gca();  // makes a figure and an axes
    const double f = pg::gcf();
    EXPECT_EQ(pg::typeOf(axes), "axes");
    EXPECT_EQ(pg::parentOf(axes), f);
    const double g = pg::create("figure");
    // Creating a figure makes it the current one; once it is deleted, the remaining figure takes
    // over.
    EXPECT_EQ(pg::gcf(), g);
    pg::deleteObject(g);
    EXPECT_EQ(pg::gcf(), f);
    // Axes carry their four label texts as hidden children.
    const double title = pg::get(axes, "Title").scalarValue();
    EXPECT_EQ(pg::typeOf(title), "text");
    // The second argument says whether hidden children are listed, so an axes without plots looks
    // empty unless they are asked for.
    EXPECT_TRUE(pg::children(axes, false).empty());
    EXPECT_EQ(pg::children(axes, true).size(), 4u);
}

TEST_F(GraphicsModel, CallbackBindingsCallTheFunctionByName) {
    // The entry point below holds this vector by reference and must not be called once the test
    // has returned.
    std::vector<Args> seen;
    platform::runtime::registerEntryPoint({"gfx_test_main",
                                           [&](int, const Args& a) {
                                               seen.push_back(a);
                                               return platform::runtime::Results{};
                                           },
                                           -1, -1});
    const double f = pg::create("figure");
    // The record stored under this appdata name on the figure is what a bound callback receives as
    // its last argument.
    pg::setappdata(f, "UsedByGUIData_m", Value::record({{"figure1", Value(f)}}));
    const double b = pg::create(
        "uicontrol", {{"Parent", Value(f)},
                      {"Callback", pg::callbackBinding("gfx_test_main", "cmdGo_Callback")}});
    pg::runCallback(b, "Callback");
    // These two are ASSERTs because the lines below index into the list and would read past its
    // end if a call or an argument were lacking.
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 4u);
    // A binding passes four arguments: the function name, the handle of the object, an empty value
    // and the figure's record.
    EXPECT_EQ(seen[0][0].text(), "cmdGo_Callback");
    EXPECT_EQ(seen[0][1].scalarValue(), b);
    EXPECT_TRUE(seen[0][2].isEmpty());
    EXPECT_EQ(seen[0][3].field("figure1").scalarValue(), f);
    EXPECT_EQ(pg::gcbo(), -1);  // restored after the callback
}

TEST_F(GraphicsModel, CallbackErrorsArePrintedAndDoNotEscape) {
    // The lambda states its return type because its body has no return statement, and void would
    // be deduced otherwise.
    platform::runtime::registerEntryPoint(
        {"gfx_test_fails",
         [](int, const Args&) -> platform::runtime::Results { platform::runtime::error("boom"); },
         -1, -1});
    const double b = pg::create("uicontrol", {{"Callback", Value("gfx_test_fails")}});
    // The capture has to be in place before the callback runs, as the error goes to the printed
    // output and not to the caller.
    platform::runtime::CapturePrint out;
    EXPECT_NO_THROW(pg::runCallback(b, "Callback"));
    EXPECT_NE(out.text().find("boom"), std::string::npos);
    // A value that cannot be a callback is refused when it is set, without waiting for the
    // callback to run.
    EXPECT_THROW(pg::set(b, "Callback", Value(3)), RuntimeError);
}

TEST_F(GraphicsModel, CallbackHandleVisibilityOnlyInsideCallbacks) {
    const double f = pg::create("figure", {{"HandleVisibility", Value("callback")}});
    std::vector<double> seenInside;
    platform::runtime::registerEntryPoint(
        {"gfx_test_find",
         [&](int, const Args&) {
             // The search runs while the callback is active, the one time a figure with "callback"
             // visibility can be found.
             seenInside = pg::findobj(pg::kRoot, {{"Type", Value("figure")}});
             return platform::runtime::Results{};
         },
         -1, -1});
    const double b =
        pg::create("uicontrol", {{"Parent", Value(f)}, {"Callback", Value("gfx_test_find")}});
    // The same search outside a callback finds nothing, which shows that the later hit is due to
    // the callback.
    EXPECT_TRUE(pg::findobj(pg::kRoot, {{"Type", Value("figure")}}).empty());
    pg::runCallback(b, "Callback");
    EXPECT_EQ(seenInside, (std::vector<double>{f}));
}

TEST_F(GraphicsModel, DeleteRunsDeleteFcnParentFirstAndOnlyOnce) {
    calls().clear();
    registerRecorder("gfx_rec");
    const double f =
        pg::create("figure", {{"DeleteFcn", pg::callbackBinding("gfx_rec", "fig_Delete")}});
    pg::create("uicontrol",
               {{"Parent", Value(f)}, {"DeleteFcn", pg::callbackBinding("gfx_rec", "btn_Delete")}});
    pg::deleteObject(f);
    // The figure's DeleteFcn runs before that of the button inside it, and each is noted once.
    EXPECT_EQ(calls(), (std::vector<std::string>{"gfx_rec:fig_Delete", "gfx_rec:btn_Delete"}));
    EXPECT_FALSE(pg::isHandle(f));
    // Deleting a handle that is already gone does nothing.
    EXPECT_NO_THROW(pg::deleteObject(f));

    // A delete callback that deletes its own object again does not recurse.
    platform::runtime::registerEntryPoint({"gfx_self_delete",
                                           [](int, const Args& a) {
                                               // The bound function name is a[0], so the handle of
                                               // the object being deleted is a[1].
                                               pg::deleteObject(a[1].scalarValue());
                                               return platform::runtime::Results{};
                                           },
                                           -1, -1});
    const double g =
        pg::create("figure", {{"DeleteFcn", pg::callbackBinding("gfx_self_delete", "x")}});
    pg::deleteObject(g);
    EXPECT_FALSE(pg::isHandle(g));
}

TEST_F(GraphicsModel, CloseRequestForms) {
    const double plain = pg::create("figure");
    pg::close(plain);  // "closereq"
    EXPECT_FALSE(pg::isHandle(plain));

    const double locked = pg::create("figure", {{"CloseRequestFcn", Value("")}});
    // close() is a request that the figure's CloseRequestFcn decides on, so this figure outlives
    // it.
    pg::close(locked);
    EXPECT_TRUE(pg::isHandle(locked));

    const double hidden = pg::create("figure", {{"HandleVisibility", Value("off")}});
    const double main =
        pg::create("figure", {{"CloseRequestFcn", Value("delete( allchild( 0 ) )")}});
    // This request function deletes the root's children, hidden ones included. Deleting does not
    // consult CloseRequestFcn, so the figure that survived close() goes as well.
    pg::close(main);
    EXPECT_FALSE(pg::isHandle(main));
    EXPECT_FALSE(pg::isHandle(hidden));
    EXPECT_FALSE(pg::isHandle(locked));
}

TEST_F(GraphicsModel, AppdataAndHandleTests) {
    const double f = pg::create("figure");
    // A missing key reads as an empty value without an error. Only isappdata tells it from a key
    // that holds an empty value, as the next lines show.
    EXPECT_TRUE(pg::getappdata(f, "k").isEmpty());
    EXPECT_FALSE(pg::isappdata(f, "k"));
    pg::setappdata(f, "k", Value());
    EXPECT_TRUE(pg::isappdata(f, "k"));
    pg::rmappdata(f, "k");
    EXPECT_FALSE(pg::isappdata(f, "k"));
    // 0 is the root's handle and counts as valid; 77 was never created.
    EXPECT_EQ(pg::ishandle(Value::row({f, 77, 0})), (std::vector<bool>{true, false, true}));
    // Text is not a handle, even when it spells the number of an existing figure.
    EXPECT_FALSE(pg::isSingleHandle(Value("1")));
    EXPECT_EQ(pg::figureOf(pg::kRoot), -1);
}

TEST_F(GraphicsModel, TextExtentUsesTheFixedMetrics) {
    const double axes = pg::gca();
    const double title = pg::get(axes, "Title").scalarValue();
    pg::set(title,
            {{"Units", Value("points")}, {"String", Value("abcdefghij")}, {"FontSize", Value(10)}});
    const auto e = nums(pg::get(title, "Extent"));
    EXPECT_DOUBLE_EQ(e[2], 60);  // 10 characters of 0.6 * 10 points
    // A line is 1.2 times the font size high: 1.2 * 10 = 12 points.
    EXPECT_DOUBLE_EQ(e[3], 12);
    const double c = pg::create(
        "uicontrol", {{"String", Value::cellstrColumn({"ab", "abcd"})}, {"FontSize", Value(10)}});
    const auto ce = nums(pg::get(c, "Extent"));
    // The longest row decides the width, 4 * 6 = 24 points, and two rows of 12 points make the
    // height, also 24. The control reports pixels, hence 24 * 96 / 72 = 32.
    EXPECT_DOUBLE_EQ(ce[2], 24 * 96.0 / 72);
    EXPECT_DOUBLE_EQ(ce[3], 24 * 96.0 / 72);
}

TEST_F(GraphicsModel, PlotHelpers) {
    const double ax = pg::newplot();
    const double l = pg::line(Value::row({0, 10}), Value::row({-1, 3}));
    // Until limits are set by hand they follow the data, here exactly from its smallest to its
    // largest value.
    EXPECT_EQ(nums(pg::get(ax, "XLim")), (std::vector<double>{0, 10}));
    EXPECT_EQ(nums(pg::get(ax, "YLim")), (std::vector<double>{-1, 3}));
    // Setting limits also switches their mode to manual.
    pg::set(ax, "XLim", Value::row({0, 100}));
    EXPECT_EQ(pg::get(ax, "XLimMode").text(), "manual");
    EXPECT_FALSE(pg::ishold(ax));
    pg::newplot();  // replaces the line
    EXPECT_FALSE(pg::isHandle(l));
    // The label texts belong to the axes and survive the replacement that removes plotted
    // children.
    EXPECT_TRUE(pg::isHandle(pg::get(ax, "Title").scalarValue()));
    pg::hold(ax, true);
    const double s = pg::surface({Value::matrix(2, 2, {1, 2, 3, 4})});
    EXPECT_EQ(pg::typeOf(s), "surface");
    // With only heights given, x counts the columns of the matrix: 1 and 2.
    EXPECT_EQ(nums(pg::get(s, "XData")), (std::vector<double>{1, 2}));
    pg::view(ax, 3);
    // View 3 stands for the usual three-dimensional view, azimuth -37.5 and elevation 30 degrees.
    EXPECT_EQ(nums(pg::get(ax, "View")), (std::vector<double>{-37.5, 30}));
    pg::grid(ax, true);
    EXPECT_EQ(pg::get(ax, "ZGrid").text(), "on");
    // A colour map needs three columns, so a row of two numbers is refused.
    EXPECT_THROW(pg::colormap(pg::gcf(), Value::row({1, 2})), RuntimeError);
}

TEST_F(GraphicsModel, TextsShowAsTheirInterpreterFormatsThem) {
    // Each pair holds the text as set and as shown. Backslashes are doubled for C++, so "\\_" is
    // an escaped underscore that stays a plain one. In the last pair the marker disappears and the
    // letter keeps its ordinary form.
    const std::pair<const char*, const char*> tex[] = {
        {"File: cast\\_01\\_100000.raw", "File: cast_01_100000.raw"},
        {"a\\^b \\{c\\} d\\\\e", "a^b {c} d\\e"},
        {"{grouped} text", "grouped text"},
        {"trailing \\", "trailing \\"},
        // Sub- and superscripts: the next character or a braced group, raised or lowered.
        {"Kd Log_1_0", "Kd Log\u2081\u2080"},
        {"uW/cm^2/nm", "uW/cm\u00b2/nm"},
        {"x_{12}y^{-1}", "x\u2081\u2082y\u207b\u00b9"},
        {"Lu_a", "Lua"},
    };
    for (const auto& [in, shown] : tex) EXPECT_EQ(pg::interpretedText(in, "tex"), shown) << in;
    EXPECT_EQ(pg::interpretedText("cast\\_01", "none"), "cast\\_01");
}

// plot pairs its data as the array language does and colours the lines from the colour order.
TEST_F(GraphicsModel, PlotPairsVectorsWithMatricesAndCyclesTheColourOrder) {
    const double ax = pg::gca();
    // Values fill a matrix column by column, so the columns are 1 2 3 and 4 5 6 and the rows are 1
    // 4, 2 5 and 3 6.
    const Value m = Value::matrix(3, 2, {1, 2, 3, 4, 5, 6});  // 3 rows, 2 columns
    // One input pair with the data expected of each resulting line: xs[i] and ys[i] belong to line
    // i.
    struct Case {
        const char* what;
        Value x, y;
        std::vector<std::vector<double>> xs, ys;
    };
    // The vector's length decides how the matrix is cut: 3 values match the rows and give one line
    // per column, 2 values match the columns and give one line per row. A single y against several
    // x gives a separate one-point line for each x.
    const Case cases[] = {
        {"two vectors", Value::row({1, 2}), Value::column({3, 4}), {{1, 2}}, {{3, 4}}},
        {"vector over columns",
         Value::row({7, 8, 9}),
         m,
         {{7, 8, 9}, {7, 8, 9}},
         {{1, 2, 3}, {4, 5, 6}}},
        {"vector over rows",
         Value::row({7, 8}),
         m,
         {{7, 8}, {7, 8}, {7, 8}},
         {{1, 4}, {2, 5}, {3, 6}}},
        {"matrix against vector",
         m,
         Value::row({7, 8, 9}),
         {{1, 2, 3}, {4, 5, 6}},
         {{7, 8, 9}, {7, 8, 9}}},
        {"two matrices", m, m, {{1, 2, 3}, {4, 5, 6}}, {{1, 2, 3}, {4, 5, 6}}},
        {"points at one height", Value::row({1, 2}), Value(5.0), {{1}, {2}}, {{5}, {5}}},
    };
    for (const Case& c : cases) {
        // Hold is off and the axes are shared by the cases, so each plot has to remove the lines
        // of the one before; the child count at the end checks that.
        const auto lines = pg::plot(ax, c.x, c.y);
        ASSERT_EQ(lines.size(), c.xs.size()) << c.what;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(nums(pg::get(lines[i], "XData")), c.xs[i]) << c.what;
            EXPECT_EQ(nums(pg::get(lines[i], "YData")), c.ys[i]) << c.what;
        }
        EXPECT_EQ(pg::children(ax, false).size(), lines.size()) << c.what << ": replaced";
    }
    // Four values match neither the 3 rows nor the 2 columns.
    EXPECT_EQ(errorOf([&] {
                  pg::plot(ax, Value::row({1, 2, 3, 4}), m);
              }),
              "Vectors must be the same lengths.");
    EXPECT_EQ(errorOf([&] {
                  pg::plot(ax, Value::row({1, 2, 3}), Value::row({1, 2}));
              }),
              "Vectors must be the same lengths.");

    // Nine lines: the seven colours, then the first two again; a held plot starts at row 1.
    const Value order = pg::get(ax, "ColorOrder");
    ASSERT_EQ(order.rows(), 7u);
    // Picks row k out of column-by-column storage; the offsets 7 and 14 hold only for the seven
    // rows asserted above. Row 1 is made of numbers 1, 8 and 15.
    auto rowOf = [&](std::size_t k) {
        return std::vector<double>{order.number(k), order.number(7 + k), order.number(14 + k)};
    };
    std::vector<double> nine(9 * 2);
    for (std::size_t i = 0; i < nine.size(); ++i) nine[i] = static_cast<double>(i);
    // Two rows by nine columns against two x values gives nine lines of two points.
    const auto lines = pg::plot(ax, Value::row({0, 1}), Value::matrix(2, 9, nine));
    ASSERT_EQ(lines.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(nums(pg::get(lines[i], "Color")), rowOf(i % 7)) << i;
    // Were the first two colours equal, the checks around this one could not tell a restarted
    // cycle from a continued one.
    EXPECT_NE(rowOf(0), rowOf(1));
    pg::hold(ax, true);
    const auto more = pg::plot(ax, Value::row({0, 1}), Value::row({5, 6}));
    EXPECT_EQ(nums(pg::get(more[0], "Color")), rowOf(0));
    EXPECT_EQ(pg::children(ax, false).size(), 10u);
}

TEST_F(GraphicsModel, MarkersSemilogLegendsAndModes) {
    const double ax = pg::gca();
    // A marker given without a line style turns the connecting line off.
    const auto stars = pg::plot(ax, Value::row({1, 2}), Value::row({3, 4}), "*");
    EXPECT_EQ(pg::get(stars[0], "Marker").text(), "*");
    EXPECT_EQ(pg::get(stars[0], "LineStyle").text(), "none");
    const auto red = pg::plot(ax, Value::row({1, 2}), Value::row({3, 4}), "r--");
    EXPECT_EQ(nums(pg::get(red[0], "Color")), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(pg::get(red[0], "LineStyle").text(), "--");
    EXPECT_THROW(pg::plot(ax, Value::row({1}), Value::row({1}), "q"), RuntimeError);

    // The legend keeps its texts as given, padding blanks too.
    const auto two = pg::plot(ax, Value::row({1, 2}), Value::matrix(2, 2, {1, 2, 3, 4}));
    EXPECT_TRUE(pg::legendStrings(ax).empty());
    pg::legend(ax, {"ES (uW)  ", "LU (uW) "});
    EXPECT_EQ(pg::legendStrings(ax), (std::vector<std::string>{"ES (uW)  ", "LU (uW) "}));
    EXPECT_EQ(pg::get(two[1], "DisplayName").text(), "LU (uW) ");

    // A log axis, reversed y and date ticks last until the next plot replaces the graph.
    pg::semilogx(ax, Value::row({1, 10}), Value::row({5, 6}));
    EXPECT_EQ(pg::get(ax, "XScale").text(), "log");
    pg::set(ax, "YDir", Value("reverse"));
    pg::datetick(ax, 'x', pg::dateFormat(13));
    EXPECT_EQ(pg::get(ax, "XDateFormat").text(), "HH:MM:SS");
    pg::colorbar(ax);
    pg::colorbarFont(ax, 8);
    // Hold is off, so this plot puts the scale, direction, date format, colour bar and legend back
    // to their initial state.
    pg::plot(ax, Value::row({1, 2}), Value::row({3, 4}));
    EXPECT_EQ(pg::get(ax, "XScale").text(), "linear");
    EXPECT_EQ(pg::get(ax, "YDir").text(), "normal");
    EXPECT_EQ(pg::get(ax, "XDateFormat").text(), "");
    EXPECT_EQ(pg::get(ax, "ColorBar").text(), "off");
    EXPECT_TRUE(pg::legendStrings(ax).empty());

    const double fig = pg::figureOf(ax);
    pg::zoom(fig, true);
    pg::rotate3d(fig, true);
    // Both modes are kept on the figure, and switching on rotation leaves zoom on.
    EXPECT_EQ(pg::get(fig, "Zoom").text(), "on");
    EXPECT_EQ(pg::get(fig, "Rotate3d").text(), "on");
    pg::zoom(fig, false);
    EXPECT_EQ(pg::get(fig, "Zoom").text(), "off");
    EXPECT_THROW(pg::dateFormat(99), RuntimeError);
}

// The legend's layout as the model sees it, in the headless view's fixed metrics: a few short
// texts stand inside, many or long ones beside the box, and more than the box's height holds
// end with the count of those left out.
TEST_F(GraphicsModel, LegendStandsInsideBesideTheBoxOrCountsWhatItLeavesOut) {
    const double f = pg::create("figure", {{"Position", Value::row({0, 0, 560, 420})}});
    const double ax = pg::create("axes", {{"Parent", Value(f)}});
    const auto px = pg::pixelPosition(ax);
    // The fixed metrics: 10-point text 6 points wide a character and 12 high, at 96 per inch.
    const double row = 18, charWidth = 6 * 96 / 72.0;
    // Rows are 18 high with gaps of 3 and a margin of 5 at top and bottom. Since n rows have n - 1
    // gaps, one gap is added back before dividing by 21. A box 100 high holds (100 - 10 + 3) / 21
    // = 4.4, thus 4 rows, which take 10 + 72 + 9 = 91.
    const std::size_t fit = static_cast<std::size_t>((px[3] - 2 * 5 + 3) / (row + 3));
    // In the last case the count needs a row of its own, so only fit - 1 of the 40 texts are
    // listed and the rest are counted in more.
    const struct {
        std::size_t lines;
        std::size_t textLength;
        bool outside;
        std::size_t more;
    } cases[] = {{3, 4, false, 0}, {10, 8, true, 0}, {40, 4, true, 40 - (fit - 1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Each case starts from an emptied graph, so lines of the case before do not enter the
        // legend.
        pg::set(ax, "NextPlot", Value("replace"));
        pg::plot(ax, Value::row({0, 1}),
                 Value::matrix(2, c.lines, std::vector<double>(2 * c.lines, 1)));
        pg::legend(ax, std::vector<std::string>(c.lines, std::string(c.textLength, 'x')));
        const pg::LegendLayout plan = pg::legendLayout(ax);
        EXPECT_TRUE(plan.shown);
        EXPECT_EQ(plan.outside, c.outside);
        EXPECT_EQ(plan.more, c.more);
        const std::size_t rows = std::min(c.lines, c.more ? fit : c.lines);
        EXPECT_EQ(plan.entries.size() + (plan.more ? 1 : 0), rows);
        EXPECT_EQ(plan.moreText, c.more ? "... and " + std::to_string(c.more) + " more" : "");
        // Three rows take 10 + 54 + 6 = 70 pixels. For the width, 4 characters of 8 pixels give 14
        // + 32 + 7 + 32 = 85, and 8 characters give 117.
        EXPECT_DOUBLE_EQ(plan.height, 2 * 5 + rows * row + (rows - 1) * 3.0);
        // The widest row: an entry's sample and text, or the count of the others.
        EXPECT_DOUBLE_EQ(plan.width, 2 * 7 + std::max(32 + 7 + c.textLength * charWidth,
                                                      plan.moreText.size() * charWidth));
        EXPECT_LE(plan.height, px[3]);
        // Only a legend beside the box narrows it, by the legend's width and a gap of 8 pixels.
        EXPECT_DOUBLE_EQ(plan.boxWidth, c.outside ? px[2] - plan.width - 8 : px[2]);
    }
    pg::close(f);
}

}  // namespace
