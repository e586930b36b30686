// Tilt, fall velocity, timer repair and pressure tare: the worked examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/level2/calculate_abs_tilt.h"
#include "kelvara/level2/calculate_velocity.h"
#include "kelvara/level2/profiler_pressure_tare_correction.h"
#include "kelvara/level2/validate_timer_values.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "tests/support/instrument_set_of.h"

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> helperNumbers(const Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

// NaN equals NaN here; other values within tol.
void expectValues(const std::vector<double>& got, const std::vector<double>& want, double tol,
                  const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "] = " << got[i];
        else
            EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
    }
}

TEST(CalculateAbsTilt, CombinesTheTwoAxes) {
    struct Case {
        double x, y, tilt;
    };
    const std::vector<Case> cases{{0, 0, 0},    {45, 0, 45},  {30, 40, 45.53}, {3, 4, 4.99},
                                  {-10, 0, 10}, {0, -45, 45}, {kNaN, 5, kNaN}, {5, kNaN, kNaN}};
    std::vector<double> x, y, want;
    for (const Case& c : cases) {
        x.push_back(c.x);
        y.push_back(c.y);
        want.push_back(c.tilt);
    }
    const Value tiltV = calculate_abs_tilt(Value::cellRow({Value::row(x), Value::row(y)}));
    EXPECT_EQ(tiltV.rows(), 1u);
    expectValues(helperNumbers(tiltV), want, 0.005, "tilt");
}

TEST(CalculateAbsTilt, OneAxisIsItsOwnAbsoluteTiltAndColumnsStayColumns) {
    const Value tiltV = calculate_abs_tilt(Value::cellRow({Value::column({-20, 0, 35})}));
    EXPECT_EQ(tiltV.cols(), 1u);
    expectValues(helperNumbers(tiltV), {20, 0, 35}, 1e-9, "one axis");
    EXPECT_THROW(calculate_abs_tilt(Value::cellRow({Value::row({1, 2}), Value::row({1})})),
                 platform::runtime::RuntimeError);
}

// Readings that repeat (as calibrated counts do), awkward ones among them, and far more distinct
// values than a record holds, so that readings meet again after their first results gave way:
// every tilt is the double of the formula taken frame by frame, whether one axis or two.
TEST(CalculateAbsTilt, RepeatedAndAwkwardReadingsGiveTheFormulasDoubles) {
    constexpr double pi = 3.141592653589793;
    const auto tan2 = [&](double d) {
        const double t = std::tan(d * pi / 180);
        return t * t;
    };
    const auto formula = [&](double x, double y) {
        return std::atan(std::sqrt(tan2(x) + tan2(y))) * 180 / pi;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double otherNaN = std::bit_cast<double>(std::uint64_t{0xFFF8000000000123u});
    const std::vector<double> awkward{kNaN,  otherNaN, -kNaN, 0.0,  -0.0, inf,    -inf,   big,
                                      -big,  tiny,     -tiny, 90,   -90,  45,     180,    1e-300,
                                      1e300, 89.9975,  0.0,   -0.0, kNaN, 0.0025, -0.0025};
    std::vector<double> x, y;
    for (double a : awkward)
        for (double b : awkward) {
            x.push_back(a);
            y.push_back(b);
        }
    // An oscillation in steps of a count, then 40000 distinct readings, then the oscillation
    // again.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 5000; ++k) {
            x.push_back(0.0025 * ((k * 7) % 1201 - 600));
            y.push_back(0.0025 * ((k * 13) % 1201 - 600));
        }
        if (pass == 0)
            for (int k = 0; k < 40000; ++k) {
                x.push_back(-30 + 1.5e-3 * k);
                y.push_back(1e-7 * k);
            }
    }
    x.insert(x.end(), awkward.begin(), awkward.end());
    y.insert(y.end(), awkward.rbegin(), awkward.rend());
    const auto bitsOf = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const Value two = calculate_abs_tilt(Value::cellRow({Value::row(x), Value::row(y)}));
    const Value one = calculate_abs_tilt(Value::cellRow({Value::column(x)}));
    ASSERT_EQ(two.numel(), x.size());
    ASSERT_EQ(one.numel(), x.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double want2 = formula(x[i], y[i]), want1 = formula(x[i], 0.0);
        if (bitsOf(two.numbers()[i]) != bitsOf(want2) && ++wrong < 10)
            ADD_FAILURE() << "two axes " << x[i] << ", " << y[i] << ": " << two.numbers()[i]
                          << " for " << want2;
        if (bitsOf(one.numbers()[i]) != bitsOf(want1) && ++wrong < 10)
            ADD_FAILURE() << "one axis " << x[i] << ": " << one.numbers()[i] << " for " << want1;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(CalculateVelocity, FiveFrameMeanFromRest) {
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6};
    expectValues(helperNumbers(calculate_velocity(Value::row(t), Value::row(t))),
                 {0.2, 0.4, 0.6, 0.8, 1.0, 1.0, 1.0}, 1e-12, "constant fall");
    // The first interval's velocity stands for the first frame; no scaling of time units.
    expectValues(helperNumbers(calculate_velocity(Value::row({0, 0.5, 1.0, 1.5, 2.0, 2.5}),
                                                  Value::row({10, 11, 13, 16, 16, 17}))),
                 {0.4, 0.8, 1.6, 2.8, 2.8, 2.8}, 1e-12, "changing fall");
}

