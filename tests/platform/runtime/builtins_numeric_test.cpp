#include "platform/runtime/builtins_numeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/runtime/errors.h"

namespace platform::runtime {
namespace {

TEST(Interp1, LinearAndSplineInsideAndOutside) {
    const std::vector<double> x{1, 2, 3, 4}, y{1, 4, 9, 16};
    const std::vector<double> xi{0, 1.5, 4, 5};
    std::vector<double> lin = interp1(x, y, xi, "linear");
    EXPECT_TRUE(std::isnan(lin[0]));
    EXPECT_EQ(lin[1], 2.5);
    EXPECT_EQ(lin[2], 16);
    EXPECT_TRUE(std::isnan(lin[3]));
    lin = interp1(x, y, xi, "linear", true);
    EXPECT_EQ(lin[0], -2);
    EXPECT_EQ(lin[3], 23);
    // Not-a-knot: a polynomial of degree three or less is reproduced, also beyond the ends.
    const std::vector<double> sp = interp1(x, y, xi, "spline", true);
    for (std::size_t i = 0; i < xi.size(); ++i) EXPECT_NEAR(sp[i], xi[i] * xi[i], 1e-12);
    const std::vector<double> xs{0, 1, 3, 4, 7, 8}, ys{1, 2, 28, 65, 344, 513};  // x^3 + 1
    const std::vector<double> q{-1, 2, 5.5, 9};
    const std::vector<double> cubic = interp1(xs, ys, q, "spline", true);
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(cubic[i], q[i] * q[i] * q[i] + 1, 1e-9);
    EXPECT_TRUE(std::isnan(interp1(xs, ys, std::vector<double>{9}, "spline")[0]));
}

// Not-a-knot ends make the spline the cubic itself whatever the number of knots (four is the
// smallest tridiagonal system) and however unevenly they lie.
TEST(Interp1, SplineReproducesACubicForEveryKnotCount) {
    auto cubic = [](double x) { return 0.5 * x * x * x - 2 * x * x + 3 * x - 7; };
    const std::vector<std::vector<double>> knots{
        {0, 1, 2.5, 6}, {-3, -2.9, 0, 0.1, 4}, {1, 1.5, 4, 4.2, 5, 8, 20}};
    for (const auto& x : knots) {
        std::vector<double> y, q;
        for (double v : x) y.push_back(cubic(v));
        for (double v = x.front() - 2; v <= x.back() + 2; v += 0.37) q.push_back(v);
        const std::vector<double> got = interp1(x, y, q, "spline", true);
        for (std::size_t i = 0; i < q.size(); ++i)
            EXPECT_NEAR(got[i], cubic(q[i]), 1e-8 * (1 + std::abs(cubic(q[i]))))
                << x.size() << " knots at " << q[i];
    }
}

TEST(Interp1, DecreasingAbscissaeAndErrors) {
    const std::vector<double> x{3, 2, 1}, y{9, 4, 1};
    EXPECT_NEAR(interp1(x, y, std::vector<double>{2.5}, "spline")[0], 6.25, 1e-12);
    EXPECT_THROW(
        interp1(std::vector<double>{1, 1, 2}, std::vector<double>{1, 2, 3}, std::vector<double>{1}),
        RuntimeError);
    EXPECT_THROW(interp1(std::vector<double>{1}, std::vector<double>{1}, std::vector<double>{1}),
                 RuntimeError);
    EXPECT_THROW(interp1(x, std::vector<double>{1, 2}, std::vector<double>{1}), RuntimeError);
    EXPECT_THROW(interp1(x, y, std::vector<double>{1}, "cubicish"), RuntimeError);
}

// A point on an abscissa is that sample, however its neighbours read: a NaN sample makes only
// the points strictly inside the pieces beside it NaN, in either order and with extrapolation.
TEST(Interp1, LinearKnotsKeepTheirSampleBesideANaN) {
    const double nan = std::nan("");
    const std::vector<double> x{0, 1, 2, 3, 4}, y{10, nan, 30, 40, nan};
    const std::vector<double> xi{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4};
    const std::vector<double> want{10, nan, nan, nan, 30, 35, 40, nan, nan};
    const std::vector<double> rx(x.rbegin(), x.rend()), ry(y.rbegin(), y.rend());
    const std::vector<double> lastIsKnot{0, 0.1, 0.3}, lastAfterNaN{0.1, nan, 0.7};
    const struct {
        const char* name;
        std::vector<double> got, want;
    } cases[] = {
        {"increasing", interp1(x, y, xi), want},
        {"decreasing", interp1(rx, ry, xi), want},
        {"extrapolated",
         interp1(x, y, std::vector<double>{-1, 0, 3, 5}, "linear", true),
         {nan, 10, 40, nan}},
        {"last knot after a NaN", interp1(lastIsKnot, lastAfterNaN, lastIsKnot), {0.1, nan, 0.7}},
        // Exactly the sample at the last knot, not where the piece's slope ends after rounding
        // (0.7, one step below the sample 0.1 * 7).
        {"last knot exact",
         interp1(std::vector<double>{0, 0.1, 0.2}, std::vector<double>{0.1, 0.2, 0.1 * 7},
                 std::vector<double>{0.2}),
         {0.1 * 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.got.size(), c.want.size());
        for (std::size_t k = 0; k < c.want.size(); ++k) {
            if (std::isnan(c.want[k]))
                EXPECT_TRUE(std::isnan(c.got[k])) << k << ": " << c.got[k];
            else
                EXPECT_EQ(c.got[k], c.want[k]) << k;
        }
    }
}

// A spline asked at its own abscissae gives the samples back bit for bit, the last knot and a
// near-zero sample beside light a hundred million million times brighter included, for every
// knot count, in either order and with extrapolation; a negative sample stays negative.
TEST(Interp1, SplineKnotsAreTheirSamplesExactly) {
    const std::vector<double> x{400, 412.5, 443, 490, 555, 669.9};
    const std::vector<double> y{104.2, 96.7, 61.3, 3.1, 2.7e-4, 3.9e-14};
    const std::vector<double> signs{88.1, 0.35, -1.7e-13, 7.2e-15};
    const auto firstOf = [](const std::vector<double>& v, std::size_t n) {
        return std::vector<double>(v.begin(), v.begin() + static_cast<long>(n));
    };
    const struct {
        const char* name;
        std::vector<double> x, y;
        bool extrapolate;
    } cases[] = {
        {"two knots", firstOf(x, 2), {96.7, 3.9e-14}, false},
        {"three knots", {443, 555, 669.9}, {61.3, 2.7e-4, 3.9e-14}, false},
        {"six knots", x, y, false},
        {"six knots, extrapolating", x, y, true},
        {"decreasing", std::vector<double>(x.rbegin(), x.rend()),
         std::vector<double>(y.rbegin(), y.rend()), false},
        {"a negative sample", firstOf(x, 4), signs, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> got = interp1(c.x, c.y, c.x, "spline", c.extrapolate);
        ASSERT_EQ(got.size(), c.y.size());
        for (std::size_t k = 0; k < c.y.size(); ++k) EXPECT_EQ(got[k], c.y[k]) << "at " << c.x[k];
    }
}

// Pieces found once serve every sample vector as interp1 itself would.
TEST(Interp1, LinearPiecesServeManySampleVectors) {
    const std::vector<double> x{5, 3, 2, 0}, xi{-1, 0, 1, 2.5, 3, 5, 6};
    const Interp1Linear pieces(x, xi);
    const Interp1Linear extrapolating(x, xi, true);
    for (const std::vector<double>& y :
         {std::vector<double>{1, 2, 3, 4}, std::vector<double>{0, std::nan(""), 8, -2}}) {
        const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t k = 0; k < a.size(); ++k)
                EXPECT_TRUE(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k]))) << k;
        };
        same(pieces(y), interp1(x, y, xi));
        same(extrapolating(y), interp1(x, y, xi, "linear", true));
    }
    EXPECT_EQ(pieces(std::vector<double>{1, 2, 3, 4})[3], 2.5);  // halfway between 3 and 2
    EXPECT_THROW(pieces(std::vector<double>{1, 2, 3}), RuntimeError);
    EXPECT_THROW(Interp1Linear(std::vector<double>{0, 1, 1}, xi), RuntimeError);
    EXPECT_THROW(Interp1Linear(std::vector<double>{0}, xi), RuntimeError);
}

