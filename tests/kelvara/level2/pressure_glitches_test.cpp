// Pressure glitches: which frames of a profiler's pressure record no falling profiler could have
// produced, and what the Level 2 step's pass makes of them in the level cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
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

// A pressure record, the frames that are its glitches and its timer (by default one frame every
// kFrame seconds, as many as the pressures).
struct GlitchCase {
    std::string what;
    std::vector<double> pres;
    std::vector<std::size_t> glitches;
    std::vector<double> timer = {};
    std::vector<double> timerOrDefault() const {
        return timer.empty() ? timerOf(pres.size()) : timer;
    }
};

// The instrument set over a test's level cells.
InstrumentSet instrumentsOf(const test::Cells& c) {
    return testing::setOf({.SensorC = c.SensorC,
                           .ExtC = c.ExtC,
                           .DatC = c.DatC,
                           .Instrument_TypeC = c.Instrument_TypeC,
                           .ASensorC = c.ASensorC,
                           .ADatC = c.ADatC});
}

TEST(PressureGlitchFrames, GlitchesOfOneFrameOrAFewAreFoundAndNothingElse) {
    const std::size_t n = 40;
    using Case = GlitchCase;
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
        EXPECT_EQ(pressureGlitchFrames(c.pres, c.timerOrDefault()), c.glitches);
    }
}

std::vector<std::size_t> frames(std::size_t from, std::size_t count) {
    std::vector<std::size_t> v;
    for (std::size_t k = from; k < from + count; ++k) v.push_back(k);
    return v;
}

std::vector<double> plus(std::vector<double> p, std::size_t from, double dbar) {
    for (std::size_t k = from; k < p.size(); ++k) p[k] += dbar;
    return p;
}