TEST(CalculateVelocity, LengthsAndNaNs) {
    // Only the shorter record's differences count.
    const Value v = calculate_velocity(Value::column({0, 1, 2, 3, 4, 5}), Value::column({0, 2, 4}));
    EXPECT_EQ(v.cols(), 1u);
    expectValues(helperNumbers(v), {0.4, 0.8, 1.2}, 1e-12, "short pressure");
    // A NaN pressure spoils the two velocities around it, each for five outputs.
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<double> p = t;
    p[3] = kNaN;
    std::vector<double> want(t.size(), 1.0);
    for (std::size_t i = 0; i < 4; ++i) want[i] = (i + 1) / 5.0;
    for (std::size_t i = 3; i <= 8; ++i) want[i] = kNaN;
    expectValues(helperNumbers(calculate_velocity(Value::row(t), Value::row(p))), want, 1e-12,
                 "NaN pressure");
    // No difference to start from: one NaN per timer value.
    expectValues(helperNumbers(calculate_velocity(Value::row({3, 4, 5}), Value::row({1}))),
                 {kNaN, kNaN, kNaN}, 0, "single pressure");
    EXPECT_TRUE(calculate_velocity(Value::row({}), Value::row({})).isEmpty());
}

// The running mean as the per-element route forms it (each output's window summed from its own
// frame back), against which every output must agree to the bit.
std::vector<double> velocityByWindows(const std::vector<double>& t, const std::vector<double>& p) {
    const std::size_t nn = std::min(t.size(), p.size()) - 1;
    std::vector<double> raw(nn + 1), out(nn + 1);
    for (std::size_t k = 0; k < nn; ++k) raw[k + 1] = (p[k + 1] - p[k]) / (t[k + 1] - t[k]);
    raw[0] = raw[1];
    for (std::size_t n = 0; n <= nn; ++n) {
        double sum = 0;
        for (std::size_t j = 0; j < 5 && j <= n; ++j) sum += (1.0 / 5) * raw[n - j];
        out[n] = sum;
    }
    return out;
}

