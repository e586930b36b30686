// The viewer's Graph command, checked on what it leaves in the axes: the lines and surfaces
// with their data, labels, legend texts, axis directions, date ticks and modes.
#include "hdfviewer_graph_support.h"

namespace kelvara::testing {
namespace {

// Runs the Graph command on small tables whose results can be worked out by hand and compares them
// with the axes, the controls and the figure. Most tests start from profile(), change a field or
// two, choose rows in the range lists and call graph(). Several tests graph more than once in the
// same window, so later steps rely on lists, application data or drawn lines left by earlier ones,
// and the order of steps matters. The last tests cover a refused 3D graph, overlaid graphs and
// commands that end in an error.
const double kNaN = std::nan("");

// A spectral profile of three records at depths 1, 2, 3 and three wavelengths.
GraphDataFields profile(const std::string& name, const std::string& type = "Profiler") {
    GraphDataFields g;
    g.name = name;
    g.instrumentType = type;
    // Values run column by column: a column is a wavelength and a row is a record. The 412 column
    // is 1, 10, 100, whose logarithms are 0, 1, 2, while the first record reads 1, 2, 0.5.
    g.data = Value::matrix(3, 3, {1, 10, 100, 2, 20, 200, 0.5, 5, 50});
    g.depth = Value::column({1, 2, 3});
    // The last three digits are thousandths of a second, so 100001000 splits into 10, 00, 01 and
    // 000.
    g.timetag2 = Value::column({100000000, 100001000, 100002000});  // 10:00:00, :01, :02
    // Year followed by day of the year: 151 days pass before June, and 166 - 151 = 15.
    g.datetag = Value::column({2005166, 2005166, 2005166});         // 15 June 2005
    g.units = Value::cellstrRow({"uW/cm^2/nm", "uW/cm^2/nm", "uW/cm^2/nm"});
    g.wavelengths = Value::cellstrRow({"412", "443", "490"});
    return g;
}

double at(int hour, int minute, int second) {
    // Serial dates count in days, so one second is about 1.16e-5. That is far above the 1e-9
    // tolerance of expectNear, and times one second apart cannot be confused.
    return rt::datenum(2005, 6, 15, hour, minute, second);
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want,
                const std::string& what) {
    // Stops before unequal lengths could be indexed. A fatal assertion returns from this helper
    // only; the calling test carries on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // NaN compares unequal to everything, itself included, so an expected gap needs its own
        // check.
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "]";
        else
            EXPECT_NEAR(got[i], want[i], 1e-9) << what << " [" << i << "]";
    }
}

using ViewerGraph = ViewerGraphWindow;

TEST_F(ViewerGraph, DepthGraphOfRadiancesDrawsLogarithmsOverAReversedDepthAxis) {
    setGraphData(profile("LU"));
    list("listboxIndVar", {"Depth", "Time", "Wavelength"}, {1});
    list("listboxRangeIndVar", {"1", "2", "3"}, {1, 2, 3});
    // Choosing rows 1 and 3 skips 443, so a command that ignored the choice and took the first two
    // columns would fail on the second line.
    list("listboxRangeDepVar", {"412", "443", "490"}, {1, 3});
    set("checkboxGrid", 1);
    set("checkboxZoom", 1);
    set("checkboxRotate", 1);
    graph();
    const auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    // A depth graph puts the data on x and the depths on y, the other way round from a time graph.
    expectNear(x(l[0]), {0, 1, 2}, "412 nm");
    expectNear(x(l[1]), {std::log10(0.5), std::log10(5.0), std::log10(50.0)}, "490 nm");
    EXPECT_EQ(y(l[1]), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(pg::legendStrings(axes),
              (std::vector<std::string>{"Log_1_0LU (uW/cm^2/nm) 412 (nm)",
                                        "Log_1_0LU (uW/cm^2/nm) 490 (nm)"}));
    EXPECT_EQ(labelOf("XLabel"), "Profiler");
    EXPECT_EQ(labelOf("YLabel"), "Depth (m)");
    EXPECT_EQ(labelSize("XLabel"), 8);
    EXPECT_EQ(labelSize("YLabel"), 8);
    // The underscores of the file name are escaped, while the cruise name keeps its underscore as
    // it is.
    EXPECT_EQ(labelOf("Title"),
              "Profiler [File: cast\\_01\\_L2.hdf | Cruise: AMT_15 | Processing Level: 2]");
    EXPECT_EQ(labelSize("Title"), 8);
    EXPECT_EQ(pg::get(axes, "YDir").text(), "reverse");
    EXPECT_EQ(pg::get(axes, "XDateFormat").text(), "");
    EXPECT_EQ(pg::get(axes, "XGrid").text(), "on");
    EXPECT_EQ(pg::get(fig, "Zoom").text(), "on");
    EXPECT_EQ(pg::get(fig, "Rotate3d").text(), "off");  // no rotation in 2D
    EXPECT_EQ(pg::get(control("checkboxRotate"), "Enable").text(), "off");
    EXPECT_EQ(pg::get(control("checkboxGrid"), "Enable").text(), "on");
    EXPECT_EQ(pg::get(fig, "Renderer").text(), "painters");
    // Hold must be released at the end, or whatever is plotted next would be added to this graph.
    EXPECT_FALSE(pg::ishold(axes));
    EXPECT_EQ(pg::get(axes, "ColorBar").text(), "off");
}

// Values below epsilon become gaps; only the elements found, never the rest of their rows and
// columns (two zeros on the diagonal used to blank all four values).
TEST_F(ViewerGraph, LogarithmGuardBlanksOnlyTheValuesFound) {
    // A lower-case name with more letters after the first two is still expected to be drawn as
    // logarithms.
    GraphDataFields g = profile("ed_downwelling");
    // By columns, the first channel is 0, 10 and the second 100, -1e-300. The expected lines are
    // therefore a gap then 1, and 2 then a gap; the tiny negative value must be caught as well as
    // the exact zero.
    g.data = Value::matrix(2, 2, {0, 10, 100, -1e-300});
    g.depth = Value::column({1, 2});
    setGraphData(g);
    list("listboxIndVar", {"Depth"}, {1});
    list("listboxRangeIndVar", {"1", "2"}, {1, 2});
    list("listboxRangeDepVar", {"412", "443"}, {1, 2});
    graph();
    const auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    expectNear(x(l[0]), {kNaN, 1}, "first channel");
    expectNear(x(l[1]), {2, kNaN}, "second channel");

    // The same values of a table not drawn as logarithms ("Lt" is not guarded).
    g.name = "Lt";
    // Stores the record again, since changing g alone does not reach the figure. The lists keep
    // their choices, so only the name differs between the two graphs.
    setGraphData(g);
    graph();
    expectNear(x(lines()[0]), {0, 10}, "Lt");
    EXPECT_EQ(pg::legendStrings(axes)[0], "Lt (uW/cm^2/nm) 412 (nm)");
}

TEST_F(ViewerGraph, TimeGraphPutsTimesOfDayOnTheXAxis) {
    GraphDataFields g = profile("ES", "Reference");
    g.data = Value::matrix(3, 3, {0, 2, 3, 4, 5, 6, 7, 8, 9});
    setGraphData(g);
    list("listboxIndVar", {"Depth", "Time", "Wavelength"}, {2});
    list("listboxRangeIndVar", {"10:00:00", "10:00:01", "10:00:02"}, {1, 2, 3});
    // Row 2 picks the 443 column, which holds 4, 5, 6.
    list("listboxRangeDepVar", {"412", "443", "490"}, {2});
    graph();
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    expectNear(x(l[0]), {at(10, 0, 0), at(10, 0, 1), at(10, 0, 2)}, "times");
    // "ES" is guarded ("Es" is not one of LU, ED, EU, LD), so the zero is drawn as it is.
    EXPECT_EQ(y(l[0]), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(labelOf("XLabel"), "Time (HH:MM:SS)");
    // The instrument type labels whichever axis carries the data: y here, x in a depth graph.
    EXPECT_EQ(labelOf("YLabel"), "Reference");
    EXPECT_EQ(pg::get(axes, "XDateFormat").text(), "HH:MM:SS");
    EXPECT_EQ(pg::get(axes, "YDir").text(), "normal");
    EXPECT_EQ(pg::legendStrings(axes), (std::vector<std::string>{"ES (uW/cm^2/nm) 443 (nm)"}));

    // A radiance's time graph guards the plotted values: the zero becomes a gap.
    g.name = "LU";
    setGraphData(g);
    // Column 412 starts with the zero that the guard has to turn into a gap; the 2 and 3 after it
    // become ordinary logarithms.
    list("listboxRangeDepVar", {"412", "443", "490"}, {1});
    graph();
    expectNear(y(lines()[0]), {kNaN, std::log10(2.0), std::log10(3.0)}, "LU over time");
}

// Time 123456 on date 150605 of a GPS group at levels 1a, 1b and 2 is 12:34:56 on 15 June 2005,
// as the range list shows it.
TEST_F(ViewerGraph, GpsReceiverCodesAreDecodedInTimeGraphs) {
    GraphDataFields g;
    g.name = "Latpos";
    g.instrumentType = "GPS";
    g.data = Value::column({47.5, 47.6});
    // These codes are shorter than those in profile(): hours, minutes and seconds without
    // thousandths, and a date as day, month and two-digit year. Read as year and day of the year,
    // 150605 would give another date.
    g.timetag2 = Value::column({123456, 123457});
    g.datetag = Value::column({150605, 150605});
    g.units = Value::cellstrRow({"deg"});
    // The upper-case B checks that the level is matched without regard to case. Only the level in
    // the graph data changes; the file record keeps the level 2 from SetUp.
    for (const char* level : {"1a", "1B", "2"}) {
        g.level = level;
        setGraphData(g);
        list("listboxIndVar", {"Time"}, {1});
        list("listboxRangeIndVar", {"12:34:56", "12:34:57"}, {1, 2});
        // With no dependent range, the single legend row is just the name and unit.
        list("listboxRangeDepVar", {}, {});
        graph();
        expectNear(x(lines().at(0)), {at(12, 34, 56), at(12, 34, 57)}, level);
        EXPECT_EQ(pg::legendStrings(axes), (std::vector<std::string>{"Latpos (deg)"}));
    }
}

TEST_F(ViewerGraph, WavelengthGraphDrawsOneSpectrumPerChosenRecord) {
    GraphDataFields g = profile("Es");
    // Fractional depths show that the legend writes them with their decimals, as in 1.5 (m).
    g.depth = Value::column({1.5, 2.5, 3.5});
    setGraphData(g);
    list("listboxIndVar", {"Depth", "Time", "Wavelength"}, {3});
    list("listboxRangeIndVar", {"412", "443", "490"}, {1, 3});
    // The depth range as the list holds it: the numbers themselves.
    pg::set(control("listboxRangeDepVar"),
            {{"String", Value::column({1.5, 2.5, 3.5})}, {"Value", Value::row({1, 2})}});
    graph();
    const auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(x(l[0]), (std::vector<double>{412, 490}));
    // Record 1 holds 1, 2, 0.5 across the wavelengths; choosing 412 and 490 leaves 1 and 0.5. The
    // second line takes 10 and 5 from record 2 in the same way.
    EXPECT_EQ(y(l[0]), (std::vector<double>{1, 0.5}));
    EXPECT_EQ(y(l[1]), (std::vector<double>{10, 5}));
    EXPECT_EQ(labelOf("XLabel"), "Wavelength (nm)");
    EXPECT_EQ(pg::get(axes, "YDir").text(), "normal");
    EXPECT_EQ(pg::legendStrings(axes),
              (std::vector<std::string>{"Es (uW/cm^2/nm) 1.5 (m)", "Es (uW/cm^2/nm) 2.5 (m)"}));

    // Without depths, the chosen times end each row.
    g.depth = Value();
    // The independent list and its range still stand from the first graph; only the source of the
    // legend's endings changes.
    setGraphData(g);
    list("listboxRangeDepVar", {"10:00:00", "10:00:01", "10:00:02"}, {3});
    graph();
    EXPECT_EQ(pg::legendStrings(axes),
              (std::vector<std::string>{"Es (uW/cm^2/nm) 10:00:02 (HH:MM:SS)"}));
}

// An empty dependent range draws the first column; the single legend row has no prefix.
TEST_F(ViewerGraph, EmptyDependentRangeDrawsTheFirstColumnUnderTheTableName) {
    GraphDataFields g = profile("TILT_X", "ECO Series IOP");
    g.units = Value::cellstrRow({"deg", "deg", "deg"});
    setGraphData(g);
    list("listboxIndVar", {"Depth", "Time"}, {1});
    list("listboxRangeIndVar", {"1", "2", "3"}, {2, 3});
    list("listboxRangeDepVar", {}, {});
    graph();
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    // Rows 2 and 3 of the first column, unchanged because this table is not drawn as logarithms.
    EXPECT_EQ(x(l[0]), (std::vector<double>{10, 100}));
    EXPECT_EQ(pg::legendStrings(axes), (std::vector<std::string>{"TILT\\_X (deg)"}));
    EXPECT_EQ(labelOf("XLabel"), "ECO Series IOP");
}

TEST_F(ViewerGraph, ThreeDimensionalGraphsDrawSurfacesWithAColourBar) {
    set("checkboxRotate", 1);
    set("checkboxGrid", 0);
    set("checkboxZoom", 1);
    choose2D(false);
    setGraphData(profile("Lu"));
    // Set once for the depth and time cases. The wavelength case puts depths in this list instead,
    // so it has to come last in the table below.
    list("listboxRangeDepVar", {"412", "443", "490"}, {1, 2});

    struct Case {
        const char* independent;
        std::vector<double> xs, ys, zs;  // z column by column
        const char *xLabel, *yLabel;
        const char* yDir;
    };
    // Rows 2 and 3 of the 412 column are 10 and 100, giving 1 and 2; those of 443 are 20 and 200.
    // In the wavelength case each z column is a depth: depth 1 gives the logarithms of 2 and 0.5
    // at 443 and 490, depth 2 those of 20 and 5.
    const Case cases[] = {
        {"Depth",
         {412, 443},
         {2, 3},
         {1, 2, std::log10(20.0), std::log10(200.0)},
         "Wavelength (nm)",
         "Depth (m)",
         "reverse"},
        {"Time",
         {412, 443},
         {at(10, 0, 1), at(10, 0, 2)},
         {1, 2, std::log10(20.0), std::log10(200.0)},
         "Wavelength (nm)",
         "Time (HH:MM:SS)",
         "reverse"},
        // Against wavelength the chosen depths run along x and the values are turned.
        {"Wavelength",
         {1, 2},
         {443, 490},
         {std::log10(2.0), std::log10(0.5), std::log10(20.0), std::log10(5.0)},
         "Depth (m)",
         "Wavelength (nm)",
         "normal"},
    };
    for (const Case& c : cases) {
        list("listboxIndVar", {c.independent}, {1});
        if (std::string(c.independent) == "Wavelength") {
            list("listboxRangeIndVar", {"412", "443", "490"}, {2, 3});
            pg::set(control("listboxRangeDepVar"),
                    {{"String", Value::column({1, 2, 3})}, {"Value", Value::row({1, 2})}});
        } else {
            // Placeholder rows: the expected coordinates come from the graph data by row number,
            // not from the list's text.
            list("listboxRangeIndVar", {"a", "b", "c"}, {2, 3});
        }
        graph();
        const auto s = surfaces();
        // One surface after each pass also shows that a new graph replaces the previous one.
        ASSERT_EQ(s.size(), 1u) << c.independent;
        expectNear(numbersIn(pg::get(s[0], "XData")), c.xs, std::string(c.independent) + " x");
        expectNear(numbersIn(pg::get(s[0], "YData")), c.ys, std::string(c.independent) + " y");
        expectNear(numbersIn(pg::get(s[0], "ZData")), c.zs, std::string(c.independent) + " z");
        // numbersIn flattens the matrix, so its shape needs a separate check.
        EXPECT_EQ(pg::get(s[0], "ZData").rows(), 2u) << c.independent;
        EXPECT_EQ(labelOf("XLabel"), c.xLabel) << c.independent;
        EXPECT_EQ(labelOf("YLabel"), c.yLabel) << c.independent;
        EXPECT_EQ(labelOf("ZLabel"), "Log_1_0Lu (uW/cm^2/nm)") << c.independent;
        EXPECT_EQ(labelSize("ZLabel"), 8);
        EXPECT_EQ(pg::get(axes, "YDir").text(), c.yDir) << c.independent;
        EXPECT_EQ(pg::get(axes, "ColorBar").text(), "on");
        EXPECT_EQ(pg::get(axes, "ColorBarFontSize").scalarValue(), 8);
        // The grid box was cleared above, yet the z grid is expected.
        EXPECT_EQ(pg::get(axes, "ZGrid").text(), "on");  // always in 3D
        EXPECT_EQ(pg::get(fig, "Rotate3d").text(), "on");
        // The zoom box was ticked above, so its setting must be overridden here.
        EXPECT_EQ(pg::get(fig, "Zoom").text(), "off");  // never in 3D
        EXPECT_EQ(pg::get(fig, "Renderer").text(), "zbuffer");
        EXPECT_EQ(pg::get(control("checkboxZoom"), "Enable").text(), "off");
        EXPECT_TRUE(pg::legendStrings(axes).empty());
    }
    // Time on y in a 3D time graph, on x in a 3D wavelength graph over time.
    list("listboxIndVar", {"Time"}, {1});
    // Uses the choices left by the wavelength case: records 2 and 3, columns 1 and 2.
    graph();
    EXPECT_EQ(pg::get(axes, "YDateFormat").text(), "HH:MM:SS");
    GraphDataFields noDepth = profile("Lu");
    noDepth.depth = Value();
    setGraphData(noDepth);
    list("listboxIndVar", {"Wavelength"}, {1});
    list("listboxRangeIndVar", {"412", "443", "490"}, {1, 2});
    list("listboxRangeDepVar", {"10:00:00", "10:00:01", "10:00:02"}, {1, 3});
    graph();
    EXPECT_EQ(pg::get(axes, "XDateFormat").text(), "HH:MM:SS");
    // The previous graph left a time format on y, which has to be cleared when the times move to
    // x.
    EXPECT_EQ(pg::get(axes, "YDateFormat").text(), "");
    // Rows 1 and 3 are chosen, so 10:00:01 must not appear.
    expectNear(numbersIn(pg::get(surfaces().at(0), "XData")), {at(10, 0, 0), at(10, 0, 2)},
               "times along x");
}

TEST_F(ViewerGraph, ThreeDimensionalGraphOfOneChosenValueIsRefused) {
    choose2D(false);
    setGraphData(profile("LU"));
    // The two range captions differ so that the message shows which of them it quotes.
    pg::set(control("textRangeIndVar"), "String", Value("Depth (m)"));
    pg::set(control("textRangeDepVar"), "String", Value("Wavelength (nm)"));
    list("listboxIndVar", {"Depth"}, {1});
    list("listboxRangeIndVar", {"1", "2", "3"}, {1, 2});
    // Two depths but one wavelength are chosen, so the message has to name the dependent range.
    list("listboxRangeDepVar", {"412", "443", "490"}, {2});
    // Enabled beforehand so that a change made before the refusal would show.
    pg::set(control("checkboxGrid"), "Enable", Value("on"));
    std::vector<std::string> shown;
    std::string title;
    // Queued before graph() is called, because the message box waits for its answer inside that
    // call. The first step reads the box while it is open, and the answer then closes it. An
    // assertion that fails inside the lambda leaves only the lambda.
    pg::scriptedUser()
        .then([&] {
            const auto boxes = pg::findall(pg::kRoot, {{"Tag", Value("MessageBox")}});
            ASSERT_EQ(boxes.size(), 1u);
            shown = pg::get(boxes[0], "String").cellTexts();
            title = pg::get(pg::figureOf(boxes[0]), "Name").text();
        })
        .answer("OK");
    graph();
    EXPECT_EQ(title, "Range Selection Error");
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "You must choose two or more values in the Wavelength (nm) variable "
                         "range for 3D graphing"}));
    EXPECT_TRUE(surfaces().empty());
    EXPECT_EQ(pg::get(control("checkboxGrid"), "Enable").text(), "on");  // unchanged
    EXPECT_EQ(pg::get(fig, "Renderer").text(), "painters");
    // Nothing pending means that the box did appear and took both the step and the answer.
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
}