// A 100 s cast of 400 frames: dropouts to full scale or zero counts of any length, wherever they
// fall, and a sensor that steps away near the end and stays there are taken out, all of their
// frames and only those; a fast fall, frames lost on the way and a profiler hauled back are not
// touched.
TEST(PressureGlitchFrames, RunsOfAnyLengthAndStepsThatStayAreTakenOut) {
    const std::size_t n = 400;
    using Case = GlitchCase;
    std::vector<Case> cases;
    for (std::size_t run = 1; run <= 8; ++run)
        for (const auto& [where, at] :
             {std::pair{"mid-cast", std::size_t{200}}, std::pair{"at the start", std::size_t{0}},
              std::pair{"at the end", n - run}})
            for (const double v : {1304.7, -6.0}) {
                const std::vector<std::size_t> glitched = frames(at, run);
                cases.push_back(
                    {std::to_string(run) + " frames at " + std::to_string(v) + " " + where,
                     with(fall(n), glitched, v), glitched});
            }
    // A dropout of 40 s holds one reading; still the fault, as the cast moves and it does not.
    cases.push_back(
        {"a dropout of 160 frames", with(fall(n), frames(100, 160), 1304.7), frames(100, 160)});
    cases.push_back({"a step of 500 dbar that stays for the last 60 frames",
                     plus(fall(n), 340, 500), frames(340, 60)});
    cases.push_back({"a step of 500 dbar that stays, then a dropout",
                     with(plus(fall(n), 330, 500), frames(300, 6), -6), [] {
                         std::vector<std::size_t> f = frames(300, 6), stayed = frames(330, 70);
                         f.insert(f.end(), stayed.begin(), stayed.end());
                         return f;
                     }()});
    // Frames lost: 20 s in which a profiler falling at 4 m/s sank 80 m.
    std::vector<double> fast = fall(n, 4), fastTimer = timerOf(n);
    for (std::size_t k = 250; k < n; ++k) {
        fast[k] += 80;
        fastTimer[k] += 20;
    }
    cases.push_back({"a fall at 4 m/s", fall(n, 4), {}});
    cases.push_back({"a fall at 4 m/s with 20 s lost", fast, {}, fastTimer});
    cases.push_back({"a fall at 4 m/s with 20 s lost and a dropout after",
                     with(fast, frames(251, 8), 1304.7), frames(251, 8), fastTimer});
    std::vector<double> yoyo = fall(n);  // down 30 s, up at 2 m/s, down again
    for (std::size_t k = 120; k < n; ++k)
        yoyo[k] = k < 160 ? yoyo[119] - 0.5 * double(k - 119) : yoyo[159] + 0.15 * double(k - 159);
    cases.push_back({"hauled back and dropped again", yoyo, {}});
    cases.push_back({"hauled back with a dropout at the turn", with(yoyo, frames(118, 7), 1304.7),
                     frames(118, 7)});
    // Before the cast: the first 40 s lost to a dropout, or the first 1.75 s from a sensor that
    // stepped 500 dbar and came back. Neither moves like a profiler for long enough to be one.
    cases.push_back({"a dropout of 160 frames at the start", with(fall(n), frames(0, 160), 1304.7),
                     frames(0, 160)});
    std::vector<double> offFirst = fall(n);
    for (std::size_t k = 0; k < 7; ++k) offFirst[k] += 500;
    cases.push_back({"500 dbar off for the first 7 frames", offFirst, frames(0, 7)});
    // After the cast began, 15 s 500 dbar off and back: the cast's start is its first frame.
    std::vector<double> offMid = fall(n);
    for (std::size_t k = 200; k < 260; ++k) offMid[k] += 500;
    cases.push_back({"500 dbar off for 15 s mid-cast", offMid, frames(200, 60)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PressureJudgement j = judgePressure(c.pres, c.timerOrDefault());
        EXPECT_FALSE(j.ambiguous);
        EXPECT_EQ(j.glitches, c.glitches);
    }
}

// Two stretches out of reach of each other that both move like a cast, or more faults than
// cast: nothing to tell which is the cast, so nothing is taken out and both are named.
TEST(PressureGlitchFrames, ACastThatCannotBeToldFromItsFaultsIsAmbiguous) {
    const std::size_t n = 400;
    struct Case {
        std::string what;
        std::vector<double> pres;
        PressureStretch cast, rival;
    };
    const std::vector<double> clean = fall(n);
    std::vector<double> twoTracks = fall(n);  // every other frame from a second sensor 300 m off
    for (std::size_t k = 1; k < n; k += 2) twoTracks[k] += 300;
    std::vector<double> scattered = fall(n);  // a third of the frames thrown about
    for (std::size_t k = 0; k < n; k += 3) scattered[k] = 100 + 37 * double(k % 7);
    const std::vector<Case> cases = {
        // As many frames either side: the first is taken for the cast, and named beside it.
        {"a step that stays from half-way",
         plus(clean, 200, 500),
         {0, 199, 200, clean[0], clean[199]},
         {200, 399, 200, clean[200] + 500, clean[399] + 500}},
        {"a step that stays from the first quarter",
         plus(clean, 100, 500),
         {100, 399, 300, clean[100] + 500, clean[399] + 500},
         {0, 99, 100, clean[0], clean[99]}},
        {"two sensors in turn",
         twoTracks,
         {0, 398, 200, clean[0], clean[398]},
         {1, 399, 200, clean[1] + 300, clean[399] + 300}},
        // A sensor that steps early and stays: the stretch after is the larger, but the seconds
        // before it fell like a profiler let go at the surface, up or down of the step alike.
        {"a step that stays from 10 s on",
         plus(clean, 40, 500),
         {40, 399, 360, clean[40] + 500, clean[399] + 500},
         {0, 39, 40, clean[0], clean[39]}},
        {"a step down that stays from 10 s on",
         plus(clean, 40, -500),
         {40, 399, 360, clean[40] - 500, clean[399] - 500},
         {0, 39, 40, clean[0], clean[39]}},
        {"a step that stays from 3 s on",
         plus(clean, 12, 500),
         {12, 399, 388, clean[12] + 500, clean[399] + 500},
         {0, 11, 12, clean[0], clean[11]}},
        // Stuck at full scale from 10 s on: a reading that does not move is no cast, and the
        // seconds before it are outnumbered by their faults.
        {"stuck at full scale from 10 s on",
         with(clean, frames(40, 360), 1304.7),
         {0, 39, 40, clean[0], clean[39]},
         {40, 399, 360, 1304.7, 1304.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PressureJudgement j = judgePressure(c.pres, timerOf(n));
        EXPECT_TRUE(j.ambiguous);
        EXPECT_TRUE(j.glitches.empty());
        for (const auto& [got, want] : {std::pair{j.cast, c.cast}, std::pair{j.rival, c.rival}}) {
            EXPECT_EQ(got.first, want.first);
            EXPECT_EQ(got.last, want.last);
            EXPECT_EQ(got.frames, want.frames);
            EXPECT_NEAR(got.low, want.low, 1e-9);
            EXPECT_NEAR(got.high, want.high, 1e-9);
        }
    }
    // A third thrown about is still told: the cast holds the other two thirds.
    const PressureJudgement j = judgePressure(scattered, timerOf(n));
    EXPECT_FALSE(j.ambiguous);
    std::vector<std::size_t> thirds;
    for (std::size_t k = 0; k < n; k += 3) thirds.push_back(k);
    EXPECT_EQ(j.glitches, thirds);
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

// The stretches of a record as one list of finite frames would give them, each frame's stretch
// kept beside it: the frames go through one by one, each joining the stretch of the finite frame
// before it when in reach, else the largest of the last 16 opened stretches in reach of their
// last frame, else a stretch of its own.
struct FrameListStretches {
    std::vector<PressureStretch> stretches;
    std::vector<std::size_t> finite, stretchOf;
};
FrameListStretches stretchesByFrameList(const std::vector<double>& pres,
                                        const std::vector<double>& timer, double interval) {
    FrameListStretches r;
    for (std::size_t k = 0; k < pres.size(); ++k)
        if (std::isfinite(pres[k])) r.finite.push_back(k);
    const auto inReach = [&](std::size_t a, std::size_t b) {
        const double apart = static_cast<double>(b - a) * interval;
        const double rise = b < timer.size() ? timer[b] - timer[a] : 0;
        return std::abs(pres[b] - pres[a]) <=
               kMaxProfilerSpeed * (rise > apart ? rise : apart) + kPressureScatter;
    };
    std::vector<std::size_t> open;
    for (std::size_t q = 0; q < r.finite.size(); ++q) {
        const std::size_t k = r.finite[q];
        std::optional<std::size_t> s;
        const bool joins = q > 0 && inReach(r.finite[q - 1], k);
        if (joins) s = r.stretchOf[q - 1];
        for (std::size_t o = 0; !joins && o < open.size(); ++o)
            if (inReach(r.stretches[open[o]].last, k) &&
                (!s || r.stretches[open[o]].frames > r.stretches[*s].frames))
                s = open[o];
        if (!s) {
            s = r.stretches.size();
            r.stretches.push_back({k, k, 0, pres[k], pres[k]});
        }
        PressureStretch& st = r.stretches[*s];
        st.last = k;
        ++st.frames;
        st.low = std::min(st.low, pres[k]);
        st.high = std::max(st.high, pres[k]);
        r.stretchOf.push_back(*s);
        if (!joins && std::count(open.begin(), open.end(), *s) == 0) {
            open.push_back(*s);
            if (open.size() > 16) {
                std::optional<std::size_t> drop;
                for (std::size_t o = 0; o < open.size(); ++o)
                    if (open[o] != *s &&
                        (!drop || r.stretches[open[o]].frames < r.stretches[open[*drop]].frames))
                        drop = o;
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(*drop));
            }
        }
    }
    return r;
}

bool sameStretch(const PressureStretch& a, const PressureStretch& b) {
    return a.first == b.first && a.last == b.last && a.frames == b.frames &&
           std::bit_cast<std::uint64_t>(a.low) == std::bit_cast<std::uint64_t>(b.low) &&
           std::bit_cast<std::uint64_t>(a.high) == std::bit_cast<std::uint64_t>(b.high);
}

// Records with faults of every kind (NaN and infinite frames, +-0, huge and tiny readings, stuck
// ports, steps that stay, more scattered faults than stretches are kept open, timers with gaps,
// NaN steps or fewer values than the pressures), cut at every length near the edges: the cast,
// the rival and the glitches are those of the stretches one list of finite frames gives.
TEST(PressureGlitchFrames, TheJudgementIsThatOfTheStretchesOfAFrameList) {
    const double inf = std::numeric_limits<double>::infinity();
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    std::mt19937 random(74);
    const std::vector<double> odd{kNaN, inf, -inf, 0.0, -0.0, big, -big, tiny, 1304.7, -6};
    std::vector<std::pair<std::vector<double>, std::vector<double>>> records;
    for (int r = 0; r < 400; ++r) {
        const std::size_t n = 1 + random() % 300;
        std::vector<double> pres = fall(n, 0.1 + 0.1 * static_cast<double>(random() % 10));
        std::vector<double> timer = timerOf(n);
        const int faults = static_cast<int>(random() % 40);
        for (int f = 0; f < faults; ++f) {
            const std::size_t at = random() % n, len = 1 + random() % (random() % 4 == 0 ? 60 : 3);
            const double v = random() % 3 == 0 ? odd[random() % odd.size()]
                                               : 100 * static_cast<double>(random() % 20);
            const bool stays = random() % 5 == 0;  // a step that stays: an offset
            for (std::size_t k = at; k < std::min(n, at + len); ++k)
                pres[k] = stays ? pres[k] + v : v;
        }
        switch (random() % 5) {
            case 0:  // a gap: frames lost on the way
                for (std::size_t k = n / 2; k < n; ++k) timer[k] += 30;
                break;
            case 1:
                timer[random() % n] = kNaN;
                break;
            case 2:
                timer.resize(n / 2);
                break;
            default:
                break;
        }
        records.emplace_back(std::move(pres), std::move(timer));
    }
    // Around the edges of the open list: 17 and more scattered faults of distinct readings.
    for (const std::size_t scattered : {15, 16, 17, 18, 40}) {
        const std::size_t n = 20 * scattered + 20;
        std::vector<double> pres = fall(n);
        for (std::size_t f = 0; f < scattered; ++f) pres[10 + 20 * f] = 200 + 50 * f;
        records.emplace_back(pres, timerOf(n));
    }
    std::size_t judged = 0, ambiguous = 0;
    for (const auto& [pres, timer] : records) {
        const PressureJudgement j = judgePressure(pres, timer);
        const double interval = medianFrameInterval(timer);
        const FrameListStretches ref = stretchesByFrameList(pres, timer, interval);
        if (!(interval > 0) || ref.finite.size() < 3) {
            EXPECT_TRUE(j.glitches.empty() && !j.ambiguous);
            continue;
        }
        ++judged;
        const auto cast =
            std::find_if(ref.stretches.begin(), ref.stretches.end(),
                         [&](const PressureStretch& s) { return sameStretch(s, j.cast); });
        ASSERT_NE(cast, ref.stretches.end()) << pres.size() << " frames: no such cast";
        if (j.ambiguous) {
            ++ambiguous;
            EXPECT_TRUE(j.glitches.empty());
            EXPECT_TRUE(
                std::any_of(ref.stretches.begin(), ref.stretches.end(),
                            [&](const PressureStretch& s) { return sameStretch(s, j.rival); }));
            continue;
        }
        const std::size_t castIndex = static_cast<std::size_t>(cast - ref.stretches.begin());
        std::vector<std::size_t> glitches;
        for (std::size_t q = 0; q < ref.finite.size(); ++q)
            if (ref.stretchOf[q] != castIndex) glitches.push_back(ref.finite[q]);
        EXPECT_EQ(j.glitches, glitches) << pres.size() << " frames";
    }
    // The table reaches both outcomes.
    EXPECT_GT(ambiguous, 20u);
    EXPECT_GT(judged - ambiguous, 100u);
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
    InstrumentSet instruments = instrumentsOf(c);
    EXPECT_TRUE(remove_pressure_glitches(instruments));
    const Value DatC = testing::listsOf(instruments).DatC;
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

// A profiler whose cast cannot be told from its faults: one line naming it and both stretches,
// nothing changed, and the pass says so.
TEST(RemovePressureGlitches, ACastThatCannotBeToldIsRefusedWithOneLine) {
    const std::size_t n = 40;
    std::vector<double> stepped = fall(n);
    for (std::size_t k = 20; k < n; ++k) stepped[k] += 500;
    const test::Cells c = test::cellsOf({
        {{{"TIMER", {timerOf(n)}}, {"PRES", {stepped}}},
         {},
         "Profiler",
         {{"INSTRUMENT", "SATHPR"}, {"SN", "0001"}}},
    });
    CapturePrint out;
    InstrumentSet instruments = instrumentsOf(c);
    EXPECT_FALSE(remove_pressure_glitches(instruments));
    EXPECT_EQ(out.text(),
              "master_level1b_level2: pressure of instrument 1 (SATHPR0001) cannot be told from "
              "its faults: frames 1 to 20 (1 to 3.85 dbar) and frames 21 to 40 (504 to 506.85 "
              "dbar) are out of reach of each other for a profiler at 5 m/s\n");
    EXPECT_TRUE(testing::listsOf(instruments).DatC.equals(c.DatC));
}

// Two recordings of one logger file, a day apart, each with its timer started again: the
// profiler is back at the surface when the second begins. The logger's stamps say how long it
// had; without them the time across the restart is unknown and each recording is judged on its
// own, so a glitch in the first frame after the restart is still found.
TEST(RemovePressureGlitches, RecordingsAcrossATimerRestartAreJudgedOnTheirOwn) {
    const std::size_t n = 20;
    std::vector<double> pres = fall(n), timer = timerOf(n), date(n, 2008067), time;
    pres.insert(pres.end(), pres.begin(), pres.end());
    timer.insert(timer.end(), timer.begin(), timer.end());
    date.insert(date.end(), n, 2008068);
    for (std::size_t k = 0; k < 2 * n; ++k) {  // 14:05:33 on, HHMMSSmmm
        const double ms = 250 * double(k % n);
        time.push_back(140533000 + std::fmod(ms, 1000) + 1000 * std::floor(ms / 1000));
    }
    struct Case {
        std::string what;
        bool stamps;
        std::vector<double> pres;
        std::string console;
    };
    const std::vector<Case> cases = {
        {"with stamps", true, pres, ""},
        {"without stamps", false, pres, ""},
        {"without stamps, a glitch after the restart", false, with(pres, {n}, 1304.7),
         "master_level1b_level2: pressure glitch in instrument 1, frame 21: 1304.7 dbar set to "
         "NaN\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        test::Instrument profiler{{{"TIMER", {timer}}, {"PRES", {k.pres}}}, {}};
        if (k.stamps) {
            profiler.sensors.push_back({"DATETAG", {date}});
            profiler.sensors.push_back({"TIMETAG2", {time}});
        }
        const test::Cells c = test::cellsOf({profiler});
        CapturePrint out;
        InstrumentSet instruments = instrumentsOf(c);
        EXPECT_TRUE(remove_pressure_glitches(instruments));
        EXPECT_EQ(out.text(), k.console);
    }
}

}  // namespace
}  // namespace pressure_glitches_test
}  // namespace kelvara