// The velocity of the first n frames, frame by frame the same double as the per-element route's
// (NaN payloads aside): the frames that differ are counted and the first of them named.
void expectWindowsOfPrefix(const std::vector<double>& t, const std::vector<double>& p,
                           std::size_t n) {
    const std::vector<double> tn(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
    const std::vector<double> pn(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
    const std::vector<double> got =
        helperNumbers(calculate_velocity(Value::row(tn), Value::row(pn)));
    const std::vector<double> want = velocityByWindows(tn, pn);
    ASSERT_EQ(got.size(), want.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const bool same = std::isnan(want[k]) ? std::isnan(got[k])
                                              : std::bit_cast<std::uint64_t>(got[k]) ==
                                                    std::bit_cast<std::uint64_t>(want[k]);
        if (!same && differing++ == 0)
            ADD_FAILURE() << "frame " << k << " of " << n << ": " << got[k] << " against "
                          << want[k];
    }
    EXPECT_EQ(differing, 0u) << "of " << n << " frames";
}

TEST(CalculateVelocity, EveryWindowAgreesToTheBitWithThePerElementRoute) {
    const double inf = std::numeric_limits<double>::infinity();
    // Edge values among ordinary ones: NaN, both zeros, both infinities, negatives, tiny and
    // huge steps, repeated times (0/0 and x/0).
    const std::vector<double> t{0,   0.1, 0.2, 0.2, 0.3, -0.0, 0.5, 0.6,  inf, 0.8, 0.9,
                                1.0, 1.1, 1.2, 1.3, 1.4, 1.5,  1.6, -inf, 1.8, 1.9, kNaN,
                                2.1, 2.2, 2.3, 2.4, 2.5, 2.6,  2.7, 2.8,  2.9, 3.0};
    const std::vector<double> p{0.0, -0.0, 0.3,  0.7, kNaN,   1.1, 1e300, -1e300, 2.0, inf, 2.2,
                                2.3, -inf, 2.5,  2.6, 1e-300, 2.8, -3.0,  3.1,    3.2, 3.3, 3.4,
                                3.5, 3.6,  -0.0, 0.0, 3.9,    4.0, 4.1,   4.1,    4.1, 4.3};
    for (std::size_t n : {std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{6}, t.size()})
        expectWindowsOfPrefix(t, p, n);
}

TEST(CalculateVelocity, LongRecordsAgreeToTheBitWithThePerElementRoute) {
    // A day's record is long: every window of it, NaN gaps and stalls of the timer scattered
    // through it, is the per-element route's to the bit.
    std::vector<double> t(20011), p(t.size());
    std::uint64_t state = 74;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (std::size_t k = 0; k < t.size(); ++k) {
        t[k] = 0.125 * static_cast<double>(k) + 0.01 * next();
        p[k] = 0.3 * static_cast<double>(k) * next();
    }
    for (std::size_t k : {std::size_t{7}, std::size_t{4094}, std::size_t{4097}, std::size_t{8191},
                          std::size_t{12290}, std::size_t{20010}})
        p[k] = kNaN;
    t[16383] = t[16382];
    for (std::size_t n : {std::size_t{20011}, std::size_t{8193}}) expectWindowsOfPrefix(t, p, n);
}

TEST(ValidateTimerValues, TheFrameIntervalIsTheMedianOfTheFiniteRisingSteps) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> timer;
        double want;
    };
    const std::vector<Case> cases{
        // Steps of NaN, +-Inf, zero (both signs), negative: only the finite rising ones count.
        {{0, 1, kNaN, 3, 3, -0.0, 0.0, 2, inf, 5, -inf, 6, 6.5, 9}, 1.5},  // 0.5 1 2 2.5
        {{0, 0.25, 0.5, inf, 1, 1.5}, 0.25},                               // 0.25 0.25 0.5
        {{5, 4, -0.0, 0.0, kNaN}, kNaN},                                   // never rises
        {{1}, kNaN},
        {{}, kNaN},
        {{-3, -2.5, -1.5, -1.25}, 0.5},
    };
    for (const Case& c : cases) {
        const double got = medianFrameInterval(c.timer);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, c.want);
    }
}