TEST_F(ViewerGraph, OverlayLaysGraphsOverEachOtherAndContinuesTheirColours) {
    setGraphData(profile("LU"));
    list("listboxIndVar", {"Depth", "Time", "Wavelength"}, {1});
    list("listboxRangeIndVar", {"1", "2", "3"}, {1, 2, 3});
    list("listboxRangeDepVar", {"412", "443", "490"}, {1, 2, 3});
    graph();  // an earlier graph that the first overlaid graph replaces
    set("checkboxOverlay", 1);
    // Setting the box's value runs no callback here, so the test calls it by hand. It locks the
    // independent list, as overlaid graphs have to share that variable.
    hdfviewer_detail::checkboxOverlay_Callback(control("checkboxOverlay"), Value(), handles);
    EXPECT_EQ(pg::get(control("listboxIndVar"), "Enable").text(), "off");
    EXPECT_EQ(pg::getappdata(fig, "overlayMode").text(), "just on");
    const Value order = pg::get(axes, "ColorOrder");
    auto colourRow = [&](std::size_t r) {  // 1-based
        // The colour order has seven rows stored column by column, so red, green and blue of a row
        // lie seven apart: row 4 is at indexes 3, 10 and 17.
        return std::vector<double>{order.number(r - 1), order.number(7 + r - 1),
                                   order.number(14 + r - 1)};
    };

    list("listboxRangeDepVar", {"412", "443", "490"}, {1, 2, 3});
    graph();  // drawn afresh
    // The just-on mode lasts for one graph. From here the ticked box alone makes the following
    // graphs add their lines.
    EXPECT_EQ(pg::getappdata(fig, "overlayMode").text(), "none");
    EXPECT_EQ(lines().size(), 3u);
    EXPECT_EQ(pg::legendStrings(axes).size(), 3u);

    setGraphData(profile("ED"));
    list("listboxRangeDepVar", {"412", "443", "490"}, {1, 2, 3});
    graph();  // laid over: three lines already drawn
    auto l = lines();
    ASSERT_EQ(l.size(), 6u);
    // With n lines drawn, the next colour is row n mod 7 + 1, so after three lines the fourth
    // takes row 4.
    EXPECT_EQ(numbersIn(pg::get(l[3], "Color")), colourRow(4));
    EXPECT_EQ(numbersIn(pg::get(l[5], "Color")), colourRow(6));
    const auto legend = pg::legendStrings(axes);
    ASSERT_EQ(legend.size(), 6u);
    EXPECT_EQ(legend[0], "Log_1_0LU (uW/cm^2/nm) 412 (nm)");
    EXPECT_EQ(legend[3], "Log_1_0ED (uW/cm^2/nm) 412 (nm)");
    EXPECT_EQ(order.equals(pg::get(axes, "ColorOrder")), true);  // restored after the graph
    EXPECT_FALSE(pg::ishold(axes));

    // Nine lines drawn: the next graph's first line takes row 3, then 4 ...; row 1 follows 7.
    list("listboxRangeDepVar", {"412", "443", "490"}, {1, 2, 3});
    // The ED table is still stored, so this adds it a second time and brings the count from six to
    // nine.
    graph();
    ASSERT_EQ(lines().size(), 9u);
    setGraphData(profile("EU"));
    graph();
    l = lines();
    ASSERT_EQ(l.size(), 12u);
    // 9 mod 7 is 2, so the colours continue at row 3.
    EXPECT_EQ(numbersIn(pg::get(l[9], "Color")), colourRow(3));
    EXPECT_EQ(numbersIn(pg::get(l[11], "Color")), colourRow(5));
    graph();  // 12 lines: rows 6, 7, then 1
    l = lines();
    EXPECT_EQ(numbersIn(pg::get(l[12], "Color")), colourRow(6));
    // Fourteen lines come before this one; 14 mod 7 is 0, which wraps round to row 1.
    EXPECT_EQ(numbersIn(pg::get(l[14], "Color")), colourRow(1));

    // Clearing the box frees the list, and the next graph replaces everything.
    set("checkboxOverlay", 0);
    hdfviewer_detail::checkboxOverlay_Callback(control("checkboxOverlay"), Value(), handles);
    EXPECT_EQ(pg::get(control("listboxIndVar"), "Enable").text(), "on");
    EXPECT_EQ(pg::getappdata(fig, "overlayMode").text(), "none");
    graph();
    EXPECT_EQ(lines().size(), 3u);
    // The colours start again at row 1, so the fifteen replaced lines no longer count.
    EXPECT_EQ(numbersIn(pg::get(lines()[0], "Color")), colourRow(1));
}

