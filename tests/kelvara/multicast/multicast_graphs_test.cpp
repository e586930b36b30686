// The multicast graphs as recorded by the headless graphics model: the window, the series in
// drawing order with their markers and data, the text boxes and the registration of each window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/multicast/graph_ES_timeseries.h"
#include "kelvara/multicast/graph_profile.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "tests/kelvara/multicast/multicast_station.h"
#include "tests/support/value_lists.h"

namespace multicast_graphs_tests {

namespace pg = platform::graphics;
namespace rt = platform::runtime;
using kelvara::testing::GraphStation;
using kelvara::testing::nums;
using rt::Value;

// Passed in as a K, next to 0.0, to reach the drawing path that has no usable fit.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One drawn series: its colour letter and marker as the line style names them, and its data.
struct Series {
    // Colour letter followed by marker, so a blue plus reads "b+". Joined this way, a whole
    // drawing order compares as one list of strings.
    std::string style;
    std::vector<double> x, y;
};

// The components are compared exactly, which works because the graphs use pure colours of zeros
// and ones. Another colour gives "?", so it shows up as a mismatch in the style list and does not
// stop the test. The value must hold at least three numbers.
std::string colourLetter(const Value& rgb) {
    const auto c = rgb.numbers();
    if (c[0] == 0 && c[1] == 0 && c[2] == 1) return "b";
    if (c[0] == 1 && c[1] == 0 && c[2] == 0) return "r";
    if (c[0] == 0 && c[1] == 1 && c[2] == 0) return "g";
    if (c[0] == 1 && c[1] == 0 && c[2] == 1) return "m";
    return "?";
}

// Collects the line objects of the axes in the order pg::children gives them, and the tests read
// that order as the drawing order. Children of other types, such as texts, are passed over.
std::vector<Series> seriesOf(double axes) {
    std::vector<Series> out;
    for (double c : pg::children(axes, true)) {
        if (pg::typeOf(c) != "line") continue;
        // The series are meant to be markers without a joining line, so the style string needs no
        // part for the line. A failure here is reported, yet the series is still collected.
        EXPECT_EQ(pg::get(c, "LineStyle").text(), "none");
        out.push_back({colourLetter(pg::get(c, "Color")) + pg::get(c, "Marker").text(),
                       nums(pg::get(c, "XData")), nums(pg::get(c, "YData"))});
    }
    return out;
}

// Reduces the series to their styles, so that a missing, extra or swapped series shows in one
// comparison before any data is indexed.
std::vector<std::string> styles(const std::vector<Series>& s) {
    std::vector<std::string> out;
    for (const Series& x : s) out.push_back(x.style);
    return out;
}

// The text boxes (not the title and axis labels): y position and string.
std::vector<std::pair<double, std::string>> textBoxes(double axes) {
    std::vector<std::pair<double, std::string>> out;
    // Title and axis labels are text objects among the children as well. Their handles are
    // gathered first, so that they can be told from the text boxes by handle and not by content.
    std::vector<double> labels;
    for (const char* p : {"Title", "XLabel", "YLabel", "ZLabel"})
        labels.push_back(pg::get(axes, p).scalarValue());
    for (double c : pg::children(axes, true)) {
        if (pg::typeOf(c) != "text" || std::find(labels.begin(), labels.end(), c) != labels.end())
            continue;
        EXPECT_EQ(rt::lower(pg::get(c, "Units").text()), "normalized");
        const auto pos = nums(pg::get(c, "Position"));
        // Each box must start at the same left margin and be black. These are checked here for
        // every caller, which leaves only height and string to return.
        EXPECT_DOUBLE_EQ(pos.at(0), 0.05);
        EXPECT_EQ(nums(pg::get(c, "Color")), (std::vector<double>{0, 0, 0}));
        out.push_back({pos.at(1), pg::get(c, "String").text()});
    }
    return out;
}

// The axes property holds the handle of a text object, not the text itself, hence the two lookups.
std::string labelOf(double axes, const char* which) {
    return pg::get(pg::get(axes, which).scalarValue(), "String").text();
}

// Gives each test a fresh graphics model, an empty list of registered windows and the filter
// switched on. The graph calls return nothing the tests use: a test draws, then finds its window
// through the MC_GRAPH_FIGURES global.
class MulticastGraphs : public ::testing::Test {
  protected:
    // Globals outlive a test. The filter has to be set here each time because a test may leave it
    // off and TearDown does not put it back.
    void SetUp() override {
        pg::startGraphics();
        rt::setGlobal("MC_GRAPH_FIGURES", Value());
        rt::setGlobal("MC_DATA_FILTER", Value("ON"));
    }
    // The list is emptied along with the model, so that the next test finds no handles of windows
    // that are gone.
    void TearDown() override {
        rt::setGlobal("MC_GRAPH_FIGURES", Value());
        pg::stopGraphics();
    }
    // Each graph appends its handle to the list, so the last entry is the newest window. At least
    // one graph must have been drawn, since back() on an empty vector is undefined.
    static double lastFigure() { return nums(rt::getGlobal("MC_GRAPH_FIGURES")).back(); }
    static double axesOf(double fig) { return pg::findall(fig, {{"Type", Value("axes")}}).at(0); }