// Long timers whose steps are mostly one double, with the middle of the sorted steps at either
// edge of its copies or just past them, awkward values among them, and timers of distinct steps:
// the interval is the median of the finite rising steps, bit for bit.
TEST(ValidateTimerValues, TheFrameIntervalOfLongTimersIsTheMedianOfTheirSteps) {
    const double inf = std::numeric_limits<double>::infinity();
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // A timer from runs of (step, count), its values summed from 1000 s.
    const auto paced = [](std::vector<std::pair<double, std::size_t>> runs) {
        std::vector<double> t{1000};
        for (const auto& [step, count] : runs)
            for (std::size_t k = 0; k < count; ++k) t.push_back(t.back() + step);
        return t;
    };
    std::vector<std::vector<double>> timers{
        paced({{0.25, 500}}),
        paced({{0.25, 250}, {0.5, 250}}),  // even: the middle straddles two values
        paced({{0.25, 250}, {0.5, 251}}),  // odd: just past the quarter seconds
        paced({{0.5, 250}, {0.25, 250}}),  // the lower middle just below the band
        paced({{0.5, 251}, {0.25, 250}}),
        paced({{0.5, 250}, {0.25, 251}}),
        paced({{0.125, 100}, {0.25, 300}, {0.5, 100}}),  // the band in the middle
        paced({{0.125, 200}, {0.25, 100}, {0.5, 200}}),  // the band's edges are the middle
        paced({{0.125, 199}, {0.25, 100}, {0.5, 201}}),
        paced({{0.125, 201}, {0.25, 100}, {0.5, 199}}),
        paced({{0.25, 499}, {0.5, 1}}),
        paced({{0.5, 1}, {0.25, 499}}),
        {0, 1},
        {0, 1, 3},
        {0, 1, 1, 1},
        {0, big},  // a huge step, and one that overflows
        {-big, big, big, big},
        {0, tiny, 2 * tiny, 3 * tiny, 4 * tiny, 6 * tiny},
        {kNaN, kNaN, kNaN},
        {inf, inf, -inf, inf},
        {0.0, -0.0, 0.0, -0.0},
        {5, 4, 3, 2, 1},
    };
    // Every timer again with awkward values in its sampled frames and around them.
    for (std::size_t t = 0, count = timers.size(); t < count; ++t) {
        std::vector<double> awkward = timers[t];
        const std::vector<double> odd{kNaN, inf, -inf, -0.0, 0.0, big, -big, tiny, 1e300};
        for (std::size_t j = 0; j < awkward.size(); j += 7) awkward[j] = odd[j % odd.size()];
        timers.push_back(awkward);
    }
    // Distinct steps: no pivot is the median.
    std::vector<double> distinct{0};
    for (int k = 1; k < 2001; ++k)
        distinct.push_back(distinct.back() + 0.25 + 1e-6 * ((k * 37) % 101));
    timers.push_back(distinct);
    for (const std::vector<double>& timer : timers) {
        std::vector<double> steps;
        for (std::size_t i = 1; i < timer.size(); ++i) {
            const double d = timer[i] - timer[i - 1];
            if (d > 0 && d < inf) steps.push_back(d);
        }
        const double want = platform::runtime::medianInPlace(steps);
        const double got = medianFrameInterval(timer);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
            << timer.size() << " values from " << timer.front() << ": " << got << " for " << want;
    }
}

Value timerCells(const Value& timer) {
    return Value::cellRow({Value::cellRow({timer, Value::row({7, 7, 7})})});
}

