#include "kelvara/corrections/deglitch_dat2.h"

#include <gtest/gtest.h>

#include "cells.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/view.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {
namespace {

using namespace kelvara::testing;
using platform::runtime::CapturePrint;

struct Instrument {
    Value sensors, ext, dat;
};

// Cells of two instruments; the second is a bystander that must never change.
Instrument withBystander(const std::vector<std::string>& names, const std::vector<std::string>& ext,
                         const std::vector<Value>& data) {
    Instrument in;
    std::vector<Value> e;
    for (const auto& x : ext) e.push_back(Value(x));
    in.sensors = cells({texts(names), texts({"Es"})});
    in.ext = cells({Value::cellRow(e), cells({Value("ES_412")})});
    in.dat = cells({Value::cellRow(data), cells({channels({{1, 100, 1, 100, 1, 100}})})});
    return in;
}

std::vector<double> flagsOf(const DeglitchDat2Result& r) {
    return r.crit_final_ind.isEmpty() ? std::vector<double>{} : numbersOf(r.crit_final_ind);
}

TEST(DeglitchDat2, WorkedExample) {
    const Instrument in = withBystander({"Lu"}, {"LU_412"}, {channels({{10, 10, 10, 50, 10, 10}})});
    DeglitchDat2Result r = deglitch_dat2(in.sensors, in.ext, in.dat, 1, 1, Value(), Value());
    EXPECT_EQ(flagsOf(r), std::vector<double>{4});
    EXPECT_EQ(numbersOf(r.Dat1C.cellAt(0).cellAt(0).cellAt(0)),
              (std::vector<double>{10, 10, 10, 10, 10}));
    EXPECT_TRUE(r.Dat1C.cellAt(1).equals(in.dat.cellAt(1)));
    r = deglitch_dat2(in.sensors, in.ext, in.dat, 2, 1, Value(), Value());
    EXPECT_TRUE(flagsOf(r).empty());
    EXPECT_TRUE(r.Dat1C.equals(in.dat));
}

TEST(DeglitchDat2, ACallersCopyIsLeftWholeAndAGivenAwayRecordIsCutTheSame) {
    // The cut takes the channels out of the instrument it is given: a caller that keeps its
    // record must find it whole, one that gives it away gets the same cut.
    const Instrument in = withBystander(
        {"Lu", "Ed"}, {"LU_412", "ED_412,ED_443"},
        {channels({{10, 10, 10, 50, 10, 10}}), channels({{2, 2, 2, 2, 2, 2}, {3, 3, 3, 4, 3, 3}})});
    const DeglitchDat2Result kept =
        deglitch_dat2(in.sensors, in.ext, in.dat, 1, 1, Value(), Value());
    EXPECT_EQ(numbersOf(in.dat.cellAt(0).cellAt(0).cellAt(0)),
              (std::vector<double>{10, 10, 10, 50, 10, 10}));
    EXPECT_EQ(numbersOf(in.dat.cellAt(0).cellAt(1).cellAt(1)),
              (std::vector<double>{3, 3, 3, 4, 3, 3}));
    EXPECT_EQ(numbersOf(kept.Dat1C.cellAt(0).cellAt(1).cellAt(1)),
              (std::vector<double>{3, 3, 3, 3, 3}));
    Value given = Value::cellRow({cells({channels({{10, 10, 10, 50, 10, 10}}),
                                         channels({{2, 2, 2, 2, 2, 2}, {3, 3, 3, 4, 3, 3}})}),
                                  in.dat.cellAt(1)});
    const DeglitchDat2Result cut =
        deglitch_dat2(in.sensors, in.ext, std::move(given), 1, 1, Value(), Value());
    EXPECT_TRUE(cut.Dat1C.equals(kept.Dat1C));
    EXPECT_TRUE(cut.crit_final_ind.equals(kept.crit_final_ind));
}

// Multiplicative noise of a few per cent, so the spread is not degenerate.
std::vector<double> noisy(std::size_t n, double level, const std::vector<double>& pattern) {
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = level * pattern[k % pattern.size()];
    return v;
}

TEST(DeglitchDat2, PooledFlagsFrameOneRuleAndUntestedSensorsLoseFramesToo) {
    // Frame 2 glitched in Lu: frames 1 to 3 go; frame 7 glitched in the second channel of Ed.
    // FRAME and TILT are never tested but lose the frames; a zero reading in FRAME is ignored.
    const std::vector<double> pattern = {0.98, 1.0, 1.02, 0.99, 1.01};
    std::vector<double> lu = noisy(10, 10, pattern), ed2 = noisy(10, 10, pattern);
    lu[1] *= 10;
    ed2[6] *= 10;
    const Instrument in =
        withBystander({"Lu", "frame", "Tilt", "Ed"}, {"LU_412", "FRAME", "X", "ED_412,ED_443"},
                      {channels({lu}), channels({{1, 0, 3, 4, 5, 6, 7, 8, 9, 10}}),
                       channels({{5, 5, 5, 5, 5, 500, 5, 5, 5, 5}}),
                       channels({std::vector<double>(10, 2), ed2})});
    const DeglitchDat2Result r = deglitch_dat2(in.sensors, in.ext, in.dat, 5, 1, Value(), Value());
    EXPECT_EQ(flagsOf(r), (std::vector<double>{1, 2, 3, 7, 8}));
    EXPECT_EQ(numbersOf(r.Dat1C.cellAt(0).cellAt(1).cellAt(0)),
              (std::vector<double>{4, 5, 6, 9, 10}));
    EXPECT_EQ(numbersOf(r.Dat1C.cellAt(0).cellAt(2).cellAt(0)),
              (std::vector<double>{5, 5, 500, 5, 5}));
    EXPECT_EQ(r.Dat1C.cellAt(0).cellAt(3).cellAt(1).numel(), 5u);
}

TEST(DeglitchDat2, DarkChannelIgnoredAndPressureWindowStrict) {
    // PRES glitches at frames 3 and 16 flag 3, 4, 16, 17; the window 1.5 < |p| < 5.05 keeps
    // frame 4 only (frame 17 sits exactly at the deeper level). The glitch of the DARK
    // sensor's only channel is not judged.
    std::vector<double> pres = noisy(20, -5, {0.98, 1.0, 1.02, 0.99, 1.01});
    pres[2] = -51;
    pres[15] = -49.5;
    pres[16] = -5.05;
    std::vector<double> dark = noisy(20, 1, {1, 1.1, 0.9, 1.05, 0.95});
    dark[6] = 1000;
    const Instrument in =
        withBystander({"PRES", "DARK"}, {"PRES", "dark"}, {channels({pres}), channels({dark})});
    DeglitchDat2Result r = deglitch_dat2(in.sensors, in.ext, in.dat, 5, 1, Value(1.5), Value(5.05));
    EXPECT_EQ(flagsOf(r), std::vector<double>{4});
    EXPECT_EQ(r.Dat1C.cellAt(0).cellAt(1).cellAt(0).numel(), 19u);
    // No levels (the reference pass): no window even with a PRES sensor.
    r = deglitch_dat2(in.sensors, in.ext, in.dat, 5, 1, Value(), Value());
    EXPECT_EQ(flagsOf(r), (std::vector<double>{3, 4, 16, 17}));
    // A window holding no frame leaves the flags unrestricted.
    r = deglitch_dat2(in.sensors, in.ext, in.dat, 5, 1, Value(500.0), Value(600.0));
    EXPECT_EQ(flagsOf(r), (std::vector<double>{3, 4, 16, 17}));
    // Named otherwise, the dark channel is judged like any other.
    const Instrument judged =
        withBystander({"PRES", "DARK"}, {"PRES", "D_1"}, {channels({pres}), channels({dark})});
    r = deglitch_dat2(judged.sensors, judged.ext, judged.dat, 5, 1, Value(), Value());
    EXPECT_EQ(flagsOf(r), (std::vector<double>{3, 4, 7, 8, 16, 17}));
}

TEST(DeglitchDat2, ConstantChannelUsesTheLargeSpread) {
    const Instrument in =
        withBystander({"Lu"}, {"LU_412"}, {channels({{7, 7, 7, 7, 7, 7, 7, 7, 7, 0}})});
    // The last ratio is 0: one unit from the median, far inside 100000 spreads.
    const DeglitchDat2Result r =
        deglitch_dat2(in.sensors, in.ext, in.dat, 1e-6, 1, Value(), Value());
    EXPECT_EQ(flagsOf(r), std::vector<double>{10});
    const DeglitchDat2Result none =
        deglitch_dat2(in.sensors, in.ext, in.dat, 1, 1, Value(), Value());
    EXPECT_TRUE(flagsOf(none).empty());
}

TEST(DeglitchDat2, EveryFrameFlaggedDeletesNothingAndBatchDoesNotWait) {
    const Instrument in = withBystander({"Lu"}, {"LU_412"}, {channels({{1, 2, 4, 12, 48}})});
    platform::runtime::setGlobal("GUI_ENABLE", Value(0.0));
    CapturePrint cap;
    const DeglitchDat2Result r = deglitch_dat2(in.sensors, in.ext, in.dat, 0, 1, Value(), Value());
    platform::runtime::setGlobal("GUI_ENABLE", Value());
    EXPECT_EQ(flagsOf(r), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(r.Dat1C.equals(in.dat));
    EXPECT_EQ(cap.text(),
              "Data Reading Error: deglitch_dat.zs: All frames were found invalid, none will be "
              "removed\n");
}

TEST(DeglitchDat2, EveryFrameFlaggedWithWindowsWaitsUntilTheBoxIsClosed) {
    const Instrument in = withBystander({"Lu"}, {"LU_412"}, {channels({{1, 2, 4, 12, 48}})});
    platform::graphics::startGraphics();
    platform::graphics::setBatchMode(false);
    platform::runtime::setGlobal("GUI_ENABLE", Value(1.0));
    platform::graphics::scriptedUser().answer("OK");
    const DeglitchDat2Result r = deglitch_dat2(in.sensors, in.ext, in.dat, 0, 1, Value(), Value());
    platform::runtime::setGlobal("GUI_ENABLE", Value());
    EXPECT_EQ(platform::graphics::scriptedUser().pending(), 0u);
    const auto* headless =
        dynamic_cast<platform::graphics::HeadlessView*>(&platform::graphics::view());
    ASSERT_NE(headless, nullptr);
    EXPECT_EQ(headless->unansweredWaits(), 0);
    platform::graphics::scriptedUser().clear();
    platform::graphics::stopGraphics();
    EXPECT_TRUE(r.Dat1C.equals(in.dat));
}

TEST(DeglitchDat2, TooFewFramesAreNotJudged) {
    const Instrument in = withBystander({"Lu"}, {"LU_412"}, {channels({{1, 100}})});
    const DeglitchDat2Result r = deglitch_dat2(in.sensors, in.ext, in.dat, 0, 1, Value(), Value());
    EXPECT_TRUE(flagsOf(r).empty());
    EXPECT_TRUE(r.Dat1C.equals(in.dat));
}

}  // namespace
}  // namespace kelvara
