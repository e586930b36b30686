/*
 * Checks two routines by direct calls and through feval: averagedatamatrix, which averages rows in
 * windows around centre rows picked by depth or time, and wavelengthinterpolation, which resamples
 * columns of measured wavelengths onto a regular grid. Their settings travel through runtime
 * globals, not arguments, so a test sets the globals before the call that reads them, and a value
 * stays in force until it is replaced. Small helpers build the column-major inputs, and row
 * numbers used as date tags let a result reveal which rows became centres. Expected means are
 * worked out separately from those rows and the window width, then compared within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/level3a/averagedatamatrix.h"
#include "kelvara/level3a/wavelengthinterpolation.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace {

using kelvara::averagedatamatrix;
using kelvara::wavelengthinterpolation;
using platform::runtime::setGlobal;
using platform::runtime::Value;

// NaN compares unequal even to itself, so expected NaN results are checked with std::isnan, not
// with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Copies the numbers into a plain vector so that whole results compare with EXPECT_EQ. The shape
// is lost on the way, so a test that cares about rows or columns has to check them on the Value
// itself.
std::vector<double> numbersOf(const Value& v) {
    const auto n = v.numbers();
    return {n.begin(), n.end()};
}

// Columns given as lists, stored column-major.
Value columns(const std::vector<std::vector<double>>& cols) {
    // The row count comes from the first column alone, so all columns must have the same length.
    // {{1, 2}, {3, 4}} becomes 1, 2, 3, 4 with two rows and two columns.
    std::vector<double> all;
    for (const auto& c : cols) all.insert(all.end(), c.begin(), c.end());
    return Value::matrix(cols.empty() ? 0 : cols[0].size(), cols.size(), all);
}

std::vector<double> upTo(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);
    return v;
}

// Serial dates (days) of n samples `step` seconds apart.
std::vector<double> clock(std::size_t n, double stepSeconds) {
    // Doubles near 732500 lie about 1.2e-10 day apart, roughly 10 microseconds, so a step
    // recovered by subtracting two of these dates is close to stepSeconds but not exactly equal to
    // it.
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i)
        t[i] = 732500.25 + static_cast<double>(i) * stepSeconds / 86400.0;
    return t;
}

// Mean of rows lo..hi (1-based) of r^2.
double meanOfSquares(int lo, int hi) {
    double s = 0;
    for (int r = lo; r <= hi; ++r) s += static_cast<double>(r) * r;
    return s / (hi - lo + 1);
}

// The BIN values and the depth resolution are in centimetres while depth columns are in metres: an
// interval of 100 puts centres at whole metres. The time values are in seconds. Both widths are
// the reach on each side of a centre, not the full window, so a width of 50 at a resolution of 50
// covers three rows.
void setBinParameters(double binInterval, double binWidth, double depthResolution,
                      double timeInterval, double timeWidth) {
    setGlobal("BIN_INTERVAL", Value(binInterval));
    setGlobal("BIN_WIDTH", Value(binWidth));
    setGlobal("DEPTH_RESOLUTION", Value(depthResolution));
    setGlobal("TIME_INTERVAL", Value(timeInterval));
    setGlobal("TIME_WIDTH", Value(timeWidth));
}

// Each case bins one column of r^2 (r the row number) whose date tags are the row numbers, so
// the result shows both the centre rows and the window each mean covers.
struct BinCase {
    const char* what;
    // Depth in metres for "Pressure" cases, serial dates in days for "Time" cases.
    std::vector<double> coord;
    const char* binType;
    // A case leaves the settings of the other bin type at 0. Time cases thus run with a depth
    // resolution of 0, which a pressure call refuses with an error, so that check must not reach
    // time binning.
    double binInterval, binWidth, depthResolution, timeInterval, timeWidth;
    // Row numbers count from 1 and ascend. A candidate whose window would cross either end of the
    // data is left out, not averaged over a shortened window. An empty list means that no bin is
    // expected at all.
    std::vector<double> centres;  // expected centre rows
    // For time cases this is the width over the step, brought down to whole rows: 5 s at 0.25 s a
    // row gives 20, 12 s at 5 s a row gives 2.4 and so 2, and 1 s at 2.5 s a row gives 0, a window
    // of the centre alone.
    int halfWidth;                // expected window half-width in rows
    // 1 when no bin could be formed, otherwise 0.
    double error;
};

TEST(Averagedatamatrix, CentresAndWindowsOnDepthAndTime) {
    std::vector<double> grid;  // 0 to 3 m every 0.5 m
    for (int i = 0; i <= 6; ++i) grid.push_back(0.5 * i);
    // A 10 cm grid as the Level 2s step builds it, whole centimetres over 100: a third of its
    // values lie a rounding error above a multiple of 0.1 m.
    std::vector<double> tenCm;
    for (int i = 0; i <= 40; ++i) tenCm.push_back(10.0 * i / 100);
    // The 41 rows are all multiples of 10 cm, but the window reaches one row each way, so rows 1
    // and 41 drop out and 2 to 40 remain. A multiple missed through rounding would show up as a
    // gap in this list.
    std::vector<double> tenCmCentres;
    for (int r = 2; r <= 40; ++r) tenCmCentres.push_back(r);
    // With slow sampling the centres are multiples of the stride: 20 s at 5 s a row gives rows 4,
    // 8, 12 and so on. Row 40 is a multiple too, but its window would end at row 42 of 40. With
    // fast sampling the count starts at row 1 instead: 10 s at 0.25 s a row is 40 rows, giving 1,
    // 41, 81, 121 and 161, of which row 1 lacks a full window.
    std::vector<double> every4th;
    for (int r = 4; r <= 36; r += 4) every4th.push_back(r);
    // In the first case whole metres fall on rows 1, 3, 5 and 7. Rows 1 and 7 lack a neighbour on
    // one side, which leaves 3 and 5 with windows 2 to 4 and 4 to 6, so row 4 counts in both
    // means. In the last case a reach of 300 / 50 = 6 rows each way needs 13 rows where only 7
    // exist.
    const std::vector<BinCase> cases = {
        {"pressure bins share a row", grid, "Pressure", 100, 50, 50, 0, 0, {3, 5}, 1, 0},
        {"near multiples both sides; negative only on a multiple",
         {-1, -0.5, 2.9999999999999996, 3.0000000000000004, 3.5, kNaN, 7},
         "Pressure",
         100,
         0,
         10,
         0,
         0,
         {1, 3, 4, 7},
         0,
         0},
        {"every centre of a 10 cm grid", tenCm, "Pressure", 10, 10, 10, 0, 0, tenCmCentres, 1, 0},
        {"no multiple of the interval", {0.3, 0.7, 1.2}, "Pressure", 100, 0, 10, 0, 0, {}, 0, 1},
        {"fast regime, 0.25 s",
         clock(200, 0.25),
         "Time",
         0,
         0,
         0,
         10,
         5,
         {41, 81, 121, 161},
         20,
         0},
        {"slow regime, 5 s every 4th row", clock(40, 5), "Time", 0, 0, 0, 20, 10, every4th, 2, 0},
        {"slow regime, every row a centre",
         clock(10, 5),
         "Time",
         0,
         0,
         0,
         3,
         12,
         {3, 4, 5, 6, 7, 8},
         2,
         0},
        {"a step of 2 s counts one row a second",
         clock(10, 2),
         "Time",
         0,
         0,
         0,
         3,
         1,
         {4, 7},
         1,
         0},
        {"a step just above 2 s is slow",
         clock(10, 2.5),
         "Time",
         0,
         0,
         0,
         5,
         1,
         {2, 4, 6, 8, 10},
         0,
         0},
        {"a 90 s step stays 90 s", clock(10, 90), "Time", 0, 0, 0, 180, 90, {2, 4, 6, 8}, 1, 0},
        {"a still clock forms no bin",
         std::vector<double>(5, 732500.5),
         "Time",
         0,
         0,
         0,
         10,
         5,
         {},
         0,
         1},
        {"a single row forms no bin", clock(1, 1), "Time", 0, 0, 0, 10, 5, {}, 0, 1},
        {"an undefined width forms no bin", clock(10, 5), "Time", 0, 0, 0, 5, kNaN, {}, 0, 1},
        {"a huge width forms no bin", grid, "Pressure", 100, 1e300, 10, 0, 0, {}, 0, 1},
        {"windows crossing both ends", grid, "Pressure", 100, 300, 50, 0, 0, {}, 0, 1},
    };
    // Each case runs in its own call, so a failed ASSERT ends only that case.
    for (const BinCase& c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            setBinParameters(c.binInterval, c.binWidth, c.depthResolution, c.timeInterval,
                             c.timeWidth);
            const std::size_t n = c.coord.size();
            // Squares are used because a mean of plain row numbers equals the centre for any
            // symmetric window and would hide a wrong width. Around row 3, a half-width of 1 gives
            // (4 + 9 + 16) / 3 = 9.67, while 2 gives 55 / 5 = 11.
            std::vector<double> squares = upTo(n);
            for (double& v : squares) v *= v;
            const auto r = averagedatamatrix(columns({squares}), Value::column(upTo(n)),
                                             Value::column(std::vector<double>(n, 120000000)),
                                             Value::column(c.coord), c.binType, 0, 0);
            EXPECT_EQ(r.error, c.error);
            // Without bins the result holds no cells to index, so the checks end here.
            if (c.centres.empty()) {
                EXPECT_TRUE(r.dataCells.isEmpty());
                return;
            }
            ASSERT_TRUE(r.dataCells.isCell());
            // The cells are the date tags, the time tags and then one cell for each data column;
            // the last argument of 0 leaves out the depth cell.
            ASSERT_EQ(r.dataCells.numel(), 3u);
            EXPECT_EQ(numbersOf(r.dataCells.cellAt(0)), c.centres);
            EXPECT_EQ(r.dataCells.cellAt(0).rows(), 1u);
            const std::vector<double> means = numbersOf(r.dataCells.cellAt(2));
            // This has to stop the case on a mismatch, since the loop below uses one index for
            // both vectors.
            ASSERT_EQ(means.size(), c.centres.size());
            for (std::size_t k = 0; k < means.size(); ++k) {
                const int centre = static_cast<int>(c.centres[k]);
                EXPECT_NEAR(means[k], meanOfSquares(centre - c.halfWidth, centre + c.halfWidth),
                            1e-9 * means[k])
                    << "bin " << k;
            }
        }();
}

TEST(Averagedatamatrix, WidthNotAMultipleOfTheResolutionGivesNothingWithoutError) {
    // A width of 25 cm at 10 cm a row would be 2.5 rows. That gives an empty result with error 0,
    // unlike the cases where no bin can be formed, which report 1.
    setBinParameters(100, 25, 10, 0, 0);
    const auto r =
        averagedatamatrix(columns({{1, 2, 3}}), Value::column({1, 2, 3}), Value::column({1, 2, 3}),
                          Value::column({0, 1, 2}), "Pressure", 0, 0);
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.dataCells.isEmpty());
}

// The depth step is read as the loader reads it: a step stored as text bins as the number it
// writes, and a step no set may hold is refused with its name instead of binning nothing.
TEST(Averagedatamatrix, TheDepthStepIsReadAsTheLoaderReadsIt) {
    const auto bin = [](const Value& step) {
        setBinParameters(100, 50, 50, 0, 0);
        // This must follow setBinParameters, which has just written 50 to the same global and
        // would otherwise overwrite the step under test.
        setGlobal("DEPTH_RESOLUTION", step);
        return averagedatamatrix(columns({{1, 4, 9, 16, 25}}), Value::column({1, 2, 3, 4, 5}),
                                 Value::column({1, 2, 3, 4, 5}), Value::column({0, 0.5, 1, 1.5, 2}),
                                 "Pressure", 0, 0);
    };
    for (const Value& step : {Value(50.0), Value("50"), Value(" 50 ")}) {
        const auto r = bin(step);
        ASSERT_EQ(r.error, 0);
        ASSERT_EQ(r.dataCells.numel(), 3u);
        // Depths 0, 1 and 2 m are multiples of the interval, at rows 1, 3 and 5, but only row 3
        // has a neighbour on both sides.
        EXPECT_EQ(numbersOf(r.dataCells.cellAt(0)), (std::vector<double>{3}));
        EXPECT_DOUBLE_EQ(r.dataCells.cellAt(2).number(0), (4 + 9 + 16) / 3.0);
    }
    // Each value is paired with the way the message shows it: numbers bare, an empty value as a
    // word, and text inside quotes.
    const std::pair<Value, const char*> refused[] = {
        {Value(0.0), "0"}, {Value(kNaN), "NaN"}, {Value(), "empty"}, {Value("abc"), "\"abc\""}};
    for (const auto& [step, shown] : refused) {
        SCOPED_TRACE(shown);
        try {
            (void)bin(step);
            // Reached only if the call returns. ADD_FAILURE records the failure without throwing,
            // so the loop goes on to the next value.
            ADD_FAILURE() << "binned";
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(), std::string("averagedatamatrix: DEPTH_RESOLUTION is ") + shown +
                                       ", not a number above 0 cm");
        }
    }
}

TEST(Averagedatamatrix, GeometricMeansLeaveOutMissingAndNonPositiveValues) {
    setBinParameters(100, 10, 10, 0, 0);
    // One bin: the middle row, with the window rows 1 to 3.
    const auto r = averagedatamatrix(
        columns({{2, kNaN, 8}, {-1, 4, 0}, {0, -1, -2}, {kNaN, kNaN, kNaN}, {1, 10, 100}}),
        Value::column({2005001, 2005002, 2005003}),
        Value::column({120000000, 120001000, 120002000}), Value::column({0, 1, 2}), "Pressure", 1,
        1);
    ASSERT_EQ(r.error, 0);
    // Two tag cells, the depth cell requested by the last argument, and five data columns, which
    // therefore start at cell 3 instead of 2.
    ASSERT_EQ(r.dataCells.numel(), 8u);
    EXPECT_EQ(numbersOf(r.dataCells.cellAt(0)), std::vector<double>{2005002});
    EXPECT_EQ(numbersOf(r.dataCells.cellAt(1)), std::vector<double>{120001000});
    EXPECT_EQ(numbersOf(r.dataCells.cellAt(2)), std::vector<double>{1});  // centre's own depth
    // The mean runs over the values that are left: 2 and 8 give sqrt(16) = 4, and in the next
    // column only 4 itself survives. Columns with no positive value give NaN, and 1, 10, 100 give
    // the cube root of 1000.
    EXPECT_NEAR(r.dataCells.cellAt(3).number(0), 4, 1e-12);
    EXPECT_NEAR(r.dataCells.cellAt(4).number(0), 4, 1e-12);
    EXPECT_TRUE(std::isnan(r.dataCells.cellAt(5).number(0)));
    EXPECT_TRUE(std::isnan(r.dataCells.cellAt(6).number(0)));
    EXPECT_NEAR(r.dataCells.cellAt(7).number(0), 10, 1e-12);
}

// Running sums and products must give what every window computed afresh gives: overlapping
// windows, gaps between windows, windows long enough to leave the range of a double, NaN,
// infinities, zeros, negative and subnormal values entering and leaving, in columns that go
// through several at a time and one left over.
TEST(Averagedatamatrix, RunningStateAgreesWithEachWindowComputedAfresh) {
    const std::size_t n = 2000;
    std::vector<std::vector<double>> cols(5, std::vector<double>(n));
    std::vector<double> depth(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        depth[i] = x * 0.1;
        cols[0][i] = 1e6 + std::sin(x) * 1e6;  // large and varied
        // Besides the NaN in every seventh row, the cosine goes negative, so geometric windows
        // leave out many more rows than arithmetic ones.
        cols[1][i] = (i % 7 == 0) ? kNaN : std::cos(x * 0.3);
        // Mantissas just above 0.5: a long window's product leaves the range of a double.
        cols[2][i] = i % 11 == 0 ? 1e-310 * x : std::ldexp(1.0001, -static_cast<int>(i % 50));
        // Huge values leave the windows, small ones stay: their rounding must leave too.
        cols[3][i] = (i < 1000 ? 1e15 : 1) * (1 + std::sin(x));
        cols[4][i] = (i % 13 == 0) ? 0 : 0.5 + 0.25 * std::sin(x * 0.7);
    }
    // Windows holding this row have an infinite arithmetic mean, and those after it must be finite
    // again. A running sum cannot get there by subtraction, because infinity minus infinity is
    // NaN.
    cols[0][500] = kInf;
    // An arithmetic window holding both infinities gives NaN, one holding a single infinity gives
    // that infinity. A geometric window skips the negative one, as it does all values not above 0.
    cols[1][900] = -kInf;
    cols[1][905] = kInf;
    cols[4][1500] = kNaN;
    struct Setting {
        // In centimetres on a grid of 10 cm a row. {100, 300} moves 10 rows with 61-row windows,
        // which overlap; {50, 10} moves 5 rows with 3-row windows, leaving two rows between them;
        // {10, 50} and {10, 6000} move one row at a time with windows of 11 and 1201 rows.
        double interval, width;
    };
    for (const double logTransform : {0.0, 1.0})
        for (const Setting s :
             {Setting{100, 300}, Setting{50, 10}, Setting{10, 50}, Setting{10, 6000}})
            [&] {
                SCOPED_TRACE(std::to_string(s.interval) + " " + std::to_string(s.width) +
                             (logTransform ? " geometric" : " arithmetic"));
                setBinParameters(s.interval, s.width, 10, 0, 0);
                const auto r =
                    averagedatamatrix(columns(cols), Value::column(upTo(n)), Value::column(upTo(n)),
                                      Value::column(depth), "Pressure", logTransform, 0);
                ASSERT_EQ(r.error, 0);
                const std::vector<double> centres = numbersOf(r.dataCells.cellAt(0));
                // The 10 is the depth resolution set above; the two must change together.
                const long half = static_cast<long>(s.width / 10);
                for (std::size_t col = 0; col < cols.size(); ++col) {
                    const std::vector<double> got = numbersOf(r.dataCells.cellAt(2 + col));
                    for (std::size_t k = 0; k < centres.size(); ++k) {
                        // The date tags passed in are the row numbers, so the first cell gives
                        // back the centre as a 1-based row.
                        const long c = static_cast<long>(centres[k]);
                        double sum = 0, scale = 0;  // scale: the mean magnitude
                        int count = 0;
                        // The loop needs no bounds check because centres without a full window are
                        // not returned: with a half-width of 600 they run from row 601 to 1400.
                        for (long row = c - half; row <= c + half; ++row) {
                            const double v = cols[col][static_cast<std::size_t>(row - 1)];
                            if (std::isnan(v) || (logTransform && !(v > 0))) continue;
                            sum += logTransform ? std::log(v) : v;
                            scale += std::abs(v);
                            ++count;
                        }
                        // An empty window gives NaN, and exp keeps it NaN, so both kinds of mean
                        // share this rule.
                        double want = count ? sum / count : kNaN;
                        if (logTransform) want = std::exp(want);
                        // EXPECT_NEAR cannot judge these values, since the difference of two equal
                        // infinities is NaN, so they are compared by kind or exactly.
                        if (std::isnan(want) || std::isinf(want)) {
                            EXPECT_TRUE(std::isnan(want) ? std::isnan(got[k]) : got[k] == want)
                                << "column " << col << " centre " << c << ": " << got[k];
                        } else {
                            // An arithmetic sum can cancel to nearly zero, where a tolerance
                            // relative to the mean would be impossibly tight, so the mean
                            // magnitude sets the scale. The count is above 0 here, because an
                            // empty window gave NaN and took the other branch.
                            const double tolerance =
                                1e-11 * (logTransform ? std::abs(want) : scale / count);
                            EXPECT_NEAR(got[k], want, tolerance)
                                << "column " << col << " centre " << c;
                        }
                    }
                }
            }();
}

TEST(Averagedatamatrix, AllMissingWindowKeepsItsRowAndTags) {
    setBinParameters(100, 10, 10, 0, 0);
    const auto r =
        averagedatamatrix(columns({{kNaN, kNaN, kNaN, 1, 2}}), Value::column(upTo(5)),
                          Value::column(upTo(5)), Value::column({0, 1, 2, 3, 4}), "Pressure", 0, 0);
    ASSERT_EQ(r.error, 0);
    // Windows are rows 1 to 3, 2 to 4 and 3 to 5. The first holds nothing but NaN yet keeps its
    // place, so tags and means stay aligned; the others average 1 alone, and then 1 and 2.
    EXPECT_EQ(numbersOf(r.dataCells.cellAt(0)), (std::vector<double>{2, 3, 4}));
    const std::vector<double> means = numbersOf(r.dataCells.cellAt(2));
    EXPECT_TRUE(std::isnan(means[0]));
    EXPECT_DOUBLE_EQ(means[1], 1);
    EXPECT_DOUBLE_EQ(means[2], 1.5);
}

TEST(Averagedatamatrix, EntryChecksItsArgumentsAndBinType) {
    setBinParameters(100, 10, 10, 10, 5);
    const Value data = columns({{1, 2, 3}});
    const Value tags = Value::column({1, 2, 3});
    const Value depth = Value::column({0, 1, 2});
    using platform::runtime::feval;
    using platform::runtime::RuntimeError;
    // The second argument of feval is the number of outputs wanted: the cells come first, the
    // error flag second. A third output or an eighth input is refused below.
    const auto r = feval("averagedatamatrix", 2,
                         {data, tags, tags, depth, Value("Pressure"), Value(0.0), Value(0.0)});
    EXPECT_EQ(r[1].scalarValue(), 0);
    EXPECT_EQ(r[0].numel(), 3u);
    EXPECT_THROW(feval("averagedatamatrix", 3,
                       {data, tags, tags, depth, Value("Pressure"), Value(0.0), Value(0.0)}),
                 RuntimeError);
    EXPECT_THROW(
        feval("averagedatamatrix", 2,
              {data, tags, tags, depth, Value("Pressure"), Value(0.0), Value(0.0), Value(0.0)}),
        RuntimeError);
    try {
        feval("averagedatamatrix", 2, {data, tags, tags, depth, Value("Pressure")});
        ADD_FAILURE() << "a missing logTransform was not noticed";
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.message().find("'logTransform'"), std::string::npos) << e.message();
    }
    // The bin type's case matters: no centres are defined for "pressure".
    try {
        averagedatamatrix(data, tags, tags, depth, "pressure", 0, 0);
        ADD_FAILURE() << "an unknown bin type was accepted";
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.message().find("'coord_index'"), std::string::npos) << e.message();
    }
    // The bin type that raised an error above does no harm here: with no data columns the call
    // returns error 1 before the type matters.
    const auto noColumns =
        averagedatamatrix(Value::zeros(3, 0), tags, tags, depth, "pressure", 0, 0);
    EXPECT_EQ(noColumns.error, 1);
    EXPECT_TRUE(noColumns.dataCells.isEmpty());
}

// ---------------------------------------------------------------------------------------------

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    // The comma depends on the text so far being empty, so an empty first part would get no
    // separator after it.
    for (const auto& p : parts) s += (s.empty() ? "" : ",") + p;
    return s;
}

TEST(Wavelengthinterpolation, GridOfMultiplesInsideTheMeasuredRange) {
    setGlobal("WAVEL_INTERP", Value(5.0));
    // 348.52 to 801.37 nm, irregular; values on a line so the resampled values are known.
    std::vector<double> wl;
    for (double w = 348.52; w < 801; w += 3.37) wl.push_back(w);
    // The loop ends at about 800.10, so this stays the highest wavelength and the list remains
    // ascending.
    wl.push_back(801.37);
    std::vector<std::string> fields{"Datetag", "Timetag2"};
    std::vector<std::vector<double>> cols;
    for (double w : wl) {
        char buf[32];
        // The routine learns the wavelengths from this text, and two decimals drop the tiny error
        // that repeated addition builds up in w.
        std::snprintf(buf, sizeof buf, "%.2f", w);
        fields.push_back(buf);
        // Each wavelength is a column of two records, one rising and one falling along a line,
        // which linear interpolation reproduces up to rounding.
        cols.push_back({2 * w + 1, -w});
    }
    const auto r = wavelengthinterpolation(columns(cols), joined(fields));
    std::vector<std::string> want{"Datetag", "Timetag2"};
    for (int g = 350; g <= 800; g += 5) want.push_back(std::to_string(g) + ".0");
    // The first multiple of 5 above 348.52 is 350 and the last below 801.37 is 800, so there are
    // 450 / 5 + 1 = 91 grid points, plus the two tag fields.
    EXPECT_EQ(want.size(), 93u);
    EXPECT_EQ(r.interpolatedWavelengths, joined(want));
    ASSERT_EQ(r.interpolatedData.rows(), 2u);
    ASSERT_EQ(r.interpolatedData.cols(), 91u);
    const auto d = r.interpolatedData.numbers();
    for (std::size_t g = 0; g < 91; ++g) {
        const double w = 350 + 5.0 * static_cast<double>(g);
        // Storage is column-major with two rows, so grid point g has its records at g * 2 and g *
        // 2 + 1.
        EXPECT_NEAR(d[g * 2], 2 * w + 1, 1e-9);
        EXPECT_NEAR(d[g * 2 + 1], -w, 1e-9);
    }
}

TEST(Wavelengthinterpolation, FieldListsAndGridBounds) {
    struct Case {
        const char* what;
        double step;
        std::string fields;
        // One value for each wavelength field, in field order; the tag and Depth fields have no
        // column in the data. In the first case 405 lies between 400 (1) and 405.5 (12), giving 1
        // + 11 * 5 / 5.5 = 11.
        std::vector<double> values;  // one record
        // Empty means that the call must raise an error, as for lower-case "depth", which is not
        // set aside the way "Depth" is.
        std::string wantFields;
        // Empty means that the values are not compared, only the field list and the row count.
        std::vector<double> wantValues;
    };
    const std::vector<Case> cases = {
        {"depth kept, ends copied, middle on the line",
         5,
         "Datetag,Timetag2,Depth,400.00,405.50,410.00",
         {1, 12, 3},
         "Datetag,Timetag2,Depth,400.0,405.0,410.0",
         {1, 1 + 11 * 5 / 5.5, 3}},
        {"without depth",
         5,
         "Datetag,Timetag2,400.00,405.50,410.00",
         {1, 12, 3},
         "Datetag,Timetag2,400.0,405.0,410.0",
         {1, 1 + 11 * 5 / 5.5, 3}},
        {"a whole lowest and highest bound the grid",
         10,
         "D,T,400.00,600,800.00",
         {0, 2, 4},
         "D,T,400.0,410.0,420.0,430.0,440.0,450.0,460.0,470.0,480.0,490.0,500.0,510.0,520.0,"
         "530.0,540.0,550.0,560.0,570.0,580.0,590.0,600.0,610.0,620.0,630.0,640.0,650.0,660.0,"
         "670.0,680.0,690.0,700.0,710.0,720.0,730.0,740.0,750.0,760.0,770.0,780.0,790.0,800.0",
         {}},
        {"just inside moves the bounds in",
         10,
         "D,T,400.01,600,799.99",
         {0, 2, 4},
         "D,T,410.0,420.0,430.0,440.0,450.0,460.0,470.0,480.0,490.0,500.0,510.0,520.0,530.0,"
         "540.0,550.0,560.0,570.0,580.0,590.0,600.0,610.0,620.0,630.0,640.0,650.0,660.0,670.0,"
         "680.0,690.0,700.0,710.0,720.0,730.0,740.0,750.0,760.0,770.0,780.0,790.0",
         {}},
        {"descending fields, same grid",
         5,
         "Datetag,Timetag2,410.00,405.50,400.00",
         {3, 12, 1},
         "Datetag,Timetag2,400.0,405.0,410.0",
         {1, 1 + 11 * 5 / 5.5, 3}},
        {"a doubled comma splits the same",
         5,
         "Datetag,,Timetag2,400,410",
         {1, 3},
         "Datetag,Timetag2,400.0,405.0,410.0",
         {1, 2, 3}},
        {"lower-case depth is a field like others", 5, "D,T,depth,400,410", {1, 3}, "", {}},
        {"a step wider than the span", 10, "D,T,401.2,408.7", {1, 2}, "D,T", {}},
        {"NaN on one side spoils only its interval; on a measured point the value stays",
         5,
         "D,T,400,410,420",
         {kNaN, 3, 5},
         "D,T,400.0,405.0,410.0,415.0,420.0",
         {kNaN, kNaN, 3, 4, 5}},
    };
    for (const Case& c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            setGlobal("WAVEL_INTERP", Value(c.step));
            const Value data = Value::matrix(1, c.values.size(), c.values);
            if (c.wantFields.empty()) {
                EXPECT_THROW(wavelengthinterpolation(data, c.fields),
                             platform::runtime::RuntimeError);
                return;
            }
            const auto r = wavelengthinterpolation(data, c.fields);
            EXPECT_EQ(r.interpolatedWavelengths, c.wantFields);
            // Holds even where no grid point fits: between 401.2 and 408.7 there is no multiple of
            // 10, so the fields shrink to the tags while the one record remains.
            EXPECT_EQ(r.interpolatedData.rows(), 1u);
            if (c.wantValues.empty()) return;
            const std::vector<double> got = numbersOf(r.interpolatedData);
            ASSERT_EQ(got.size(), c.wantValues.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                if (std::isnan(c.wantValues[k]))
                    EXPECT_TRUE(std::isnan(got[k])) << k;
                else
                    EXPECT_NEAR(got[k], c.wantValues[k], 1e-12) << k;
            }
        }();
}

TEST(Wavelengthinterpolation, MalformedInputsRaiseErrors) {
    setGlobal("WAVEL_INTERP", Value(5.0));
    struct Case {
        std::string fields;
        // Where this equals the number of wavelengths, the refusal must come from the field list
        // itself. "400 405,410" has two pieces for two columns, but the first is not a number; a
        // repeated 400 would leave an interval of zero width. Only "400,410" with 3 columns is a
        // plain mismatch of counts.
        std::size_t columns;
    };
    for (const Case& c : std::vector<Case>{{"", 0},
                                           {"Datetag", 0},
                                           {"Datetag,Timetag2", 0},
                                           {"Datetag,Timetag2,Depth", 0},
                                           {"Datetag,Timetag2,400,410", 3},
                                           {"Datetag,Timetag2,400 405,410", 2},
                                           {"Datetag,Timetag2,400,410,", 2},
                                           {"Datetag,Timetag2,400,400", 2}}) {
        SCOPED_TRACE(c.fields);
        EXPECT_THROW(wavelengthinterpolation(Value::zeros(2, c.columns), c.fields),
                     platform::runtime::RuntimeError);
    }
    EXPECT_THROW(platform::runtime::feval("wavelengthinterpolation", 1, {Value::zeros(1, 2)}),
                 platform::runtime::RuntimeError);
    // The step of 5 set at the top of the test still applies, so 400 to 410 gives three grid
    // points. The field list is the second output, after the data.
    const auto r = platform::runtime::feval("wavelengthinterpolation", 2,
                                            {Value::zeros(2, 2), Value("D,T,400,410")});
    EXPECT_EQ(r[1].text(), "D,T,400.0,405.0,410.0");
}

}  // namespace