TEST(ValidateTimerValues, RepairsAgainstTheRepairedPredecessor) {
    struct Case {
        std::vector<double> in, out;
    };
    const std::vector<Case> cases{
        {{1.0, 1.0, 1.0, 2.0}, {1.0, 1.0001, 1.0002, 2.0}},
        {{5.0, 4.0, 6.0}, {5.0, 5.0001, 6.0}},
        {{3.0, 1.0, 3.0001, 3.00015}, {3.0, 3.0001, 3.0002, 3.0003}},
        // After a NaN the comparison is with the last finite repaired value.
        {{1.0, kNaN, 0.5, 0.7}, {1.0, kNaN, 1.0001, 1.0002}},
        {{1.0, kNaN, kNaN, 1.0, 3.0}, {1.0, kNaN, kNaN, 1.0001, 3.0}},
        {{kNaN, 2.0, 1.5}, {kNaN, 2.0, 2.0001}},
        {{2.0}, {2.0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const Value out = validate_timer_values(timerCells(Value::row(c.in)));
        const Value& channels = out.cellAt(0);
        expectValues(helperNumbers(channels.cellAt(0)), c.out, 1e-12, "timer");
        // Only the first channel is examined and changed.
        EXPECT_EQ(helperNumbers(channels.cellAt(1)), (std::vector<double>{7, 7, 7}));
    }
}

// The logger stamps of frames `seconds` after 23:59:58.5 on day 67 of 2008, as TIMETAG2
// (HHMMSSmmm) and DATETAG (YYYYDDD), worked out by hand from the clock: the frames run past
// midnight into day 68.
struct Stamps {
    std::vector<double> timetag2, datetag;
    explicit Stamps(const std::vector<double>& seconds) {
        for (double s : seconds) {
            const double ms = std::round((86398.5 + s) * 1000);  // since 00:00 of day 67
            const double day = std::floor(ms / 86400000);
            const double t = ms - day * 86400000;
            const double h = std::floor(t / 3600000), m = std::floor((t - h * 3600000) / 60000);
            timetag2.push_back(h * 1e7 + m * 1e5 + (t - h * 3600000 - m * 60000));
            datetag.push_back(2008067 + day);
        }
    }
    LoggerStamps view() const { return {timetag2, datetag}; }
};

// A head sampled every 0.25 s whose timer starts again at 0.1 s every fourth frame.
std::vector<double> frameTimes(std::size_t n) {
    std::vector<double> t(n);
    for (std::size_t k = 0; k < n; ++k) t[k] = 0.25 * static_cast<double>(k);
    return t;
}
std::vector<double> restartingTimer(const std::vector<double>& times) {
    std::vector<double> timer;
    for (double t : times) timer.push_back(0.1 + std::fmod(t, 1.0));
    return timer;
}
std::vector<double> plus(std::vector<double> v, double d) {
    for (double& x : v) x += d;
    return v;
}

// A timer that restarts takes the logger's clock: its first value plus the seconds the stamps
// count, across midnight too; without usable stamps every restart continues one frame interval
// after the value before it.
TEST(ValidateTimerValues, RestartsTakeTheLoggerClockOrContinueByTheFrameInterval) {
    const std::vector<double> times = frameTimes(12);
    const std::vector<double> timer = restartingTimer(times);
    const Stamps stamps(times);
    const LoggerStamps clock = stamps.view();

    const TimerRepair withStamps = validate_timer_values(timer, &clock);
    EXPECT_EQ(withStamps.restarts, 2u);
    EXPECT_TRUE(withStamps.fromStamps);
    EXPECT_NEAR(withStamps.frameInterval, 0.25, 1e-12);
    expectValues(withStamps.timer, plus(times, 0.1), 1e-9, "from the stamps");

    // The logger received one frame late: the stamps, not the timer's own steps, give the axis.
    Stamps late = stamps;
    late.timetag2[6] += 40;  // 40 ms
    const LoggerStamps lateClock = late.view();
    std::vector<double> want = plus(times, 0.1);
    want[6] += 0.04;
    expectValues(validate_timer_values(timer, &lateClock).timer, want, 1e-9, "late stamp");

    const TimerRepair without = validate_timer_values(timer);
    EXPECT_EQ(without.restarts, 2u);
    EXPECT_FALSE(without.fromStamps);
    expectValues(without.timer, plus(times, 0.1), 1e-9, "by the frame interval");

    // A frame without a stamp, or stamps for other frames: no clock to take.
    Stamps gap = stamps;
    gap.datetag[3] = kNaN;
    const LoggerStamps gapClock = gap.view();
    const LoggerStamps shortClock{std::span(stamps.timetag2).first(11),
                                  std::span(stamps.datetag).first(11)};
    for (const LoggerStamps* c : {&gapClock, &shortClock}) {
        const TimerRepair r = validate_timer_values(timer, c);
        EXPECT_FALSE(r.fromStamps);
        expectValues(r.timer, plus(times, 0.1), 1e-9, "unusable stamps");
    }
}

// Stamps of every awkward kind (year and day ends, days of year 0 and past the year's end, hours
// past 24 and minutes past 60, tags that are not whole, negative or beyond 32 bits, fractional
// dates), after a first stamp that is whole, fractional or on a fractional date: the axis taken
// from the stamps is the first timer value plus the seconds between the stamp pairs, bit for bit,
// then made strictly increasing.
TEST(ValidateTimerValues, TheStampAxisIsTheSecondsBetweenTheStampsToTheBit) {
    const std::vector<std::pair<double, double>> awkward{
        {235959750, 2008366},   {250, 2009001},        {235959999, 2007365},
        {0, 2008001},           {1, 2007366},          {999, 2008000},
        {250000000, 2008067},   {126061999, 2008067},  {123456789.5, 2008067},
        {4294967295, 2008067},  {4294967296, 2008067}, {5e9, 2008067},
        {9.5e15, 2008067},      {1e20, 2008067},       {-123456789, 2008067},
        {120000000, 2008067.5}, {120000000, 2008067},  {120000000, 2008067},
        {120000250, 2008068},   {120000250, 1e12},     {120000250, 2008067.123456}};
    const std::vector<std::pair<double, double>> firsts{{120000000, 2008067},
                                                        {120000000.25, 2008067},
                                                        {120000000, 2008067.5},
                                                        {120000000, 2008067.123456},
                                                        {1, 2008366}};
    const std::vector<double> timer = [] {
        std::vector<double> t = restartingTimer(frameTimes(3 * 20 + 5));
        t[7] = kNaN;  // a frame without a timer value needs no stamp
        return t;
    }();
    const auto expectStampAxis = [&](const Stamps& stamps, const std::string& what) {
        const LoggerStamps clock = stamps.view();
        const TimerRepair r = validate_timer_values(timer, &clock);
        ASSERT_TRUE(r.fromStamps) << what;
        const double t0 = stamps.timetag2[0], d0 = stamps.datetag[0];
        double prev = 0;
        for (std::size_t k = 0; k < timer.size(); ++k) {
            double want = kNaN;
            if (!std::isnan(timer[k])) {
                want = timer[0] + secondsBetween(t0, d0, stamps.timetag2[k], stamps.datetag[k]);
                if (k > 0 && want <= prev) want = prev + 0.0001;
                if (!std::isnan(want)) prev = want;
            }
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r.timer[k]), std::bit_cast<std::uint64_t>(want))
                << what << ", frame " << k << " (" << stamps.timetag2[k] << ", "
                << stamps.datetag[k] << ") after (" << t0 << ", " << d0 << "): " << r.timer[k]
                << " for " << want;
        }
    };
    for (const auto& [t0, d0] : firsts) {
        Stamps stamps({});
        for (std::size_t k = 0; k < timer.size(); ++k) {
            const auto& [t, d] = k == 0 ? std::pair{t0, d0} : awkward[(k * 7) % awkward.size()];
            stamps.timetag2.push_back(k == 7 ? kNaN : t);
            stamps.datetag.push_back(k == 7 ? kNaN : d);
        }
        expectStampAxis(stamps, "awkward stamps");
    }
    // The logger's clock itself, every 0.25 s and every 0.75 s, across the end of a day, a minute
    // and an hour, landing on each.
    for (const double from : {0.0, 60.0, 3600.0})
        for (const double every : {0.25, 0.75}) {
            std::vector<double> seconds = frameTimes(timer.size());
            for (double& s : seconds) s = from + s * every / 0.25;
            expectStampAxis(Stamps(seconds), "a clock of " + std::to_string(every) + " s from " +
                                                 std::to_string(from));
        }
    // A stamp that gives no time (infinite, or NaN in a frame with a timer value) leaves the
    // stamps unused.
    for (const double bad : {std::numeric_limits<double>::infinity(), kNaN}) {
        Stamps stamps(frameTimes(timer.size()));
        stamps.timetag2[11] = bad;
        const LoggerStamps clock = stamps.view();
        EXPECT_FALSE(validate_timer_values(timer, &clock).fromStamps) << bad;
    }
}

