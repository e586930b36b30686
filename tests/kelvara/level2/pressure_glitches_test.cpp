// Pressure glitches: which frames of a profiler's pressure record no falling profiler could have
// produced, and what the Level 2 step's pass makes of them in the level cells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/level2/pressure_glitches.h"
#include "platform/runtime/print.h"
#include "tests/kelvara/editing/cells_of.h"

namespace kelvara {
// Named, so that its helpers stay apart from those of the other files of the unity build.
namespace pressure_glitches_test {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kFrame = 0.25;  // s between frames, as a 4 Hz profiler sends them

// A cast sampled at 4 Hz falling at `speed` m/s from 1 m, `frames` frames long.
std::vector<double> fall(std::size_t frames, double speed = 0.6) {
    std::vector<double> p;
    for (std::size_t k = 0; k < frames; ++k)
        p.push_back(1 + speed * kFrame * static_cast<double>(k));
    return p;
}

// Its timer: seconds since the instrument was switched on.
std::vector<double> timerOf(std::size_t frames) {
    std::vector<double> t;
    for (std::size_t k = 0; k < frames; ++k) t.push_back(252000 + kFrame * static_cast<double>(k));
    return t;
}

std::vector<double> with(std::vector<double> p, const std::vector<std::size_t>& at, double v) {
    for (std::size_t k : at) p[k] = v;
    return p;
}

TEST(PressureGlitchFrames, GlitchesOfOneFrameOrAFewAreFoundAndNothingElse) {
    const std::size_t n = 40;
    struct Case {
        std::string what;
        std::vector<double> pres;
        std::vector<std::size_t> glitches;
        std::vector<double> timer = timerOf(40);
    };
    std::vector<double> hauled = fall(n);
    // The last 15 frames hauled back up at 2 m/s: a turn no glitch.
    for (std::size_t k = 25; k < n; ++k) hauled[k] = hauled[24] - 2 * kFrame * double(k - 24);
    std::vector<double> noisy = fall(n, 3);  // a fast fall, its readings scattered by 0.2 dbar
    for (std::size_t k = 0; k < n; k += 2) noisy[k] += 0.2;
    std::vector<double> restarting = timerOf(n);  // the timer restarts every 10 frames
    for (std::size_t k = 0; k < n; ++k) restarting[k] = kFrame * double(k % 10);
    // 80 frames lost after frame 35: the profiler fell 12 m meanwhile, as the timer's 20 s say.
    std::vector<double> lost = fall(n), lostTimer = timerOf(n);
    for (std::size_t k = 36; k < n; ++k) {
        lost[k] += 0.6 * 20;
        lostTimer[k] += 20;
    }
    const std::vector<Case> cases = {
        {"a clean cast", fall(n), {}},
        {"full scale mid-cast", with(fall(n), {20}, 1304.7), {20}},
        {"zero counts mid-cast", with(fall(n), {20}, -6), {20}},
        {"zero counts near the surface", with(fall(n), {3}, -6), {3}},
        {"a spike of 3 m", with(fall(n), {20}, fall(n)[20] + 3), {20}},
        {"a run of two", with(fall(n), {20, 21}, 1304.7), {20, 21}},
        {"a run of three, high and low",
         with(with(fall(n), {20, 21}, 1304.7), {22}, -6),
         {20, 21, 22}},
        {"a run of four", with(fall(n), {10, 11, 12, 13}, 1304.7), {10, 11, 12, 13}},
        {"the first frame", with(fall(n), {0}, 1304.7), {0}},
        {"the first three frames", with(fall(n), {0, 1, 2}, -6), {0, 1, 2}},
        {"the last frame", with(fall(n), {39}, 1304.7), {39}},
        {"the last two frames", with(fall(n), {38, 39}, -6), {38, 39}},
        {"NaN neighbours", with(with(fall(n), {18, 19, 21, 22}, kNaN), {20}, 1304.7), {20}},
        {"NaN frames alone", with(fall(n), {5, 6, 30}, kNaN), {}},
        {"hauled back at 2 m/s", hauled, {}},
        {"a fall at 3 m/s with 0.2 dbar scatter", noisy, {}},
        {"two glitches apart", with(with(fall(n), {8}, 1304.7), {30}, -6), {8, 30}},
        {"a restarting timer", with(fall(n), {20}, 1304.7), {20}, restarting},
        {"frames lost on the way", lost, {}, lostTimer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pressureGlitchFrames(c.pres, c.timer), c.glitches);
    }
}

TEST(PressureGlitchFrames, NothingIsJudgedWithoutATimeOrEnoughFrames) {
    const std::vector<double> spiked = with(fall(12), {6}, 1304.7);
    EXPECT_TRUE(pressureGlitchFrames(spiked, std::vector<double>(12, 5)).empty());  // still timer
    EXPECT_TRUE(pressureGlitchFrames(spiked, std::vector<double>(12, kNaN)).empty());  // none
    EXPECT_TRUE(pressureGlitchFrames(spiked, {}).empty());
    EXPECT_TRUE(pressureGlitchFrames(std::vector<double>{1, 1304.7}, timerOf(2)).empty());
    EXPECT_TRUE(pressureGlitchFrames(std::vector<double>{}, timerOf(0)).empty());
    // Three frames are enough: the odd one is the one away from the middle.
    EXPECT_EQ(pressureGlitchFrames(std::vector<double>{1, 1304.7, 1.3}, timerOf(3)),
              std::vector<std::size_t>{1});
}

// The pass over the level cells: only the profilers' pressure, one line per glitch naming the
// instrument, the frame from 1 and the value; every other value as it was.
TEST(RemovePressureGlitches, TheProfilersGlitchedPressuresBecomeNaNWithALineEach) {
    const std::size_t n = 24;
    const std::vector<double> pres = with(with(fall(n), {9}, 1304.7), {17}, -6);
    const test::Cells c = test::cellsOf({
        {{{"TIMER", {timerOf(n)}}, {"PRES", {pres, pres}}, {"TILT", {pres, pres}}},
         {},
         "Profiler",
         {{"INSTRUMENT", "SATHPR"}, {"SN", "0001"}}},
        {{{"TIMER", {timerOf(n)}}, {"PRES", {pres}}}, {}, "Reference"},
        {{{"PRES", {pres}}}, {}, "profiler"},  // no timer: no time to judge by
        {{{"TIMER", {timerOf(n)}}, {"PRES", {pres}}}, {}, "PROFILER"},
    });
    CapturePrint out;
    InstrumentSet instruments{.SensorC = c.SensorC,
                              .ExtC = c.ExtC,
                              .DatC = c.DatC,
                              .Instrument_TypeC = c.Instrument_TypeC,
                              .ASensorC = c.ASensorC,
                              .ADatC = c.ADatC};
    remove_pressure_glitches(instruments);
    const Value& DatC = instruments.DatC;
    EXPECT_EQ(out.text(),
              "master_level1b_level2: pressure glitch in instrument 1 (SATHPR0001), frame 10: "
              "1304.7 dbar set to NaN\n"
              "master_level1b_level2: pressure glitch in instrument 1 (SATHPR0001), frame 18: -6 "
              "dbar set to NaN\n"
              "master_level1b_level2: pressure glitch in instrument 4, frame 10: 1304.7 dbar set "
              "to NaN\n"
              "master_level1b_level2: pressure glitch in instrument 4, frame 18: -6 dbar set to "
              "NaN\n");
    const auto channel = [&](std::size_t i, std::size_t sensor, std::size_t k) {
        const auto v = DatC.cellAt(i).cellAt(sensor).cellAt(k).numbers();
        return std::vector<double>(v.begin(), v.end());
    };
    for (const std::size_t i : {std::size_t{0}, std::size_t{3}}) {
        const std::vector<double> cleaned = channel(i, 1, 0);
        ASSERT_EQ(cleaned.size(), n);
        for (std::size_t k = 0; k < n; ++k) {
            if (k == 9 || k == 17)
                EXPECT_TRUE(std::isnan(cleaned[k])) << "instrument " << i + 1 << " frame " << k;
            else
                EXPECT_EQ(cleaned[k], pres[k]) << "instrument " << i + 1 << " frame " << k;
        }
    }
    // The first channel only, the pressure only, the profilers only.
    EXPECT_EQ(channel(0, 1, 1), pres);
    EXPECT_EQ(channel(0, 2, 0), pres);
    EXPECT_EQ(channel(1, 1, 0), pres);
    EXPECT_EQ(channel(2, 0, 0), pres);
}

}  // namespace
}  // namespace pressure_glitches_test
}  // namespace kelvara