// A run of points gives each point the value it has on its own, bit for bit, whatever the order:
// ascending (a grid), descending, repeated, jumping about, on knots and ends, outside, NaN.
TEST(Interp1, ARunOfPointsGivesEachPointsOwnValue) {
    const std::vector<double> up{-3, -1, -0.0, 0.5, 0.75, 2, 7, 7.5, 100};
    std::vector<double> down(up.rbegin(), up.rend());
    std::vector<double> y;
    for (std::size_t k = 0; k < up.size(); ++k) y.push_back(std::sin(static_cast<double>(k) + 0.3));
    std::vector<double> grid;
    for (double v = -4; v <= 101; v += 0.37) grid.push_back(v);
    std::vector<double> descending(grid.rbegin(), grid.rend());
    const std::vector<double> odd{0.0, -0.0, 0.5, 0.5, 0.6, 99,  -3,  100, -1,           -1,
                                  2,   1.99, 7,   7.2, 7.5, 0.1, 101, -5,  std::nan(""), 0.74};
    for (const std::vector<double>& x : {up, down})
        for (const std::vector<double>& points : {grid, descending, odd, up})
            for (const bool extrapolate : {false, true}) {
                const std::vector<double> run = Interp1Linear(x, points, extrapolate)(y);
                ASSERT_EQ(run.size(), points.size());
                for (std::size_t k = 0; k < points.size(); ++k) {
                    const double alone =
                        Interp1Linear(x, std::vector<double>{points[k]}, extrapolate)(y)[0];
                    EXPECT_TRUE(std::memcmp(&run[k], &alone, sizeof alone) == 0 ||
                                (std::isnan(run[k]) && std::isnan(alone)))
                        << points[k] << " " << run[k] << " " << alone;
                }
            }
}