    // Ed at 450 nm (drawn at 443) with the filter's results for that row.
    void edProfile(const Value& K, const Value& good, const Value& bad,
                   const Value& raw = Value("CAST_01.raw")) {
        // The drawn channel is the second of three, so the middle value of each row counts: ratio
        // 1.0417, 118 fitted samples, and a band from 0.8 to 1.25 times the fit through 121.25.
        kelvara::graph_ED_profile(raw, Value(450.0), st.presV, st.EdV, st.waveLenV, K,
                                  Value::row(st.Ed0), Value::row({1.1, 1.0417, 1.05}),
                                  Value::row({120, 118, 110}), good, bad, st.band(1, 121.25, 0.8),
                                  st.band(1, 121.25, 1.25), st.linePres(1));
    }
    // The raw file name is empty, so the title ends after "Raw Data: ". Unlike the Ed call it
    // passes no ratio row, and it hands over the filter's results even when a test has switched
    // the filter off.
    void luProfile(const Value& K) {
        kelvara::graph_LU_profile(Value(""), Value(450.0), st.presV, st.LuV, st.waveLenV, K,
                                  Value::row(st.Lu0), Value::row({120, 118, 110}), st.good, st.bad,
                                  st.band(1, 0.41, 0.8), st.band(1, 0.41, 1.25), st.linePres(1));
    }

    // Its matrices are stored by column with three channels per sample, so sample s of the second
    // channel is element 1 + 3 * s. The expectations below index it that way.
    GraphStation st;
};

TEST_F(MulticastGraphs, EsTimeSeriesDrawsTheSamplesAndTheFittedLineOfTheChosenChannel) {
    rt::setGlobal("MC_GRAPH_FIGURES", Value::row({7}));  // a graph of an earlier run, not cleared
    const Value waveLenV = Value::row({412, 443, 490, 510});
    const std::vector<double> t = {0, 30, 60, 90, 120};
    // The two matrices lie in opposite directions: the samples have one row per time, the fitted
    // line one row per channel. Both are stored by column, hence the strides of 5 and 4 in the
    // loop.
    std::vector<double> es(5 * 4), line(4 * 5);
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t w = 0; w < 4; ++w) {
            es[i + 5 * w] = 100 + 10 * w + std::sin(i);
            line[w + 4 * i] = 100 + 10 * w + 0.01 * t[i];
        }
    // The asked 480 nm is 10 nm from 490 and 37 nm from 443, yet the graph is expected at 443. The
    // choice is therefore not the nearest channel; here it is the one below.
    kelvara::graph_ES_timeseries(Value("STN_4_cast.raw"), Value(480.0), Value::row(t),
                                 Value::matrix(5, 4, es), waveLenV, Value::matrix(4, 5, line));
    const auto figures = nums(rt::getGlobal("MC_GRAPH_FIGURES"));
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0], 7);
    const double fig = figures[1];
    EXPECT_EQ(pg::get(fig, "Name").text(), "Multicast TimeSeries - Es(443)");
    EXPECT_EQ(nums(pg::get(fig, "Position")), (std::vector<double>{300, 400, 900, 500}));
    EXPECT_EQ(nums(pg::get(fig, "Color")), (std::vector<double>{0.8, 0.8, 0.8}));
    EXPECT_EQ(pg::get(fig, "NumberTitle").text(), "off");
    EXPECT_EQ(pg::get(fig, "HandleVisibility").text(), "off");
    const double ax = axesOf(fig);
    EXPECT_EQ(pg::get(ax, "HandleVisibility").text(), "off");
    EXPECT_EQ(pg::get(ax, "XScale").text(), "linear");
    EXPECT_EQ(pg::get(ax, "XGrid").text(), "on");
    EXPECT_FALSE(pg::ishold(ax));
    const std::string title = labelOf(ax, "Title");
    // Underscores in the file name are escaped, because the tex interpreter would otherwise turn
    // the letter after each into a subscript. The next check reads the title back through that
    // interpreter and gets the plain name.
    EXPECT_EQ(title, "Multicast Profile - Es( 443.00 )   Raw Data: STN\\_4\\_cast.raw");
    EXPECT_EQ(pg::interpretedText(title, "tex"),
              "Multicast Profile - Es( 443.00 )   Raw Data: STN_4_cast.raw");
    EXPECT_EQ(labelOf(ax, "XLabel"), "Time (sec)");
    EXPECT_EQ(labelOf(ax, "YLabel"), "Es (uW/cm^2/nm)");
    const auto s = seriesOf(ax);
    ASSERT_EQ(styles(s), (std::vector<std::string>{"b+", "r."}));
    EXPECT_EQ(s[0].x, t);
    // Elements 5 to 9 are the second column, the five samples at 443 nm.
    EXPECT_EQ(s[0].y, (std::vector<double>(es.begin() + 5, es.begin() + 10)));
    std::vector<double> fitted;
    // Built with the same arithmetic as the input matrix, so the doubles can be compared exactly.
    for (double x : t) fitted.push_back(100 + 10 * 1 + 0.01 * x);
    EXPECT_EQ(s[1].y, fitted);
}