// A restart is a drop that the next frames continue from at the frame interval; a drop they
// jump back from is a glitch, repaired against the value before it. The same with the logger's
// stamps (frames one second apart unless the case says when they came): a restart then takes the
// logger's clock, a glitch leaves the stamps unused.
TEST(ValidateTimerValues, WhatIsARestart) {
    struct Case {
        const char* what;
        std::vector<double> in, out;
        std::size_t restarts;
        std::vector<double> times = {};  // seconds since the first frame, by the logger
    };
    const std::vector<Case> cases{
        // Continued from the repaired value before it, whatever the timer restarts at.
        {"restart to a lower start",
         {10, 11, 12, 13, 0.5, 1.5, 2.5},
         {10, 11, 12, 13, 14, 15, 16},
         1},
        {"restart that counts past the value before it",
         {10, 11, 12, 13, 11.5, 12.5, 13.5, 14.5},
         {10, 11, 12, 13, 14, 15, 16, 17},
         1},
        {"restart two frames before the end", {0, 1, 2, 3, 0.5, 1.5}, {0, 1, 2, 3, 4, 5}, 1},
        {"two restarts", {5, 6, 7, 1, 2, 3, 0, 1}, {5, 6, 7, 8, 9, 10, 11, 12}, 2},
        // Frames lost after the restart: the timer's own rise still counts.
        {"restart, then frames lost",
         {10, 11, 12, 13, 0.5, 1.5, 7.5, 8.5},
         {10, 11, 12, 13, 14, 15, 21, 22},
         1,
         {0, 1, 2, 3, 4, 5, 11, 12}},
        // The frame interval is the median step: a jitter inside the run does not move it.
        {"jitter then a restart",
         {0, 1, 1, 2, 3, 0, 1},
         {0, 1, 1.0001, 2, 3, 4, 5},
         1,
         {0, 1, 2, 3, 4, 5, 6}},
        // A step back of less than a frame interval is jitter.
        {"small step back", {0, 2, 1.5, 4, 6}, {0, 2, 2.0001, 4, 6}, 0},
        // Drops that the next frames jump back from are glitches.
        {"glitch", {0, 1, 2, -5, 3, 4}, {0, 1, 2, 2.0001, 3, 4}, 0},
        {"two low frames", {0, 1, 2, 3, 0.5, 0.6, 6, 7}, {0, 1, 2, 3, 3.0001, 3.0002, 6, 7}, 0},
        {"two low frames a frame interval apart",
         {0, 1, 2, 3, 0.5, 1.5, 6, 7},
         {0, 1, 2, 3, 3.0001, 3.0002, 6, 7},
         0},
        {"four low frames",
         {0, 1, 2, 3, 0.5, 1.5, 2.5, 1, 8, 9},
         {0, 1, 2, 3, 3.0001, 3.0002, 3.0003, 3.0004, 8, 9},
         0},
        // Nothing after it to continue from: the last frame is never a restart alone.
        {"low last frame", {0, 1, 2, 3, 0.5}, {0, 1, 2, 3, 3.0001}, 0},
        {"low last frame after a restart",
         {5, 6, 7, 1, 2, 3, 0.5},
         {5, 6, 7, 8, 9, 10, 10.0001},
         1},
        // A step back across a NaN is no step between two frames.
        {"across a NaN", {0, 1, 2, kNaN, 0.5, 1.5}, {0, 1, 2, kNaN, 2.0001, 2.0002}, 0},
        {"no step forward", {3, 3, 1}, {3, 3.0001, 3.0002}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TimerRepair r = validate_timer_values(c.in);
        EXPECT_EQ(r.restarts, c.restarts);
        EXPECT_FALSE(r.fromStamps);
        expectValues(r.timer, c.out, 1e-9, c.what);

        std::vector<double> times = c.times;
        for (std::size_t k = times.size(); k < c.in.size(); ++k)
            times.push_back(static_cast<double>(k));
        const Stamps stamps(times);
        const LoggerStamps clock = stamps.view();
        const TimerRepair stamped = validate_timer_values(c.in, &clock);
        EXPECT_EQ(stamped.restarts, c.restarts);
        EXPECT_EQ(stamped.fromStamps, c.restarts > 0);
        // With a restart every frame is the first value plus the logger's seconds.
        expectValues(stamped.timer, c.restarts > 0 ? plus(times, c.in[0]) : c.out, 1e-9, c.what);
    }
}

// The level cells of profilers with a PRES sensor each (a TIMER sensor first on the second).
struct TareCells : testing::SetLists {
    Value fulltagC = Value::cellstrRow({"CRUISE", "pressure-tare"});
    Value tagDatC = Value::cellstrRow({"c1", "10.5"});

    void profiler(const std::vector<double>& pres, bool timerFirst) {
        const Value presCh = Value::cellRow({Value::row(pres), Value::row({1, 2, 3})});
        const Value timer = Value::cellRow({Value::row({1, 2, 3})});
        SensorC.appendCell(timerFirst ? Value::cellstrRow({"TIMER", "PRES"})
                                      : Value::cellstrRow({"PRES"}));
        ExtC.appendCell(timerFirst ? Value::cellstrRow({"SEC", "PRES,AUX"})
                                   : Value::cellstrRow({"PRES,AUX"}));
        UnitsC.appendCell(Value::cellRow({}));
        DatC.appendCell(timerFirst ? Value::cellRow({timer, presCh}) : Value::cellRow({presCh}));
        PosFrameC.appendCell(Value::row({1, 2, 3}));
        Instrument_TypeC.appendCell(Value("Profiler"));
        ASensorC.appendCell(Value::cellstrRow({"FrameType"}));
        ADatC.appendCell(Value::cellstrRow({"Normal"}));
    }
    // The cells as the correction leaves them.
    TareCells run(const Value& indexProfiler, const PressureTareCheck& check) const {
        TareCells out = *this;
        InstrumentSet set = out;
        profiler_pressure_tare_correction(indexProfiler, out.fulltagC, out.tagDatC, set, check);
        static_cast<InstrumentLists&>(out) = testing::listsOf(set);
        return out;
    }
};

// The batch rule of the tare check: a reported tare is kept, 0 becomes the lowest pressure.
struct InWaterCheck {
    std::vector<std::vector<double>>* seen;
    double operator()(double tare, const Value& pres) const {
        seen->push_back(helperNumbers(pres));
        if (tare != 0) return tare;
        const auto p = pres.numbers();
        return *std::min_element(p.begin(), p.end());
    }
};

TEST(ProfilerPressureTareCorrection, ReportedTareFromALowerCaseTag) {
    TareCells c;
    c.profiler({10.5, 11.0, 15.75}, false);
    std::vector<std::vector<double>> seen;
    CapturePrint cap;
    const auto r = c.run(Value(1.0), InWaterCheck{&seen});
    EXPECT_EQ(cap.text(), "corrected for pressure tare: 10.5\n");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<double>{10.5, 11.0, 15.75}));
    const Value& pres = r.DatC.cellAt(0).cellAt(0);
    expectValues(helperNumbers(pres.cellAt(0)), {0, 0.5, 5.25}, 1e-12, "pressure");
    EXPECT_EQ(helperNumbers(pres.cellAt(1)), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(r.fulltagC.numel(), 3u);
    EXPECT_EQ(r.fulltagC.cellAt(2).text(), "PRES_TARE_CORRECTED");
    EXPECT_EQ(r.tagDatC.cellAt(2).text(), "10.5");
    EXPECT_TRUE(r.PosFrameC.equals(c.PosFrameC) && r.ASensorC.equals(c.ASensorC) &&
                r.ADatC.equals(c.ADatC));
}