TEST(Median, OddEvenEmptyAndNaN) {
    // Both forms give the same answers; the in-place one only reorders its values.
    for (const bool inPlace : {false, true}) {
        const auto of = [inPlace](std::vector<double> v) {
            return inPlace ? medianInPlace(v) : median(v);
        };
        EXPECT_EQ(of({3, 1, 2}), 2);
        EXPECT_EQ(of({4, 1, 3, 2}), 2.5);
        EXPECT_EQ(of({5, 5, 1, 9, 5, 0}), 5);
        EXPECT_TRUE(std::isnan(of({})));
        EXPECT_TRUE(std::isnan(of({1, NAN, 3})));
    }
    std::vector<double> v{4, 1, 3, 2};
    (void)medianInPlace(v);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4}));
}

// The first extreme, NaN passed over wherever it stands; NaN only where nothing else is.
TEST(MaxMin, FirstExtremePassingOverNaN) {
    struct Case {
        std::vector<double> v;
        double max, min;
        std::size_t maxAt, minAt;
    };
    for (const Case& c : std::vector<Case>{
             {{3, 7, 1, 7, 1}, 7, 1, 1, 2},
             {{NAN, 2, -5, 4}, 4, -5, 3, 2},
             {{2, NAN, 9, NAN}, 9, 2, 2, 0},
             {{-1, -1}, -1, -1, 0, 0},
             {{5}, 5, 5, 0, 0},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.v));
        const std::optional<Extreme> hi = max(c.v), lo = min(c.v);
        ASSERT_TRUE(hi && lo);
        EXPECT_EQ(hi->value, c.max);
        EXPECT_EQ(hi->index, c.maxAt);
        EXPECT_EQ(lo->value, c.min);
        EXPECT_EQ(lo->index, c.minAt);
    }
    const std::vector<double> nan{NAN, NAN}, none;
    EXPECT_TRUE(std::isnan(max(nan)->value));
    EXPECT_EQ(max(nan)->index, 0u);
    EXPECT_TRUE(std::isnan(min(nan)->value));
    EXPECT_FALSE(max(none));
    EXPECT_FALSE(min(none));
}

}  // namespace
}  // namespace platform::runtime