TEST_F(MulticastGraphs, EdProfileShowsKeptAndRejectedSamplesTheBandAndTheFit) {
    edProfile(Value::row(st.K), st.good, st.bad);
    const double fig = lastFigure();
    EXPECT_EQ(pg::get(fig, "Name").text(), "Multicast Profile - Ed(443)");
    EXPECT_EQ(nums(pg::get(fig, "Position")), (std::vector<double>{720, 90, 560, 700}));
    const double ax = axesOf(fig);
    EXPECT_EQ(pg::get(ax, "XScale").text(), "log");
    EXPECT_EQ(labelOf(ax, "Title"),
              "Multicast Profile - Normalized Ed( 443.00 )   Raw Data: CAST\\_01.raw");
    EXPECT_EQ(labelOf(ax, "XLabel"), "BLUE=EdN(good) RED=EdN(bad) GREEN=regression");
    EXPECT_EQ(labelOf(ax, "YLabel"), "Pressure (dbar)");
    const auto s = seriesOf(ax);
    // In order: kept samples, the two band edges, rejected samples, the surface value, the fit.
    // The indices into s below rely on this order, so a change in it must stop the test here.
    ASSERT_EQ(styles(s), (std::vector<std::string>{"b+", "r.", "r.", "rx", "mo", "g."}));
    EXPECT_EQ(s[0].x.size(), 118u);
    // The rejected samples are numbers 9 and 49 counted from zero. With the 118 kept ones they
    // make up the 120 samples of the row.
    EXPECT_EQ(s[3].x, (std::vector<double>{st.EdV.number(1 + 3 * 9), st.EdV.number(1 + 3 * 49)}));
    EXPECT_EQ(s[3].y,
              (std::vector<double>{-st.presV.number(1 + 3 * 9), -st.presV.number(1 + 3 * 49)}));
    EXPECT_EQ(s[1].y, nums(st.linePres(1)));
    // The surface marker sits at the extrapolated Ed itself, at depth zero.
    EXPECT_EQ(s[4].x, (std::vector<double>{121.25}));
    EXPECT_EQ(s[4].y, (std::vector<double>{0}));
    // The fit over the first 118 samples, with depth drawn downwards.
    ASSERT_EQ(s[5].x.size(), 118u);
    // The fit is Ed0 * exp(-K * pressure), with 121.25 and 0.045 for this channel. Only the value
    // through exp gets the few-ulp tolerance; the negated pressure must match exactly.
    EXPECT_DOUBLE_EQ(s[5].x[3], 121.25 * std::exp(-0.045 * st.presV.number(1 + 3 * 3)));
    EXPECT_EQ(s[5].y[3], -st.presV.number(1 + 3 * 3));
    // Five boxes, 0.05 apart. The ratio 1.0417 is rounded to 1.042, and 1/K is 1 / 0.045 = 22.22.
    EXPECT_EQ(textBoxes(ax),
              (std::vector<std::pair<double, std::string>>{{0.95, "Es(0+)/Ed(0+) = 1.042"},
                                                           {0.90, "Ed Points = 118"},
                                                           {0.85, "Ed Points Rejected = 2"},
                                                           {0.80, "1/K = 22.22m"},
                                                           {0.75, " K = 0.0450/m"}}));
}

