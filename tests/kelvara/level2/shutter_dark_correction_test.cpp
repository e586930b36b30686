// Shutter dark subtraction and its front ends per instrument kind.
#include "kelvara/level2/shutter_dark_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "tests/support/instrument_set_of.h"

namespace kelvara::shutter_dark_test {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Series = std::vector<double>;

// One sensor of an instrument. Each entry of channels is one channel's series over the frames, so
// all channels of an instrument need the same length; ext is the comma-separated list of channel
// names.
struct Sensor {
    std::string name, ext;
    std::vector<Series> channels;
};

// Level cells built instrument by instrument.
struct Cells : testing::SetLists {
    // Appends one cell to each of eight lists, so that a given position means the same instrument
    // in all of them. A list that missed its append would shift later instruments against the
    // rest. sensors must not be empty, and its first sensor needs at least one channel, because
    // front() is taken of both.
    void add(const std::string& type, const std::string& frameType, const std::string& calDark,
             const std::vector<Sensor>& sensors) {
        std::vector<std::string> names, exts;
        std::vector<Value> data, units;
        for (const Sensor& s : sensors) {
            names.push_back(s.name);
            exts.push_back(s.ext);
            std::vector<Value> channels;
            for (const Series& ch : s.channels) channels.push_back(Value::row(ch));
            data.push_back(Value::cellRow(std::move(channels)));
            // Each sensor gets an empty units row, which keeps UnitsC aligned with DatC sensor by
            // sensor.
            units.push_back(Value::cellRow({}));
        }
        SensorC.appendCell(Value::cellstrRow(names));
        ExtC.appendCell(Value::cellstrRow(exts));
        UnitsC.appendCell(Value::cellRow(std::move(units)));
        DatC.appendCell(Value::cellRow(std::move(data)));
        // The frame positions are a copy of the first channel of whichever sensor comes first, not
        // of one looked up by name. With POSFRAME first they are 1, 2, 3 and so on; a list
        // starting with TIMER puts the times here.
        PosFrameC.appendCell(Value::row(sensors.front().channels.front()));
        Instrument_TypeC.appendCell(Value(type));
        // Stored spelling; the selection ignores case.
        ASensorC.appendCell(Value::cellstrRow({"FrameType", "CalDark"}));
        // Values pair with the names in ASensorC by position. Every instrument therefore starts
        // with two ancillary entries, and a mark added by the correction becomes the third.
        ADatC.appendCell(Value::cellstrRow({frameType, calDark}));
    }
    // index holds one-based instrument numbers. The cells are passed as const, so a test can
    // compare the result with the same object afterwards as its untouched input.
    InstrumentLists run(ShutterDarkFrontEnd& f, const Value& index) const {
        return testing::listsOf(f(index, *this));
    }
};

Series numbers(const Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

// Gives n values rising by one from first: counter(3) is 1, 2, 3 as a frame counter, and
// counter(3, 0) is 0, 1, 2 as times.
Series counter(std::size_t n, double first = 1) {
    Series s(n);
    for (std::size_t k = 0; k < n; ++k) s[k] = first + static_cast<double>(k);
    return s;
}

template <class F>
Series map(const Series& t, F f) {
    Series out;
    for (double x : t) out.push_back(f(x));
    return out;
}

// A profiler with frame counter, timer at `times` and the sensor ED of the given channels.
std::vector<Sensor> profiler(const Series& times, std::vector<Series> ed,
                             std::vector<Sensor> more = {}) {
    // The order is fixed, and the tests rely on it: ED is at sensor index 2 and whatever is passed
    // in more starts at index 3. POSFRAME is as long as times, so the ED series must have that
    // length too.
    std::vector<Sensor> s{{"POSFRAME", "POSFRAME", {counter(times.size())}},
                          {"TIMER", "SEC", {times}},
                          {"ED", "412,443,490", std::move(ed)}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

// All three indices are zero-based, unlike the one-based numbers given to run. The result refers
// into r, which has to outlive it.
const Value& channel(const InstrumentLists& r, std::size_t instrument, std::size_t sensor,
                     std::size_t ch) {
    return r.DatC.cellAt(instrument).cellAt(sensor).cellAt(ch);
}

void expectNear(const Series& got, const Series& want, const std::string& what) {
    // A length mismatch ends this helper before the loop can read past the end of got; the calling
    // test goes on. A NaN in got fails the comparison below, since no distance to NaN is within
    // the tolerance.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-9) << what << " [" << k << "]";
}

std::string lastAncillary(const Value& c, std::size_t instrument) {
    // Marks are appended at the end, so the last entry shows whether one was added. An empty list
    // gives an empty string.
    const Value& list = c.cellAt(instrument);
    return list.numel() ? list.cellAt(list.numel() - 1).text() : std::string();
}

class ShutterDark : public ::testing::Test {
  protected:
    // Deglitching is off unless a test switches it on in its body. Globals outlive a test, so
    // TearDown clears them to keep one test's setting out of the next.
    void SetUp() override { platform::runtime::setGlobal("SHUT_DARK_DEGLITCH", Value("OFF")); }
    void TearDown() override { platform::runtime::clearGlobals(); }
};

// The dark signal is a cubic in time: the not-a-knot spline through five dark frames gives it back
// exactly at every light time, so the corrected values are the light signal alone.
TEST_F(ShutterDark, ProfilerDarkCubicIsRemovedExactlyAndDeglitchingIsMarked) {
    auto darkAt = [](double t) { return 2 + 0.3 * t - 0.05 * t * t + 0.01 * t * t * t; };
    // The dark times run from -0.5 to 10.5 and so enclose the light times 0 to 10. Without that,
    // padding would add flat ends that are off the cubic, and the exact result would be lost.
    const Series lightT = counter(11, 0), darkT{-0.5, 2.5, 5, 7, 10.5};
    // Both settings must give the same corrected numbers, because a smooth dark signal has no
    // spike to remove; they differ in the mark on the dark instrument alone.
    for (const char* deglitch : {"OFF", "ON"}) {
        platform::runtime::setGlobal("SHUT_DARK_DEGLITCH", Value(deglitch));
        Cells c;
        c.add("Profiler", "ShutterLight", "Shutter",
              profiler(lightT, {map(lightT, [&](double t) { return 100 + darkAt(t); }),
                                map(lightT, [&](double t) { return 50 + 2 * darkAt(t); }),
                                map(lightT, [&](double t) { return 7 + darkAt(t); })}));
        c.add("Profiler", "ShutterDark", "Shutter",
              profiler(darkT,
                       {map(darkT, darkAt), map(darkT, [&](double t) { return 2 * darkAt(t); }),
                        map(darkT, darkAt)}));
        CapturePrint cap;
        const InstrumentLists r = c.run(profiler_shutter_dark_correction, Value::row({1, 2}));
        EXPECT_EQ(cap.text(), "") << deglitch;
        // At time 10 the dark is 2 + 3 - 5 + 10 = 10, the light value is 110, and 100 remains.
        expectNear(numbers(channel(r, 0, 2, 0)), Series(11, 100), "412");
        expectNear(numbers(channel(r, 0, 2, 1)), Series(11, 50), "443");
        expectNear(numbers(channel(r, 0, 2, 2)), Series(11, 7), "490");
        EXPECT_TRUE(r.DatC.cellAt(1).equals(c.DatC.cellAt(1))) << "dark data stay";
        EXPECT_EQ(lastAncillary(r.ASensorC, 0), "SHUTTER_DARK_CORRECTED");
        EXPECT_EQ(lastAncillary(r.ADatC, 0), "ED");
        const bool on = std::string(deglitch) == "ON";
        EXPECT_EQ(r.ASensorC.cellAt(1).numel(), on ? 3u : 2u) << deglitch;
        if (on) {
            EXPECT_EQ(lastAncillary(r.ASensorC, 1), "SHUTTER_DARK_DEGLITCH");
            EXPECT_EQ(lastAncillary(r.ADatC, 1), "ON");
        }
        // The light times rise throughout and hold no NaN, so no frame is trimmed and the
        // positions stay equal as well.
        EXPECT_TRUE(r.SensorC.equals(c.SensorC) && r.ExtC.equals(c.ExtC) &&
                    r.UnitsC.equals(c.UnitsC) && r.PosFrameC.equals(c.PosFrameC));
    }
}

// Darks inside the light range are padded with copies of their end frames; NaN dark points leave
// only their own channel's spline, and a channel with fewer than two dark points stays as it was.
TEST_F(ShutterDark, PaddingNaNDarkPointsAndChannelsWithoutDarks) {
    const Series lightT = counter(11, 0), darkT{2, 5, 8};
    Cells c;
    c.add("Reference", "ShutterLight", "Shutter",
          profiler(lightT, {Series(11, 20), Series(11, 30), Series(11, 40)}));
    c.add("Reference", "ShutterDark", "Shutter",
          profiler(darkT, {{1, 2, 3}, {kNaN, 4, 6}, {kNaN, kNaN, kNaN}}));
    CapturePrint cap;
    const InstrumentLists r = c.run(reference_shutter_dark_correction, Value::row({1, 2}));
    EXPECT_EQ(cap.text(),
              "shutter_dark_correction: WARNING! ED channel 490 has fewer than two dark values; "
              "not corrected\n");
    // Points (0,1) (2,1) (5,2) (8,3) (10,3): the ends equal the light minus the nearest dark.
    const Series first = numbers(channel(r, 0, 2, 0));
    // The checks are made at times that are themselves dark points, where the spline must equal
    // the dark value whatever its shape in between: at time 5 the dark is 2, so 20 - 2 = 18.
    EXPECT_NEAR(first.front(), 19, 1e-12);
    EXPECT_NEAR(first[2], 19, 1e-12);
    EXPECT_NEAR(first[5], 18, 1e-12);
    EXPECT_NEAR(first.back(), 17, 1e-12);
    // Padding copies the NaN too; (5,4) (8,6) (10,6) remain: a parabola.
    const Series second = numbers(channel(r, 0, 2, 1));
    // Light times 0 to 4 lie before the first remaining dark point at 5. They must still get a
    // number, though its size is not checked.
    for (std::size_t k = 0; k < second.size(); ++k) EXPECT_FALSE(std::isnan(second[k])) << k;
    // Again at the dark points: 30 - 4 = 26 at time 5 and 30 - 6 = 24 at times 8 and 10.
    EXPECT_NEAR(second[5], 26, 1e-12);
    EXPECT_NEAR(second[8], 24, 1e-12);
    EXPECT_NEAR(second[10], 24, 1e-12);
    EXPECT_EQ(numbers(channel(r, 0, 2, 2)), Series(11, 40));
}

// Deglitching marks a spike's neighbourhood NaN; those points leave only their channels' splines,
// so no corrected value becomes NaN.
TEST_F(ShutterDark, DeglitchedDarkPointsDoNotSpreadNaN) {
    platform::runtime::setGlobal("SHUT_DARK_DEGLITCH", Value("ON"));
    const Series t = counter(12, 0);
    std::vector<Series> dark(12, Series(12, 1)), light(12, Series(12, 10));
    // One spike in channel 5 at frame 3. Left in, it would make the corrected value there 10 - 50
    // = -40; with it removed, the remaining dark points are all 1 and every channel must come to
    // 10 - 1 = 9.
    dark[5][3] = 50;
    Cells c;
    c.add("Profiler", "ShutterLight", "Shutter", profiler(t, light));
    c.add("Profiler", "ShutterDark", "Shutter", profiler(t, dark));
    CapturePrint cap;
    const InstrumentLists r = c.run(profiler_shutter_dark_correction, Value::row({1, 2}));
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(lastAncillary(r.ASensorC, 1), "SHUTTER_DARK_DEGLITCH");
    for (std::size_t ch = 0; ch < 12; ++ch)
        expectNear(numbers(channel(r, 0, 2, ch)), Series(12, 9), "channel " + std::to_string(ch));
}

// Without a single light time there is nothing to subtract at: the sensor keeps its data.
TEST_F(ShutterDark, OnlyNaNLightTimesLeaveTheSensorAsItWas) {
    const Series t = counter(4, 0);
    Cells c;
    // The NaN values are in TIMER alone; the ED values are good numbers and POSFRAME still counts
    // 1 to 4.
    c.add("Profiler", "ShutterLight", "Shutter",
          profiler(Series(4, kNaN), {Series(4, 3), Series(4, 3), Series(4, 3)}));
    c.add("Profiler", "ShutterDark", "Shutter",
          profiler(t, {Series(4, 1), Series(4, 1), Series(4, 1)}));
    CapturePrint cap;
    const InstrumentLists r = c.run(profiler_shutter_dark_correction, Value::row({1, 2}));
    EXPECT_EQ(
        cap.text(),
        "WARNING: ED data consists only from NaN's; Shutter dark correction is not applied\n");
    // An uncorrected sensor must not carry the corrected mark, and its frames must not be trimmed,
    // although frames without a time are dropped when a correction does take place.
    EXPECT_TRUE(r.DatC.equals(c.DatC) && r.ASensorC.equals(c.ASensorC) &&
                r.PosFrameC.equals(c.PosFrameC));
}

// Frames after the largest light time and frames without a time leave the corrected sensor, the
// instrument's other sensors and its frame positions alike.
TEST_F(ShutterDark, TrimmedLightFramesLeaveTheWholeInstrument) {
    // After the changes below the times are 0, 1, 2, NaN, 4, 5, 6, 7, 5, 4. Index 3 goes for lack
    // of a time, and indices 8 and 9 go because they follow the largest time, 7.
    Series lightT = counter(10, 0);
    lightT[3] = kNaN;
    lightT[8] = 5;  // the largest time is at frame 8 (index 7)
    lightT[9] = 4;
    // Two dark points make the spline a straight line, and 0 to 9 encloses the light times. The
    // third channel's dark runs from 0 to 9 and so equals the time, which turns 30 + t into a
    // constant 30.
    const Series darkT{0, 9};
    Cells c;
    c.add("Profiler", "ShutterLight", "Shutter",
          profiler(lightT, {counter(10, 10), counter(10, 20), counter(10, 30)},
                   {{"PRES", "PRES", {counter(10, 100)}}}));
    c.add("Profiler", "ShutterDark", "Shutter", profiler(darkT, {{1, 1}, {2, 2}, {0, 9}}));
    const InstrumentLists r = c.run(profiler_shutter_dark_correction, Value::row({1, 2}));
    // At the frames that stay, time and zero-based index are the same number, so this one list
    // gives the expected values of every sensor.
    const Series kept{0, 1, 2, 4, 5, 6, 7};
    expectNear(numbers(channel(r, 0, 2, 0)), map(kept, [](double k) { return 10 + k - 1; }), "ED");
    expectNear(numbers(channel(r, 0, 2, 2)), map(kept, [](double) { return 30.0; }), "ED 490");
    expectNear(numbers(channel(r, 0, 0, 0)), map(kept, [](double k) { return k + 1; }), "POSFRAME");
    expectNear(numbers(channel(r, 0, 3, 0)), map(kept, [](double k) { return 100 + k; }), "PRES");
    expectNear(numbers(r.PosFrameC.cellAt(0)), map(kept, [](double k) { return k + 1; }), "frames");
    // Trimming concerns the light instrument; the dark one keeps both its frames.
    EXPECT_EQ(numbers(r.PosFrameC.cellAt(1)), (Series{1, 2}));
}

// Every light instrument of a kind is corrected, each with the dark instrument of the same rank.
TEST_F(ShutterDark, EveryPairOfAKindIsCorrected) {
    const Series t = counter(4, 0);
    Cells c;
    // The order becomes dark, light, dark, light. Pairing thus goes by rank among the lights and
    // among the darks, not by position in the cells.
    for (double offset : {1.0, 5.0}) {
        c.add("Dks", "ShutterDark", "Shutter",
              profiler(t, {Series(4, offset), Series(4, 0), Series(4, 0)}));
        c.add("Dks", "ShutterLight", "Shutter",
              profiler(t, {Series(4, 10), Series(4, 10), Series(4, 10)}));
    }
    // No TIMER needed: the frame counter is the time axis.
    for (std::size_t i = 0; i < 4; ++i) {
        Value names = c.SensorC.cellAt(i);
        names.setCell(1, Value("TILT"));
        c.SensorC.setCell(i, names);
    }
    CapturePrint cap;
    const InstrumentLists r = c.run(dks_shutter_dark_correction, Value::row({1, 2, 3, 4}));
    EXPECT_EQ(cap.text(), "");
    // The first light takes the dark of 1 and gives 10 - 1 = 9, the second takes the dark of 5 and
    // gives 5. Using the first dark twice would give 9 in both.
    EXPECT_EQ(numbers(channel(r, 1, 2, 0)), Series(4, 9));
    EXPECT_EQ(numbers(channel(r, 3, 2, 0)), Series(4, 5));
    EXPECT_EQ(lastAncillary(r.ADatC, 1), "ED");
    EXPECT_EQ(lastAncillary(r.ADatC, 3), "ED");
}

// Selections that stop a front end: its lines, and the cells as they came.
TEST_F(ShutterDark, FrontEndsThatStopLeaveTheCells) {
    const Series t = counter(3, 0);
    const std::vector<Sensor> full = profiler(t, {t, t, t});
    // full is ordered POSFRAME, TIMER, ED, so each of these two lists lacks exactly one coordinate
    // sensor.
    const std::vector<Sensor> noTimer{full[0], full[2]};
    const std::vector<Sensor> noPos{full[1], full[2]};
    // frame and dark become the FrameType and CalDark values. sensors points at one of the local
    // lists above, which must outlive the cases.
    struct Instrument {
        std::string frame, dark;
        const std::vector<Sensor>* sensors;
    };
    struct Case {
        const char* what;
        ShutterDarkFrontEnd* f;
        std::string type;
        std::vector<Instrument> instruments;
        // The complete printed text, so an empty string demands that nothing is printed.
        std::string lines;
    };
    const std::string p = "profiler_shutter_dark_correction: ";
    const std::vector<Case> cases{
        {"two light, one dark",
         profiler_shutter_dark_correction,
         "Profiler",
         {{"ShutterLight", "Shutter", &full},
          {"ShutterLight", "Shutter", &full},
          {"ShutterDark", "Shutter", &full}},
         p + "WARNING!! different number of shutter light and dark sensors\n" + p +
             "SHUTTER DARK CORRECTION WILL BE NOT CARRIED OUT\n"},
        {"reference light without dark",
         reference_shutter_dark_correction,
         "Reference",
         {{"ShutterLight", "Shutter", &full}},
         "reference_shutter_dark_correction: ERROR: different number of shutter light and dark "
         "sensors\n"},
        {"dks light without dark",
         dks_shutter_dark_correction,
         "Dks",
         {{"ShutterLight", "Shutter", &full}},
         "dks_shutter_dark_correction: ERROR: different number of shutter light and dark "
         "sensors\n"},
        {"no shutter frames",
         profiler_shutter_dark_correction,
         "Profiler",
         {{"Normal", "Pixel", &full}},
         ""},
        {"light frames without dark mode: no subtraction, checks still run",
         profiler_shutter_dark_correction,
         "Profiler",
         {{"ShutterLight", "Pixel", &noPos}},
         p + "missing POSFRAME\n"},
        {"reference without TIMER",
         reference_shutter_dark_correction,
         "Reference",
         {{"ShutterLight", "Shutter", &noTimer}, {"ShutterDark", "Shutter", &noTimer}},
         "reference_shutter_dark_correction: ERROR: missing TIMER\n"},
        {"dks without POSFRAME",
         dks_shutter_dark_correction,
         "Dks",
         {{"ShutterLight", "Shutter", &noPos}, {"ShutterDark", "Shutter", &noPos}},
         "dks_shutter_dark_correction: missing sensor POSFRAME\n"},
        {"light frames without dark mode, all sensors: nothing applied",
         profiler_shutter_dark_correction,
         "Profiler",
         {{"ShutterLight", "Pixel", &full}},
         ""},
    };
    for (const Case& k : cases) {
        Cells c;
        std::vector<double> index;
        for (const Instrument& i : k.instruments) {
            c.add(k.type, i.frame, i.dark, *i.sensors);
            // size() is read before the push, so the numbers run 1, 2, 3 in step with the
            // instruments added.
            index.push_back(static_cast<double>(index.size() + 1));
        }
        CapturePrint cap;
        const InstrumentLists r = c.run(*k.f, Value::row(index));
        EXPECT_EQ(cap.text(), k.lines) << k.what;
        EXPECT_TRUE(r.DatC.equals(c.DatC) && r.ASensorC.equals(c.ASensorC) &&
                    r.ADatC.equals(c.ADatC) && r.PosFrameC.equals(c.PosFrameC))
            << k.what;
    }
}

// A light instrument missing from the coordinate table takes the fallback column (the light one
// is column 1 when the light instrument comes first); a table without it is a run-time error.
TEST_F(ShutterDark, CoordinateFallbackColumns) {
    const Series t = counter(3, 0);
    Cells c;
    c.add("Profiler", "ShutterLight", "Shutter",
          profiler(t, {Series(3, 5), Series(3, 5), Series(3, 5)}));
    c.add("Profiler", "ShutterDark", "Shutter",
          profiler(t, {Series(3, 1), Series(3, 1), Series(3, 1)}));
    Value table = Value::cell(2, 2);
    // Cells alternate between the frame counter and the time, matching the order in
    // "POSFRAME,SEC". Both instruments get the same coordinates.
    for (std::size_t j = 0; j < 4; ++j) table.setCell(j, Value::row(j % 2 ? t : counter(3)));
    auto run = [&](const Value& coordTable, const Value& ids) {
        return shutter_dark_correction(Value::cellstrRow({"ED"}), coordTable, Value("POSFRAME,SEC"),
                                       Value(1.0), Value(2.0), Value::row({0, 0}), ids, c);
    };
    CapturePrint cap;
    // Ids 7 and 8 match neither instrument 1 nor instrument 2, hence the same warning twice. The
    // correction still goes through with the fallback columns: 5 - 1 = 4.
    const InstrumentLists r = testing::listsOf(run(table, Value::row({7, 8})));
    EXPECT_EQ(cap.text(),
              "shutter_dark_correction: WARNING! Coordinates do not match:  ED\n"
              "shutter_dark_correction: WARNING! Coordinates do not match:  ED\n");
    EXPECT_EQ(numbers(channel(r, 0, 2, 0)), Series(3, 4));
    // This table has a single counter and time pair, listed under id 7, so the fallback cannot be
    // met and the call must throw instead of returning data.
    Value narrow = Value::cell(2, 1);
    narrow.setCell(0, Value::row(counter(3)));
    narrow.setCell(1, Value::row(t));
    EXPECT_THROW(run(narrow, Value(7.0)), platform::runtime::RuntimeError);
}

}  // namespace
}  // namespace kelvara::shutter_dark_test