TEST_F(ViewerGraph, CommandsThatCannotGoOnEndWithTheRuntimesError) {
    setGraphData(profile("LU"));
    list("listboxRangeIndVar", {"1", "2", "3"}, {1});
    list("listboxRangeDepVar", {"412"}, {1});
    // No independent variable to graph against.
    list("listboxIndVar", {}, {1});
    EXPECT_THROW(graph(), rt::RuntimeError);
    // No table chosen yet.
    list("listboxIndVar", {"Depth"}, {1});
    // The independent list is filled again first, so the missing graph data is the only thing left
    // to fail on.
    pg::rmappdata(fig, "GraphData");
    EXPECT_THROW(graph(), rt::RuntimeError);
    // Neither radio button: no check box or renderer changes and no graph.
    setGraphData(profile("LU"));
    // Clears the 3D button; the next line then clears the 2D one, leaving neither set.
    choose2D(true);
    set("radio2DGraph", 0);
    // Disabled beforehand, so that a command which got as far as enabling the box would be
    // noticed.
    pg::set(control("checkboxZoom"), "Enable", Value("off"));
    EXPECT_THROW(graph(), rt::RuntimeError);
    EXPECT_EQ(pg::get(control("checkboxZoom"), "Enable").text(), "off");
    // Also covers the two failures above, since a line drawn by either would still be in the axes.
    EXPECT_TRUE(lines().empty());
    // Through the viewer module's callback entry, with its argument check.
    const auto* entry = rt::findLocalFunction("hdfviewer", "cmdGraph_Callback");
    ASSERT_NE(entry, nullptr);
    try {
        // The callback takes three inputs, so the fourth must be rejected on entry, before it does
        // any work.
        rt::feval("cmdGraph_Callback", 0, {Value(1.0), Value(), handles, Value()}, "hdfviewer");
        // Reached only if the call returns normally; without it, a missing error would pass
        // unnoticed.
        ADD_FAILURE() << "four arguments were taken";
    } catch (const rt::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: hdfviewer/cmdGraph_Callback Line: 1023 Column: 1 The "
                  "function \"hdfviewer/cmdGraph_Callback\" was called with more than the "
                  "declared number of inputs (3).");
    }
}

}  // namespace
}  // namespace kelvara::testing