TEST(ProfilerPressureTareCorrection, ZeroTareTakesTheFirstRecordsLowestForEveryProfiler) {
    TareCells c;
    c.tagDatC = Value::cellstrRow({"c1", "0"});
    c.profiler({3.25, 2.5, 9.0}, false);
    c.profiler({4.0, 5.0, 6.0}, true);
    std::vector<std::vector<double>> seen;
    CapturePrint cap;
    const auto r = c.run(Value::row({1, 2}), InWaterCheck{&seen});
    EXPECT_EQ(cap.text(), "corrected for pressure tare: 2.5\n");
    ASSERT_EQ(seen.size(), 1u);
    expectValues(helperNumbers(r.DatC.cellAt(0).cellAt(0).cellAt(0)), {0.75, 0, 6.5}, 1e-12,
                 "first");
    expectValues(helperNumbers(r.DatC.cellAt(1).cellAt(1).cellAt(0)), {1.5, 2.5, 3.5}, 1e-12,
                 "second, sensor 2");
    EXPECT_EQ(helperNumbers(r.DatC.cellAt(1).cellAt(0).cellAt(0)), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(r.fulltagC.numel(), 3u);
    EXPECT_EQ(r.tagDatC.cellAt(2).text(), "2.5");
}

TEST(ProfilerPressureTareCorrection, NothingToCorrect) {
    struct Case {
        std::string tag, value;
        bool withPressure;
        std::string printed;
    };
    const std::vector<Case> cases{
        {"PRESSURE-TARE", "n/a", true, ""},
        {"PRESSURE_TARE", "10", true, ""},
        {"PRESSURE-TARE", "1.5", false,
         "profiler_pressure_tare_correction: missing Pressure sensor\n"},
    };
    for (const Case& k : cases) {
        TareCells c;
        c.fulltagC = Value::cellstrRow({k.tag});
        c.tagDatC = Value::cellstrRow({k.value});
        c.profiler({1, 2, 3}, false);
        if (!k.withPressure) c.SensorC.setCell(0, Value::cellstrRow({"DEPTH"}));
        std::vector<std::vector<double>> seen;
        CapturePrint cap;
        const auto r = c.run(Value(1.0), InWaterCheck{&seen});
        EXPECT_EQ(cap.text(), k.printed) << k.tag << " " << k.value;
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(r.DatC.equals(c.DatC) && r.fulltagC.equals(c.fulltagC) &&
                    r.tagDatC.equals(c.tagDatC))
            << k.tag << " " << k.value;
    }
}

}  // namespace
}  // namespace kelvara
