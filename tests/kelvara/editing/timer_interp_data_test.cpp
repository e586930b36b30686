/*
 * Checks how timer_interp_data brings instruments with different timers to a common number of
 * readings. Apart from the argument check, the tests build cells from Instrument literals with
 * cellsOf, run the function and read channels back by position, so the order in which a literal
 * lists its sensors fixes the indices in the expectations. The reference instrument sets the
 * count, each instrument's own first and last timer values set the ends of its grid, and the date
 * and time tags are rewritten from the reference grid. NaN samples, returns that change nothing
 * and faulty input have tests of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kelvara/editing/timer_interp_data.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/editing/cells_of.h"

namespace {

using platform::runtime::Value;

std::vector<double> numbersOf(const Value& v) {
    auto s = v.numbers();
    return {s.begin(), s.end()};
}

using kelvara::test::Cells;
using kelvara::test::cellsOf;
using kelvara::test::Instrument;

// Indices count from zero in the order instrument, sensor, channel, whereas the instrument numbers
// passed to timer_interp_data count from one.
std::vector<double> channel(const Value& DatC, std::size_t i, std::size_t j, std::size_t k = 0) {
    return numbersOf(DatC.cellAt(i).cellAt(j).cellAt(k));
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
    // The size check comes first because the loop indexes both vectors by got.size(). A fatal
    // assertion leaves just this helper, so the calling test carries on with its next check.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

// A reference instrument with an uneven timer and a second instrument on its own clock.
std::vector<Instrument> twoInstruments() {
    // Apart from the first date and time of the reference, the tag values are fillers (1, 5, 9)
    // that must not survive. The 7s sit in a second tag channel, which must.
    return {
        {{{"TIMER", {{0, 0.5, 2, 3}}},
          {"ABS_TILT", {{1, 2, 3, 4}}},
          {"PRES", {{0, 3, 6, 9}}},
          {"DATETAG", {{2026350, 1, 1, 1}}},
          {"TIMETAG2", {{120000000, 5, 5, 5}, {7, 7, 7, 7}}}},
         {1, 2, 3, 4}},
        {{{"TIMER", {{10, 11, 12}}},
          {"DATETAG", {{1, 1, 1}}},
          {"ES", {{20, 22, 24}, {1, 4, 1}}},
          {"TIMETAG2", {{9, 9, 9}}}},
         {100, 200, 300}},
    };
}

TEST(TimerInterpData, EveryInstrumentGoesOntoTheReferenceCountWithTagsAtTheGridTimes) {
    const Cells c = cellsOf(twoInstruments());
    const auto r = kelvara::timer_interp_data(Value::row({1, 2}), 2, c);
    EXPECT_EQ(r.error, 0);
    // Reference: 4 readings give the grid 0, 1, 2, 3; its pressure is re-timed with the data.
    expectNear(channel(r.DatC, 0, 0), {0, 1, 2, 3});
    // Grid time 1 lies a third of the way from reading 0.5 to reading 2, so pressure becomes 3 +
    // (6 - 3) / 3 = 4 and tilt 2 + 1/3.
    expectNear(channel(r.DatC, 0, 2), {0, 4, 6, 9});
    expectNear(channel(r.DatC, 0, 1), {1, 2 + 1.0 / 3, 3, 4});
    expectNear(numbersOf(r.PosFrameC.cellAt(0)), {1, 2 + 1.0 / 3, 3, 4});
    // Second instrument: 4 points over its own span.
    expectNear(channel(r.DatC, 1, 0), {10, 10 + 2.0 / 3, 11 + 1.0 / 3, 12});
    expectNear(channel(r.DatC, 1, 2), {20, 21 + 1.0 / 3, 22 + 2.0 / 3, 24});
    // The peak of 4 at time 11 is not a grid point: both inner points lie 2/3 of the way up or
    // down its slopes, giving 1 + 3 * 2/3 = 3.
    expectNear(channel(r.DatC, 1, 2, 1), {1, 3, 3, 1});
    expectNear(numbersOf(r.PosFrameC.cellAt(1)), {100, 166 + 2.0 / 3, 233 + 1.0 / 3, 300});
    // Tags of the reference grid (0, 1, 2, 3 s after the first logged tag) in both instruments;
    // only channel 1 of a tag sensor is replaced.
    const std::vector<double> times{120000000, 120001000, 120002000, 120003000};
    for (std::size_t i : {0u, 1u}) {
        // The tag sensors stand at different positions in the two literals: date 3 and time 4 in
        // the first, date 1 and time 3 in the second.
        const std::size_t date = i == 0 ? 3 : 1, time = i == 0 ? 4 : 3;
        EXPECT_EQ(channel(r.DatC, i, time), times);
        EXPECT_EQ(channel(r.DatC, i, date), std::vector<double>(4, 2026350));
    }
    EXPECT_EQ(channel(r.DatC, 0, 4, 1), std::vector<double>(4, 7));
}

TEST(TimerInterpData, ResamplingMatchesLinearInterpolation) {
    // An uneven, decreasing abscissa and NaN samples: the shared pieces give interp1's values.
    std::vector<double> timer, values, frames;
    for (int k = 0; k < 50; ++k) {
        // The steps repeat as 1.3, 1.3, 0.4 (100, 98.7, 97.4, 97, ...), so the timer is uneven but
        // strictly decreasing, without a repeated value.
        timer.push_back(100 - k - (k % 3) * 0.3);
        values.push_back(k % 7 == 3 ? std::nan("") : k * k * 0.01);
        frames.push_back(k);
    }
    // The first instrument is there to set the count: its seven readings make the 50 samples of
    // the second come back as seven.
    const Cells c = cellsOf({{{{"TIMER", {{0, 1, 2, 3, 4, 5, 6}}},
                               {"ABS_TILT", {{0, 0, 0, 0, 0, 0, 0}}},
                               {"DATETAG", {{2026001, 0, 0, 0, 0, 0, 0}}},
                               {"TIMETAG2", {{0, 0, 0, 0, 0, 0, 0}}}},
                              {0, 1, 2, 3, 4, 5, 6}},
                             {{{"TIMER", {timer}}, {"LU", {values}}}, frames}});
    const auto r = kelvara::timer_interp_data(Value(1.0), 2, c);
    std::vector<double> grid(7);
    for (int k = 0; k < 7; ++k) grid[k] = timer.front() + (timer.back() - timer.front()) * k / 6;
    // The last point is set to the end value itself, since rounding in the formula above could
    // leave it just outside the samples.
    grid[6] = timer.back();
    const auto want = platform::runtime::interp1(timer, values, grid);
    const auto got = channel(r.DatC, 1, 1);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        // NaN compares unequal even to itself, so those points need their own test.
        if (std::isnan(want[k]))
            EXPECT_TRUE(std::isnan(got[k])) << k;
        else
            EXPECT_DOUBLE_EQ(got[k], want[k]) << k;
    }
}

// Where the grid falls on the readings (an evenly spaced timer) every record keeps its value and
// a NaN sample stays one record: the reference's own five readings, a second instrument of five
// on its own clock, and one of nine readings whose grid takes every second reading, with a NaN
// beside a grid reading and one on it.
TEST(TimerInterpData, ANaNSampleStaysOnItsOwnRecord) {
    const double nan = std::nan("");
    // In the third instrument the grid is 0, 2, 4, 6, 8. The NaN at 3 must not reach its
    // neighbours 2 and 4, as it would if it were multiplied by a weight of zero and added; the NaN
    // at 6 is on the grid and stays.
    const Cells c = cellsOf({
        {{{"TIMER", {{0, 1, 2, 3, 4}}},
          {"ABS_TILT", {{4, 5, 6, nan, 3}}},
          {"ES", {{11, nan, 13, 14, 15}}},
          {"DATETAG", {{2026350, 0, 0, 0, 0}}},
          {"TIMETAG2", {{120000000, 0, 0, 0, 0}}}},
         {1, 2, 3, 4, 5}},
        {{{"TIMER", {{10, 12, 14, 16, 18}}}, {"ES", {{31, 32, nan, 34, 35}}}},
         {10, 20, 30, 40, 50}},
        {{{"TIMER", {{0, 1, 2, 3, 4, 5, 6, 7, 8}}},
          {"LU", {{100, 101, 102, nan, 104, 105, nan, 107, 108}}}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    });
    const auto r = kelvara::timer_interp_data(Value(1.0), 3, c);
    ASSERT_EQ(r.error, 0);
    const auto expectSame = [](const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            if (std::isnan(want[k]))
                EXPECT_TRUE(std::isnan(got[k])) << k << ": " << got[k];
            else
                EXPECT_NEAR(got[k], want[k], 1e-12) << k;
        }
    };
    expectSame(channel(r.DatC, 0, 1), {4, 5, 6, nan, 3});
    expectSame(channel(r.DatC, 0, 2), {11, nan, 13, 14, 15});
    expectSame(channel(r.DatC, 1, 1), {31, 32, nan, 34, 35});
    expectSame(channel(r.DatC, 2, 1), {100, 102, 104, nan, 108});
    expectSame(numbersOf(r.PosFrameC.cellAt(2)), {1, 3, 5, 7, 9});
}

TEST(TimerInterpData, ReferenceIsTheNamedInstrumentWithTimerAndTilt) {
    // Only the second timer instrument has a tilt: its 5 readings set the count, while the tags
    // start at the first instrument that carries them.
    const Cells c = cellsOf({
        {{{"TIMER", {{0, 1, 2}}}, {"DATETAG", {{2026100, 0, 0}}}, {"TIMETAG2", {{60000000, 0, 0}}}},
         {1, 2, 3}},
        {{{"TIMER", {{0, 1, 2, 3, 4}}}, {"ABS_TILT", {{5, 5, 5, 5, 5}}}}, {1, 2, 3, 4, 5}},
    });
    const auto r = kelvara::timer_interp_data(Value::row({1, 2}), 2, c);
    expectNear(channel(r.DatC, 0, 0), {0, 0.5, 1, 1.5, 2});
    // The tags follow the reference grid 0 to 4 s, 1000 per second, although this instrument's own
    // timer runs from 0 to 2: its reading at 0.5 s carries the tag of reference second 1.
    EXPECT_EQ(channel(r.DatC, 0, 2),
              (std::vector<double>{60000000, 60001000, 60002000, 60003000, 60004000}));
    EXPECT_EQ(numbersOf(r.PosFrameC.cellAt(1)).size(), 5u);
}

TEST(TimerInterpData, NoTiltOrNoInstrumentsLeaveTheCellsAlone) {
    Cells c = cellsOf(twoInstruments());
    {
        // An instrument count of zero returns without error and with both cell arrays as they
        // were.
        const auto r = kelvara::timer_interp_data(Value::row({1, 2}), 0, c);
        EXPECT_EQ(r.error, 0);
        EXPECT_TRUE(r.DatC.equals(c.DatC));
        EXPECT_TRUE(r.PosFrameC.equals(c.PosFrameC));
    }
    platform::runtime::CapturePrint out;
    // Naming instrument 2 alone leaves no candidate with ABS_TILT; the tilt of instrument 1 does
    // not count because it is not named.
    const auto r = kelvara::timer_interp_data(Value(2.0), 2, c);
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.DatC.equals(c.DatC));
    EXPECT_EQ(out.text(),
              "timer_interp_data: Surface/Profile editing can not be performed since Tilt sensor "
              "data does not exist.\n");
}

TEST(TimerInterpData, FaultyCellsAreRunTimeErrors) {
    // Each variant spoils one thing in a fresh copy of the valid pair: a repeated timer value, an
    // ES channel of two samples against three timer readings, and a missing TIMER.
    auto repeated = twoInstruments();
    repeated[1].sensors[0].second[0] = {10, 10, 12};
    auto shortChannel = twoInstruments();
    shortChannel[1].sensors[2].second[1] = {1, 2};
    auto noTimer = twoInstruments();
    noTimer[1].sensors[0].first = "CLOCK";
    for (const auto& instruments : {repeated, shortChannel, noTimer}) {
        const Cells c = cellsOf(instruments);
        EXPECT_THROW((void)kelvara::timer_interp_data(Value::row({1, 2}), 2, c),
                     platform::runtime::RuntimeError);
    }
}

TEST(TimerInterpData, ArgumentCheckUsesTheDeclarationLine) {
    try {
        (void)platform::runtime::feval("timer_interp_data", 1,
                                       platform::runtime::Args(7, Value(1.0)));
        // Reached when the call returns normally, which would mean that seven arguments were
        // accepted.
        ADD_FAILURE();
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: timer_interp_data Line: 23 Column: 1 The function "
                  "\"timer_interp_data\" was called with more than the declared number of inputs "
                  "(6).");
    }
}

}  // namespace
