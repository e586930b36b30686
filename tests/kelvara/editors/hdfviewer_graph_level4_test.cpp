// The Graph command on Level 4 product tables: every family's data, labels and legend rows,
// blanks included, and the depth axis reversed where depth is on y.
#include "hdfviewer_graph_support.h"

namespace kelvara::testing {
namespace {

// Hand-built Level 4 tables are graphed through the viewer window, and the resulting axes are read
// back. Each test fills a GraphDataFields, passes it to setGraphData, picks rows in the three list
// boxes, runs graph() and then compares lines, labels, legend rows and axis settings with values
// worked out by hand. The window lives through a whole test, so list choices and axis settings
// carry over from one graph to the next. Several tests rely on this to show that a new graph
// replaces what the last one set.
GraphDataFields level4(const std::string& group, const std::string& name) {
    GraphDataFields g;
    g.instrumentType = group;
    g.name = name;
    g.level = "4";
    return g;
}

// A series table of two records with two variables, as the time-series rule leaves it.
GraphDataFields series(const std::string& group, const std::string& name) {
    GraphDataFields g = level4(group, name);
    // Values fill column by column: Temp is 1, 10 and Sal_psu is 2, 20, one row per record.
    g.data = Value::matrix(2, 2, {1, 10, 2, 20});
    g.depth = Value::column({5, 6});
    g.timetag2 = Value::column({120000000, 120100000});  // 12:00 and 12:01
    // Year and day of year: day 166 of 2005 is 15 June, the date the time axis is checked against.
    g.datetag = Value::column({2005166, 2005166});
    g.units = Value::cellstrRow({"degC", "psu"});
    g.variables = Value::cellstrRow({"Temp", "Sal_psu"});
    return g;
}

class ViewerLevel4Graph : public ViewerGraphWindow {
  protected:
    void SetUp() override {
        ViewerGraphWindow::SetUp();
        // The name and level given here come back in the titles checked below, the name with its
        // underscore escaped.
        setFile("AMT15_L4.hdf", "4");
    }
};

TEST_F(ViewerLevel4Graph, ProfilesOverDepthAndOverWavelength) {
    GraphDataFields g = level4("K Values", "Kd");
    // Two depths by three wavelengths, filled by column: 412 holds 0.1, 0.2, then 443 holds 0.3,
    // 0.4 and 490 holds 0.5, 0.6.
    g.data = Value::matrix(2, 3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    g.depth = Value::column({1.5, 2.5});
    g.units = Value::cellstrRow({"1/m", "1/m", "1/m"});
    g.wavelengths = Value::cellstrRow({"412", "443", "490"});
    setGraphData(g);
    list("listboxIndVar", {"Depth", "Wavelength"}, {1});
    list("listboxRangeIndVar", {"1.5", "2.5"}, {1, 2});
    // Selections count from 1, so rows 1 and 3 draw 412 and 490. The second line is therefore the
    // third data column, 0.5 and 0.6.
    list("listboxRangeDepVar", {"412", "443", "490"}, {1, 3});
    graph();
    auto l = lines();
    // A fatal check, because the next lines index l[1] and would read past the end of a shorter
    // result.
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(x(l[1]), (std::vector<double>{0.5, 0.6}));
    EXPECT_EQ(y(l[1]), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(pg::legendStrings(axes),
              (std::vector<std::string>{"Kd  (1/m) 412  (nm)", "Kd  (1/m) 490  (nm)"}));
    EXPECT_EQ(labelOf("XLabel"), "K Values");
    EXPECT_EQ(labelOf("YLabel"), "Depth (m)");
    EXPECT_EQ(pg::get(axes, "YDir").text(), "reverse");
    EXPECT_EQ(labelOf("Title"),
              "K Values [File: AMT15\\_L4.hdf | Cruise: AMT_15 | Processing Level: 4]");

    list("listboxIndVar", {"Depth", "Wavelength"}, {2});
    // With wavelength on x the table is read across: depth row 2 holds 0.2, 0.4, 0.6, and choosing
    // 443 and 490 leaves 0.4 and 0.6.
    list("listboxRangeIndVar", {"412", "443", "490"}, {2, 3});
    // The range list holds numbers here instead of strings, and the legend must still read "2.5
    // (m)".
    pg::set(control("listboxRangeDepVar"),
            {{"String", Value::column({1.5, 2.5})}, {"Value", Value::row({2})}});
    graph();
    l = lines();
    // One line, not three: the two profiles of the previous graph must be gone.
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(x(l[0]), (std::vector<double>{443, 490}));
    EXPECT_EQ(y(l[0]), (std::vector<double>{0.4, 0.6}));
    EXPECT_EQ(pg::legendStrings(axes), (std::vector<std::string>{"Kd  (1/m) 2.5 (m)"}));
    EXPECT_EQ(labelOf("YLabel"), "K Values");
    // The previous graph reversed this axis, so the new one has to set it back.
    EXPECT_EQ(pg::get(axes, "YDir").text(), "normal");

    // No chosen channel: no legend row.
    list("listboxIndVar", {"Depth"}, {1});
    list("listboxRangeIndVar", {"1.5", "2.5"}, {1, 2});
    list("listboxRangeDepVar", {}, {});
    graph();
    EXPECT_TRUE(pg::legendStrings(axes).empty());
}

TEST_F(ViewerLevel4Graph, SurfaceSpectrumHasOneLegendRow) {
    GraphDataFields g = level4("Surface Optical Data", "ES_surf");
    // A single row with no depth column: the spectrum is one line across the chosen wavelengths,
    // not one line per wavelength.
    g.data = Value::row({11, 12, 13});
    g.units = Value::cellstrRow({"uW/cm^2/nm", "uW/cm^2/nm", "uW/cm^2/nm"});
    g.wavelengths = Value::cellstrRow({"412", "443", "490"});
    setGraphData(g);
    list("listboxIndVar", {}, {1});  // a surface group offers no independent variable
    list("listboxRangeIndVar", {}, {1});
    list("listboxRangeDepVar", {"412", "443", "490"}, {1, 3});
    graph();
    const auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(x(l[0]), (std::vector<double>{412, 490}));
    EXPECT_EQ(y(l[0]), (std::vector<double>{11, 13}));
    EXPECT_EQ(pg::legendStrings(axes), (std::vector<std::string>{"ES\\_surf (uW/cm^2/nm)"}));
    EXPECT_EQ(labelOf("XLabel"), "Wavelength (nm)");
    EXPECT_EQ(labelOf("YLabel"), "Surface Optical Data");
    EXPECT_EQ(pg::get(axes, "YDir").text(), "normal");
}

// Water and radiation rows carry each variable with its own unit, untrimmed: a shorter name
// keeps its padding, every row ends in ") ", and underscores show.
TEST_F(ViewerLevel4Graph, SeriesOverDepthAndTime) {
    struct Case {
        const char* group;
        const char* name;
        const char* xScale;
        const char* depthLabel;
    };
    // The last two groups use a logarithmic x axis over depth and say so in the label, where each
    // underscore lowers one character in TeX markup.
    const Case cases[] = {
        {"Water Properties", "Properties", "linear", "Water Properties"},
        {"SCATTERING", "Turbidity", "linear", "SCATTERING"},
        {"Photosynthetically Available Radiation", "PAR", "log",
         "Photosynthetically Available Radiation Log_1_0"},
        {"Energy Fluxes", "EnergyFluxes", "log", "Energy Fluxes Log_1_0"},
    };
    // All cases share one window. Each pass after the first starts from a time graph with a linear
    // x axis and normal y direction, so the depth graph must set both again.
    for (const Case& c : cases) {
        setGraphData(series(c.group, c.name));
        list("listboxIndVar", {"Depth", "Time"}, {1});
        list("listboxRangeIndVar", {"5", "6"}, {1, 2});
        list("listboxRangeDepVar", {"Temp", "Sal_psu"}, {1, 2});
        graph();
        auto l = lines();
        ASSERT_EQ(l.size(), 2u) << c.group;
        EXPECT_EQ(x(l[1]), (std::vector<double>{2, 20})) << c.group;
        EXPECT_EQ(y(l[1]), (std::vector<double>{5, 6})) << c.group;
        EXPECT_EQ(pg::get(axes, "XScale").text(), c.xScale) << c.group;
        EXPECT_EQ(labelOf("XLabel"), c.depthLabel);
        EXPECT_EQ(pg::get(axes, "YDir").text(), "reverse") << c.group;
        // Temp is padded to the seven characters of Sal_psu, giving three spaces plus the
        // separator. The width is counted before the underscore is escaped, or there would be one
        // space more.
        EXPECT_EQ(pg::legendStrings(axes),
                  (std::vector<std::string>{"Temp    (degC) ", "Sal\\_psu (psu) "}))
            << c.group;

        list("listboxIndVar", {"Depth", "Time"}, {2});
        list("listboxRangeIndVar", {"12:00:00", "12:01:00"}, {1, 2});
        list("listboxRangeDepVar", {"Temp", "Sal_psu"}, {2});
        graph();
        l = lines();
        ASSERT_EQ(l.size(), 1u) << c.group;
        // Date and time tags combine into one day number. The tolerance is in days, so 1e-9 is
        // under a tenth of a millisecond.
        EXPECT_NEAR(x(l[0])[1], rt::datenum(2005, 6, 15, 12, 1, 0), 1e-9) << c.group;
        EXPECT_EQ(y(l[0]), (std::vector<double>{2, 20})) << c.group;
        // Time graphs stay linear even for the groups whose depth graph is logarithmic.
        EXPECT_EQ(pg::get(axes, "XScale").text(), "linear") << c.group;
        EXPECT_EQ(pg::get(axes, "XDateFormat").text(), "HH:MM:SS") << c.group;
        EXPECT_EQ(pg::get(axes, "YDir").text(), "normal") << c.group;
        EXPECT_EQ(labelOf("XLabel"), "Time (HH:MM:SS)");
        EXPECT_EQ(pg::legendStrings(axes), (std::vector<std::string>{"Sal\\_psu (psu) "}))
            << c.group;

        // Nothing chosen in the range: the table's name with the first unit.
        list("listboxRangeDepVar", {}, {});
        graph();
        EXPECT_EQ(pg::legendStrings(axes),
                  (std::vector<std::string>{fixunderscoreOf(c.name) + " (degC)"}))
            << c.group;
    }
}

TEST_F(ViewerLevel4Graph, ChlorophyllMarksGordonAndSeaBamEstimatesWithTheirValues) {
    struct Case {
        const char* name;
        bool markers;
    };
    // The unmarked names bound the rule: "Gordon" alone is not enough, and "SEABAM_OC" gets no
    // marks, while lower-case "gordon_8x" does.
    const Case cases[] = {{"Gordon_88_Chl", true}, {"gordon_8x", true}, {"SeaBAM_OC2_Chl", true},
                          {"Morel_Chl", false},    {"Gordon", false},   {"SEABAM_OC", false}};
    for (const Case& c : cases) {
        GraphDataFields g = level4("Chlorophyll Estimates", c.name);
        // Filled by column: MEAN_Chl is 0.25, 0.5 and 443 is 1.5, 2. Only depth row 2 is chosen
        // below, so each line is a single point, at 0.5 and at 2.
        g.data = Value::matrix(2, 2, {0.25, 0.5, 1.5, 2});
        g.depth = Value::column({10, 20});
        g.units = Value::cellstrRow({"mg/m^3", "mg/m^3"});
        setGraphData(g);
        list("listboxIndVar", {"Depth"}, {1});
        list("listboxRangeIndVar", {"10", "20"}, {2});
        list("listboxRangeDepVar", {"MEAN_Chl", "443"}, {1, 2});
        graph();
        const auto l = lines();
        ASSERT_EQ(l.size(), 2u) << c.name;
        EXPECT_EQ(pg::get(l[0], "Marker").text(), c.markers ? "*" : "none") << c.name;
        const auto texts = pg::findall(axes, {{"Type", Value("text")}});
        std::vector<std::string> values;
        for (double t : texts) {
            // The title and axis labels are text objects too, so they are skipped by handle to
            // leave only the value marks.
            if (pg::get(axes, "Title").scalarValue() == t) continue;
            bool isLabel = false;
            for (const char* p : {"XLabel", "YLabel", "ZLabel"})
                isLabel = isLabel || pg::get(axes, p).scalarValue() == t;
            if (isLabel) continue;
            values.push_back(pg::get(t, "String").text());
            const auto pos = numbersIn(pg::get(t, "Position"));
            // The text sits 0.025 from the point at depth 20. Since y is reversed, the smaller
            // depth places it slightly above the marker.
            EXPECT_NEAR(pos[1], 20 - 0.025, 1e-12) << c.name;
        }
        EXPECT_EQ(values,
                  c.markers ? (std::vector<std::string>{"0.5", "2"}) : std::vector<std::string>{})
            << c.name;
        const std::string shown = fixunderscoreOf(c.name);
        // A numeric channel gets "(nm) " with a trailing space, while the named channel MEAN_Chl
        // gets no wavelength unit.
        EXPECT_EQ(pg::legendStrings(axes),
                  (std::vector<std::string>{shown + " (mg/m^3) MEAN\\_Chl",
                                            shown + " (mg/m^3) 443 (nm) "}))
            << c.name;
        EXPECT_EQ(pg::get(axes, "YDir").text(), "reverse");
    }
}

TEST_F(ViewerLevel4Graph, ThreeDimensionalChoiceDrawsTheLineGraphWithoutAZLabel) {
    // A group no graph is made for: no lines and no labels, only the title.
    setGraphData(series("BRELO", "Properties"));
    // The choices are those of an ordinary series graph, so the group name alone accounts for the
    // empty axes.
    list("listboxIndVar", {"Depth", "Time"}, {1});
    list("listboxRangeIndVar", {"5", "6"}, {1, 2});
    list("listboxRangeDepVar", {"Temp", "Sal_psu"}, {1, 2});
    graph();
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(labelOf("XLabel"), "");
    EXPECT_EQ(labelOf("Title"),
              "BRELO [File: AMT15\\_L4.hdf | Cruise: AMT_15 | Processing Level: 4]");

    // The list choices made for the previous group still stand: Depth with both variables, hence
    // two lines.
    choose2D(false);
    setGraphData(series("Water Properties", "Properties"));
    graph();
    EXPECT_EQ(lines().size(), 2u);
    EXPECT_EQ(labelOf("ZLabel"), "");
    EXPECT_EQ(labelOf("XLabel"), "Water Properties");
    // The colour bar is on although the graph consists of lines.
    EXPECT_EQ(pg::get(axes, "ColorBar").text(), "on");
}

}  // namespace
}  // namespace kelvara::testing