TEST_F(MulticastGraphs, AnUnusableKDrawsNoFitAndCountsTheGoodPointsAsRejected) {
    // Zero is tried beside NaN because it would give an infinite 1/K; both must end in the same
    // drawing and the same texts.
    for (double k : {NaN, 0.0}) {
        SCOPED_TRACE(k);
        edProfile(Value::row({0.061, k, 0.03}), st.good, st.bad);
        const double ax = axesOf(lastFigure());
        const auto s = seriesOf(ax);
        // Without a K the blue samples, the surface marker and the fit are gone. The band edges
        // stay, and the crosses now carry the whole fitted range, whatever the good and bad lists
        // say.
        ASSERT_EQ(styles(s), (std::vector<std::string>{"r.", "r.", "rx"}));
        EXPECT_EQ(s[2].x.size(), 118u);  // samples 1 to N of the row
        EXPECT_EQ(s[2].x[0], st.EdV.number(1));
        const auto boxes = textBoxes(ax);
        ASSERT_EQ(boxes.size(), 5u);
        EXPECT_EQ(boxes[1].second, "Ed Points = 0");
        EXPECT_EQ(boxes[2].second, "Ed Points Rejected = 118");
        EXPECT_EQ(boxes[3].second, "1/K = NaNm");
        EXPECT_EQ(boxes[4].second, " K = NaN/m");
    }
}

TEST_F(MulticastGraphs, WithTheFilterOffTheFirstFittedSamplesAreDrawnAllBlue) {
    for (const char* off : {"OFF", "off"}) {
        // The setting is matched by exact case, so the two spellings take different paths.
        SCOPED_TRACE(off);
        rt::setGlobal("MC_DATA_FILTER", Value(off));
        edProfile(Value::row(st.K), Value(), Value());
        const double ax = axesOf(lastFigure());
        const auto s = seriesOf(ax);
        if (std::string(off) == "off") {  // any other text counts as on
            // The filter's path with empty good and bad lists: the band is drawn, but there are no
            // samples to put in it.
            EXPECT_EQ(styles(s), (std::vector<std::string>{"r.", "r.", "mo", "g."}));
            continue;
        }
        ASSERT_EQ(styles(s), (std::vector<std::string>{"b+", "mo", "g."}));
        EXPECT_EQ(s[0].x.size(), 118u);
        const auto boxes = textBoxes(ax);
        // The line for rejected points is left out, but the texts under it do not move up: 1/K
        // keeps its height of 0.80 and 0.85 stays empty.
        ASSERT_EQ(boxes.size(), 4u);
        EXPECT_EQ(boxes[1], (std::pair<double, std::string>{0.90, "Ed Points = 118"}));
        EXPECT_DOUBLE_EQ(boxes[2].first, 0.80);
    }
}

TEST_F(MulticastGraphs, LuProfileHasNoRatioNoSurfaceMarkerAndLimitsFittedToItsBand) {
    luProfile(Value::row(st.K));
    double ax = axesOf(lastFigure());
    EXPECT_EQ(pg::get(lastFigure(), "Name").text(), "Multicast Profile - Lu(443)");
    EXPECT_EQ(nums(pg::get(lastFigure(), "Position")), (std::vector<double>{120, 90, 560, 700}));
    EXPECT_EQ(labelOf(ax, "Title"), "Multicast Profile - Normalized Lu( 443.00 )   Raw Data: ");
    EXPECT_EQ(labelOf(ax, "XLabel"), "BLUE=LuN(good) RED=LuN(bad) GREEN=regression");
    EXPECT_EQ(styles(seriesOf(ax)), (std::vector<std::string>{"b+", "r.", "r.", "rx", "g."}));
    // The filtered plot runs from the smallest value of the lower edge to the largest of the upper
    // one, so the whole band fits in the width.
    const auto low = nums(st.band(1, 0.41, 0.8)), high = nums(st.band(1, 0.41, 1.25));
    EXPECT_EQ(nums(pg::get(ax, "XLim")),
              (std::vector<double>{*std::min_element(low.begin(), low.end()),
                                   *std::max_element(high.begin(), high.end())}));
    const auto boxes = textBoxes(ax);
    // With no ratio on top, the remaining four texts start at 0.95, one step higher than in the Ed
    // graph.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], (std::pair<double, std::string>{0.95, "Lu Points = 118"}));
    EXPECT_EQ(boxes[1], (std::pair<double, std::string>{0.90, "Lu Points Rejected = 2"}));
    EXPECT_DOUBLE_EQ(boxes[3].first, 0.80);

    rt::setGlobal("MC_DATA_FILTER", Value("OFF"));
    luProfile(Value::row(st.K));
    ax = axesOf(lastFigure());
    std::vector<double> row;
    // Without the filter the limits come from the samples themselves, and just from the first 118
    // that were fitted.
    for (std::size_t s = 0; s < 118; ++s) row.push_back(st.LuV.number(1 + 3 * s));
    EXPECT_EQ(nums(pg::get(ax, "XLim")),
              (std::vector<double>{*std::min_element(row.begin(), row.end()),
                                   *std::max_element(row.begin(), row.end())}));
}

TEST_F(MulticastGraphs, AStationsFourProfilesAreRegisteredInCallOrder) {
    edProfile(Value::row(st.K), st.good, st.bad);
    // Asked for 600 nm, beyond the last channel, the graph falls back to 490, the third one; hence
    // index 2 for its band.
    kelvara::graph_ED_profile(Value("x"), Value(600.0), st.presV, st.EdV, st.waveLenV,
                              Value::row(st.K), Value::row(st.Ed0), Value::row({1, 1, 1}),
                              Value::row({120, 118, 110}), st.good, st.bad, st.band(2, 130, 0.8),
                              st.band(2, 130, 1.25), st.linePres(2));
    // The same graph twice: a repeated name still gets its own window and its own entry.
    luProfile(Value::row(st.K));
    luProfile(Value::row(st.K));
    const auto figures = nums(rt::getGlobal("MC_GRAPH_FIGURES"));
    ASSERT_EQ(figures.size(), 4u);
    std::vector<std::string> names;
    for (double f : figures) names.push_back(pg::get(f, "Name").text());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Multicast Profile - Ed(443)", "Multicast Profile - Ed(490)",
                         "Multicast Profile - Lu(443)", "Multicast Profile - Lu(443)"}));
}

TEST_F(MulticastGraphs, ByNameTheCountsAreCheckedAndAnIndexOutsideTheDataIsAnError) {
    // One more than the 18 declared inputs. All are empty, so the error has to come from the count
    // and not from a value.
    rt::Args args(19, Value());
    try {
        rt::feval("graph_ED_profile", 0, args, "multicast_level4");
        FAIL();
    } catch (const rt::RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Run-time Error: File: multicast_level4/graph_ED_profile Line: 1224 Column: 1 "
                  "The function \"multicast_level4/graph_ED_profile\" was called with more than "
                  "the declared number of inputs (18).");
    }
    // A fit count beyond the samples of the row.
    EXPECT_THROW(
        kelvara::graph_LU_profile(Value(""), Value(450.0), st.presV, st.LuV, st.waveLenV,
                                  Value::row(st.K), Value::row(st.Lu0), Value::row({1, 500, 1}),
                                  st.good, st.bad, Value(), Value(), Value()),
        rt::RuntimeError);
    // Four inputs are fine, as the test below shows; the second output is what gets refused.
    EXPECT_THROW(rt::feval("textat", 2, {Value(0.1), Value(0.2), Value("a"), Value("k")}),
                 rt::RuntimeError);
}

TEST_F(MulticastGraphs, TextatPlacesATextInFractionsOfTheCurrentAxes) {
    const double ax = pg::gca();
    // On a logarithmic axis a position in data units would land elsewhere, so this shows that the
    // text is placed by fractions of the box.
    pg::set(ax, "XScale", Value("log"));
    const double h = kelvara::textat(0.05, 0.95, "K = 0.1", Value("k"));
    EXPECT_EQ(pg::parentOf(h), ax);
    EXPECT_EQ(rt::lower(pg::get(h, "Units").text()), "normalized");
    EXPECT_EQ(nums(pg::get(h, "Position")).size() >= 2, true);
    EXPECT_EQ(nums(pg::get(h, "Position"))[1], 0.95);
    EXPECT_EQ(pg::get(h, "String").text(), "K = 0.1");
    // Both positions lie outside the axes and must be kept as given, not clamped. The colour may
    // also be an RGB row in place of a letter.
    const double byName =
        rt::feval("textat", 1, {Value(1.2), Value(-0.1), Value("out"), Value::row({1, 0, 0})},
                  "multicast_level4")
            .at(0)
            .scalarValue();
    EXPECT_EQ(nums(pg::get(byName, "Position"))[0], 1.2);
    EXPECT_EQ(nums(pg::get(byName, "Color")), (std::vector<double>{1, 0, 0}));
}

}  // namespace multicast_graphs_tests
