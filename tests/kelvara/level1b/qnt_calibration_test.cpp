/*
 * Checks how the Level 1b calibration turns raw channel counts into values, using small made-up
 * instruments. A test usually fills a Level1aCells with one instrument and its sensors, runs
 * calibrate() and reads nested cells: first index instrument, second sensor and, for units and
 * darks, third channel. The dark mode comes from the global AUTODARK, so a test that needs another
 * mode sets it before calling calibrate(). Helpers shared by several tests build the sensors, and
 * one rewrites their records as matrices so that both input forms can be compared.
 */
#include "kelvara/level1b/qnt_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "level_cells.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {
namespace {

using namespace kelvara::testing;
using platform::runtime::CapturePrint;

// SetUp runs before each test, so a test may overwrite AUTODARK without changing what the next one
// starts from. CAL takes the dark offset from a channel's coefficients, while BIN can take it from
// bins of the counts. BinnedDarkWithoutOptic3 relies on DARK_BINS being 2.
class QntCalibration : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::runtime::setGlobal("AUTODARK", Value("CAL"));
        platform::runtime::setGlobal("DARK_BINS", Value(2.0));
    }
    // The globals outlive the fixture object, so they are emptied here; otherwise other tests in
    // the same program could see them.
    void TearDown() override {
        platform::runtime::setGlobal("AUTODARK", Value());
        platform::runtime::setGlobal("DARK_BINS", Value());
    }
};

// Compares flat lists of numbers, so a caller that cares about shape or class has to check them
// separately.
bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        // A NaN expected and found is a match, which a plain == would deny.
        if (std::isnan(a[k]) && std::isnan(b[k])) continue;
        // The tolerance is relative to b, the expected value, but never below 1e-9: about 4.5e-5
        // for 45296.78, and 1e-9 for an expected 0.
        if (std::fabs(a[k] - b[k]) > 1e-9 * std::max(1.0, std::fabs(b[k]))) return false;
    }
    return true;
}

TEST_F(QntCalibration, EveryFitTypeTable) {
    const double nan = std::nan("");
    struct Case {
        std::string name;
        Channel channel;
        std::vector<double> expected;  // empty: the raw value is kept as the data
        // Only HHMM and GPSTIME change the unit in this table, because they turn a clock reading
        // into seconds; the other fits must leave it as it was.
        std::string unit = "u";
    };
    // POLYU takes these as rising powers: 2 + 1*5 + 3*5*5 = 82, and a count of 0 leaves 2. POLYF
    // takes the first as a factor and the others as roots: 2*(5-1)*(5-3) = 16, and 0 at the root
    // 1.
    const Value coef3 = Value::row({2, 1, 3});
    // Dark offset, scale and immersion factor: in water, (100 - 10) * 1 * 2 = 180.
    const Value cal = Value::row({10, 1, 2});
    // Text fits split the digits into groups. DDMM reads 4530.50 as 45 degrees and 30.5 minutes,
    // HHMM reads 1230 as 12*3600 + 30*60 = 45000 s, and GPSTIME reads 123456.78 as 43200 + 2040 +
    // 56.78 = 45296.78 s, while HHMMSS and DDMMYY keep the plain number. What cannot be read
    // depends on the fit: NaN under DDMM and COUNT, but 0 for the NaN record under DDMMYY and for
    // an unknown letter under GPSHEMI.
    const std::vector<Case> cases = {
        {"POLYU", {"C", Value::row({5, 0}), "POLYU", coef3}, {82, 2}},
        {"polyu lower case", {"C", Value::row({5}), "polyu", coef3}, {82}},
        {"POLYU text", {"C", textRecords({"5", "0 "}), "POLYU", coef3}, {82, 2}},
        {"POLYF", {"C", Value::row({5, 1}), "POLYF", coef3}, {16, 0}},
        {"OPTIC1", {"ES_412", Value::row({100, 104}), "OPTIC1", cal}, {180, 188}},
        {"OPTIC2", {"ES_412", Value::row({100, 105}), "OPTIC2", cal}, {180, 190}},
        {"POLYL", {"C", Value::row({3, 4}), "POLYL"}, {3, 4}},
        {"NONE none", {"none", Value::row({3, 4}), "NONE"}, {-999, -999}},
        {"NONE id", {"412.5", Value::row({3, 4}), "NONE"}, {3, 4}},
        {"AF numbers", {"C", Value::row({1.5, 2.5}), "AF"}, {1.5, 2.5}},
        {"AI text", {"C", textRecords({"12", " 7"}), "AI"}, {12, 7}},
        {"DDMM", {"C", textRecords({"4530.50", "0000.00"}), "DDMM"}, {45 + 30.5 / 60, 0}},
        {"DDMM none", {"C", textRecords({"ab", "cd"}), "DDMM"}, {nan, nan}},
        {"GPSPOS", {"C", textRecords({"4530.50"}), "GPSPOS"}, {45 + 30.5 / 60}},
        {"HHMM", {"C", textRecords({"1230", "0001"}), "HHMM"}, {45000, 60}, "'seconds'"},
        {"HHMMSS", {"C", textRecords({"123456"}), "HHMMSS"}, {123456}},
        {"DDMMYY", {"C", textRecords({"NaN   ", "150407"}), "DDMMYY"}, {0, 150407}},
        {"GPSTIME", {"C", textRecords({"123456.78"}), "GPSTIME"}, {45296.78}, "'seconds'"},
        {"GPSHEMI", {"C", textRecords({"N", "s", "E", "w", "X"}), "GPSHEMI"}, {1, -1, 1, -1, 0}},
        {"COUNT text",
         {"C", textRecords({"17", "3.5", "abc", "1 2", "  "}), "COUNT"},
         {17, 3.5, nan, nan, nan}},
        {"COUNT numbers", {"C", Value::row({4, 5}), "COUNT"}, {4, 5}},
        {"COUNTS of Level 1a", {"COUNTS", Value::column({7, 9}), "COUNTS"}, {7, 9}},
    };
    for (const Case& c : cases) {
        Level1aCells l;
        const auto i = l.instrument("Profiler", {"Media"}, {"Water"});
        l.sensor(i, "S", {c.channel});
        CapturePrint cap;
        const QntCalibrationResult r = l.calibrate();
        const Value& dat = r.DatC.cellAt(0).cellAt(0);
        EXPECT_TRUE(dat.isDouble()) << c.name;
        EXPECT_TRUE(sameNumbers(numbersOf(dat), c.expected)) << c.name;
        // The numeric counts went in as a row; calibrated data has one row per record and one
        // column per channel.
        EXPECT_EQ(dat.cols(), 1u) << c.name;
        EXPECT_EQ(r.UnitsC.cellAt(0).cellAt(0).cellAt(0).text(), c.unit) << c.name;
    }
}

// A long channel under POLYU gives each record exactly Horner's rule from zero, whatever the
// record's place among the others: infinities and NaN included, for several polynomial degrees.
TEST_F(QntCalibration, PolynomialsOfLongChannelsAreExactRecordByRecord) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> counts;
    for (int k = 0; k < 600; ++k)
        counts.push_back(std::ldexp(1.0 + k * 0.37, (k % 41) - 20) * (k % 3 ? 1 : -1));
    // The special values lie near the start, in the middle and at the very end, 599 being the last
    // record. Starting Horner's rule from zero matters for them: 0 * inf is NaN, so an infinite
    // count gives NaN even under the constant polynomial {3.5}, where a shortcut that returned 3.5
    // would fail.
    counts[7] = inf;
    counts[300] = -inf;
    counts[511] = std::nan("");
    counts[599] = 0;
    for (const std::vector<double>& coef :
         {std::vector<double>{3.5}, {0.1, -2.25}, {1e-3, 0.7, -1.3e-4, 2.5e-9}}) {
        Level1aCells l;
        const auto i = l.instrument("Profiler", {"Media"}, {"Water"});
        l.sensor(i, "S", {{"C", Value::row(counts), "POLYU", Value::row(coef)}});
        CapturePrint cap;
        const std::vector<double> got = numbersOf(l.calibrate().DatC.cellAt(0).cellAt(0));
        ASSERT_EQ(got.size(), counts.size());
        for (std::size_t k = 0; k < counts.size(); ++k) {
            double y = 0;
            // Highest power first: for {0.1, -2.25}, y goes from 0 to -2.25 and then to -2.25 *
            // count + 0.1. The unsigned p is tested before it is decremented, so the loop ends
            // after index 0.
            for (std::size_t p = coef.size(); p-- > 0;) y = y * counts[k] + coef[p];
            // NaN is unequal to itself and needs its own check. The other records are compared
            // without a tolerance, so an evaluation that rounds differently, for instance with the
            // terms regrouped, can fail here.
            if (std::isnan(y))
                EXPECT_TRUE(std::isnan(got[k])) << k;
            else
                EXPECT_EQ(got[k], y) << k;
        }
    }
}

// Text too short for its fit, or numbers under a fit that reads text, do not count as a failure:
// the channel keeps its raw value and nothing becomes NaN.
TEST_F(QntCalibration, NarrowTextRecordsAndUnreadableCountsStayRaw) {
    struct Case {
        std::string fit;
        Value raw;
    };
    // 123 is one digit short of HHMM, and 15040 and 12345 are one short of the six digits that
    // DDMMYY and GPSTIME read in EveryFitTypeTable.
    const std::vector<Case> cases = {
        {"DDMM", textRecords({"4", "5"})},   {"HHMM", textRecords({"123"})},
        {"DDMMYY", textRecords({"15040"})},  {"GPSTIME", textRecords({"12345"})},
        {"HHMMSS", Value::row({123456, 1})},
    };
    for (const Case& c : cases) {
        Level1aCells l;
        const auto i = l.instrument("Profiler", {"Media"}, {"Water"});
        l.sensor(i, "S", {{"C", c.raw, c.fit}});
        const QntCalibrationResult r = l.calibrate();
        EXPECT_TRUE(r.DatC.cellAt(0).cellAt(0).equals(c.raw)) << c.fit;
        // HHMM and GPSTIME set the unit to seconds when they convert, so an unchanged u shows that
        // raw data also keeps its raw unit.
        EXPECT_EQ(r.UnitsC.cellAt(0).cellAt(0).cellAt(0).text(), "u") << c.fit;
    }
    // COUNT with no number at all, and text under NONE or POLYL: the text records, one per
    // row; NONE with the channel id "none" blanks them all the same.
    for (const char* fitType : {"COUNT", "NONE", "polyl"}) {
        // In EveryFitTypeTable, COUNT turns abc into NaN because other records of that channel are
        // numbers. Here no record is one, so the whole channel stays text.
        Level1aCells l;
        const auto i = l.instrument("Profiler", {"Media"}, {"Water"});
        l.sensor(i, "S", {{"C", textRecords({"ab", "cd"}), fitType}});
        const Value dat = l.calibrate().DatC.cellAt(0).cellAt(0);
        ASSERT_TRUE(dat.isChar()) << fitType;
        EXPECT_EQ(dat.rowTexts(), (std::vector<std::string>{"ab", "cd"}));
    }
    Level1aCells l;
    const auto i = l.instrument("Profiler", {"Media"}, {"Water"});
    l.sensor(i, "S", {{"none", textRecords({"ab", "cd"}), "NONE"}});
    EXPECT_TRUE(l.calibrate().DatC.cellAt(0).cellAt(0).equals(Value::column({-999, -999})));
}

// Sensor S with `middle` between two channels that calibrate to {2, 4}.
Level1aCells betweenTwoGoodChannelsCells(const Channel& middle) {
    // POLYU with {0, 2} is 0 + 2 * count, so counts 1 and 2 become 2 and 4. A and C are alike, so
    // C's values tell whether a failure in the middle ended the sensor there or struck that
    // channel alone.
    Level1aCells l;
    const auto i = l.instrument("Profiler", {"Media"}, {"Water"});
    l.sensor(i, "S",
             {{"A", Value::row({1, 2}), "POLYU", Value::row({0, 2})},
              middle,
              {"C", Value::row({1, 2}), "POLYU", Value::row({0, 2})}});
    return l;
}

// Sensor S's data when `middle` lies between two channels that calibrate to {2, 4}.
std::vector<double> betweenTwoGoodChannels(const Channel& middle) {
    // The sensor's matrix is two records by three channels, listed column by column: places 0 and
    // 1 are A, 2 and 3 the middle channel, 4 and 5 C.
    return numbersOf(betweenTwoGoodChannelsCells(middle).calibrate().DatC.cellAt(0).cellAt(0));
}

// A channel that could not be calibrated is NaN, not placeholder ones or raw counts, and the
// failure is reported; earlier channels keep their values.
TEST_F(QntCalibration, UncalibratedChannelsAreNaNAndReported) {
    const Value coef3 = Value::row({2, 1, 3});
    struct Case {
        std::string name;
        Channel failing;
        // Text that must occur somewhere in the output, besides the failure line that is looked
        // for in every case.
        std::string line;
    };
    // The fifth field of a channel is its gains: Value() gives none and Value(2.0) gives two. The
    // trapped error comes from three records meeting a sensor whose first channel has two. The
    // unknown fit has no message of its own, so its text is just the start of the common failure
    // line.
    const std::vector<Case> cases = {
        {"POLYF without gains",
         {"B", Value::row({5, 5}), "POLYF", coef3, Value()},
         "qnt_calibration: S gains: 0"},
        {"POLYU without coefficients",
         {"B", Value::row({5, 5}), "POLYU", Value()},
         "qnt_calibration: calibration failed: S from channel B (no coefficients)"},
        {"POLYU two gains",
         {"B", Value::row({5, 5}), "POLYU", coef3, Value(2.0)},
         "qnt_calibration: check cal file; POLYU should have 1 gain"},
        {"unknown fit",
         {"B", Value::row({5, 5}), "XYZ", coef3},
         "qnt_calibration: calibration failed"},
        {"POLYF one coefficient",
         {"B", Value::row({5, 5}), "POLYF", Value(2.0)},
         "fpolyval: polynomial coefficient vector should have at least two elements"},
        {"OPTIC3 no INTTIME",
         {"B", Value::row({5, 5}), "OPTIC3", Value::row({1, 1, 1, 1})},
         "qnt_calibration: WARNING! Missing INTTIME"},
        {"trapped error",
         {"B", Value::row({5, 5, 5}), "POLYU", coef3},
         "Subscripted assignment dimension mismatch."},
    };
    for (const Case& c : cases) {
        CapturePrint cap;
        const std::vector<double> d = betweenTwoGoodChannels(c.failing);
        // The sensor keeps its full size of 2 by 3 after a failure. This has to be an ASSERT
        // because the lines below index up to place 5.
        ASSERT_EQ(d.size(), 6u) << c.name;
        EXPECT_EQ(d[0], 2) << c.name;
        EXPECT_EQ(d[1], 4) << c.name;
        // Places 4 and 5 belong to C, which is a good channel: a failure of this kind ends the
        // sensor, and everything from B onwards is NaN.
        for (std::size_t k = 2; k < 6; ++k) EXPECT_TRUE(std::isnan(d[k])) << c.name << " " << k;
        EXPECT_NE(cap.text().find(c.line), std::string::npos) << c.name << "\n" << cap.text();
        EXPECT_NE(cap.text().find("qnt_calibration: calibration failed: S from channel B"),
                  std::string::npos)
            << c.name << "\n"
            << cap.text();
    }
}

// An optical channel whose coefficients do not fit its gains is NaN and reported on its own;
// the sensor's later channels are still calibrated.
TEST_F(QntCalibration, OpticalChannelsThatDoNotFitTheirGainsAloneAreNaN) {
    struct Case {
        std::string name;
        Channel failing;
    };
    // One gain takes a row of three coefficients, and two gains take a row each, like the 2 by 3
    // matrix in integrationTimeCells. These cases have either a row or a coefficient too few.
    const std::vector<Case> cases = {
        {"OPTIC2 two gains, one row",
         {"B", Value::row({100, 104}), "OPTIC2", Value::row({10, 1, 2}), Value(2.0)}},
        {"OPTIC2 two coefficients", {"B", Value::row({100, 104}), "OPTIC2", Value::row({10, 1})}},
        {"OPTIC1 two gains, one row",
         {"B", Value::row({101, 105}), "OPTIC1", Value::row({10, 1, 2}), Value(2.0)}},
    };
    for (const Case& c : cases) {
        CapturePrint cap;
        const std::vector<double> d = betweenTwoGoodChannels(c.failing);
        ASSERT_EQ(d.size(), 6u) << c.name;
        // C is expected at 2 and 4 again, whereas the failures in
        // UncalibratedChannelsAreNaNAndReported leave it NaN.
        EXPECT_TRUE(sameNumbers(d, {2, 4, std::nan(""), std::nan(""), 2, 4})) << c.name;
        EXPECT_NE(cap.text().find("qnt_calibration: calibration failed: S B (coefficients do not "
                                  "fit the gains); its values are NaN"),
                  std::string::npos)
            << c.name << "\n"
            << cap.text();
    }
}

// Sensors reading the integration times of an INTTIME sensor, whose Ed channel calibrates by
// `edTimes`: Es comes before INTTIME (still raw), Ed after it (already converted); Ls has too few
// coefficients for OPTIC3, and a later OPTIC1 sensor gets the dark mode CAL, not BIN, from the
// OPTIC3 channels before it.
Level1aCells integrationTimeCells(const Value& edTimes) {
    Level1aCells l;
    // Two entries begin with E. If Ed took the 99, its first value with the times {1, 2} would be
    // (110 - 99 - 10) * 2 * 4 / 1 = 8 instead of 700.
    const auto i =
        l.instrument("Reference", {"FrameType", "Media", "offset_dark_es", "OFFSET_DARK_E"},
                     {"ShutterDark", "Water", "12.5", "99"});
    // OPTIC3 takes offset, scale and immersion factor, then a fourth coefficient that is divided
    // by the record's integration time: (count - shutter offset - 10) * 1 * 2 * 4 / time.
    const Value c4 = Value::row({10, 1, 2, 4});
    l.sensor(i, "Es", {{"ES_412", Value::row({122.5, 222.5}), "OPTIC3", c4}});
    // A sensor finds its times by the channel of its own name. There is none for Ls, which
    // therefore ends with the Missing INTTIME warning. {0, 1} leaves the Es times at 2 and 4, so
    // raw and converted times agree for that sensor.
    l.sensor(i, "INTTIME",
             {{"Es", Value::row({2, 4}), "POLYU", Value::row({0, 1})},
              {"Ed", Value::row({1, 2}), "POLYU", edTimes}});
    l.sensor(i, "Ed", {{"ED_412", Value::row({110, 210}), "OPTIC3", c4}});
    l.sensor(i, "Ls", {{"LS_412", Value::row({110, 210}), "OPTIC3", Value::row({10, 1, 2})}});
    // The numbers fill the matrix by columns, so its rows are {0, 1, 1} and {50, 1, 1}, one per
    // gain stage. With two gains, the remainder of a count by 2 is its stage: 401 is a count of
    // 400 at stage 1, whose offset is 50.
    const Value rows = Value::matrix(2, 3, {0, 50, 1, 1, 1, 1});
    l.sensor(i, "Lu", {{"LU_412", Value::row({401, 405, 801, 805}), "OPTIC1", rows, Value(2.0)}});
    return l;
}

// The records of every sensor whose channels are rows of numbers of one length, as one
// records-by-channels matrix: the form the Level 1b step reads them in.
Level1aCells withRecordMatrices(Level1aCells l) {
    for (std::size_t i = 0; i < l.DatC.numel(); ++i) {
        Value inst = l.DatC.cellAt(i);
        for (std::size_t j = 0; j < inst.numel(); ++j) {
            const Value& channels = inst.cellAt(j);
            // Sensors without channels, and data that is not a cell, are left as they are.
            if (!channels.isCell() || channels.numel() == 0) continue;
            const std::size_t n = channels.cellAt(0).numel();
            std::vector<double> all;
            // Turns false at the first channel that is not numeric, not a single row or not of the
            // first one's length; the sensor then stays a cell of channels.
            bool numbers = n > 0;
            for (std::size_t k = 0; k < channels.numel() && numbers; ++k) {
                const Value& c = channels.cellAt(k);
                numbers = c.isDouble() && c.rows() == 1 && c.numel() == n;
                if (numbers) all.insert(all.end(), c.numbers().begin(), c.numbers().end());
            }
            // The channels were appended one after another, which is the column order that
            // matrix() fills: {1, 2}, {5, 5}, {1, 2} become three columns of two records.
            if (numbers) inst.setCell(j, Value::matrix(n, channels.numel(), all));
        }
        // The changes were made on the local inst, so it is put back into l here.
        l.DatC.setCell(i, inst);
    }
    return l;
}

// A sensor's records given as one matrix, calibrated column by column where they lie, give what
// its channels given one by one give: data, units, optical outputs and console, for every numeric
// fit, integration times before and after the sensors that read them, failing channels, and fits
// that take a channel's records as they are (which go back to one array per channel).
TEST_F(QntCalibration, RecordsAsOneMatrixCalibrateAsTheirChannels) {
    struct Case {
        std::string name, autodark;
        Level1aCells cells;
    };
    std::vector<Case> cases;
    {
        Level1aCells l;
        const auto i = l.instrument("Profiler", {"Media"}, {"Water"});
        const Value coef3 = Value::row({2, 1, 3}), cal = Value::row({10, 1, 2});
        // Three records against ten channels: with rows and columns of different number, a swap of
        // the two changes the shape.
        l.sensor(i, "S",
                 {{"A", Value::row({5, 0, 3}), "POLYU", coef3},
                  {"B", Value::row({5, 1, 2}), "POLYF", coef3},
                  {"C", Value::row({100, 105, 7}), "OPTIC2", cal},
                  {"D", Value::row({101, 105, 110}), "OPTIC1", cal},
                  {"E", Value::row({3, 4, 5}), "POLYL"},
                  {"none", Value::row({3, 4, 5}), "NONE"},
                  {"412.5", Value::row({3, 4, 5}), "NONE"},
                  {"F", Value::row({1.5, 2.5, 3}), "AF"},
                  {"G", Value::row({1, 2, 3}), "ai"},
                  {"H", Value::row({4, 5, 6}), "COUNT"}});
        cases.push_back({"every numeric fit", "CAL", l});
    }
    // Ed's integration times are not their counts, so that reading them uncalibrated shows.
    cases.push_back({"integration times", "BIN", integrationTimeCells(Value::row({1, 1}))});
    const Value coef3 = Value::row({2, 1, 3});
    // The middle channels end in different ways: some stop the sensor, the optical ones with two
    // gains are NaN alone, and HHMMSS given numbers keeps them raw.
    const std::vector<std::pair<std::string, Channel>> middles = {
        {"POLYF without gains", {"B", Value::row({5, 5}), "POLYF", coef3, Value()}},
        {"POLYU without coefficients", {"B", Value::row({5, 5}), "POLYU", Value()}},
        {"POLYF one coefficient", {"B", Value::row({5, 5}), "POLYF", Value(2.0)}},
        {"OPTIC3 no INTTIME", {"B", Value::row({5, 5}), "OPTIC3", Value::row({1, 1, 1, 1})}},
        {"OPTIC2 two gains, one row",
         {"B", Value::row({100, 104}), "OPTIC2", Value::row({10, 1, 2}), Value(2.0)}},
        {"OPTIC1 two gains, one row",
         {"B", Value::row({101, 105}), "OPTIC1", Value::row({10, 1, 2}), Value(2.0)}},
        {"unknown fit", {"B", Value::row({5, 5}), "XYZ", coef3}},
        {"text fit of numbers", {"B", Value::row({123456, 1}), "HHMMSS"}},
        {"counts of Level 1a", {"B", Value::row({7, 9}), "COUNTS"}},
    };
    for (const auto& [name, middle] : middles)
        cases.push_back({name, "CAL", betweenTwoGoodChannelsCells(middle)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the mode from SetUp before either run, so that both input forms are calibrated
        // under the same one.
        platform::runtime::setGlobal("AUTODARK", Value(c.autodark));
        CapturePrint cap;
        const QntCalibrationResult byChannel = c.cells.calibrate();
        const std::string byChannelLines = cap.text();
        // Without this the second run's lines would follow the first's, and the two consoles could
        // not be compared.
        cap.clear();
        const Level1aCells matrices = withRecordMatrices(c.cells);
        // Makes sure that the conversion took place. If the sensor were still a cell, both runs
        // would get the same input and agree without the matrix form being tried.
        ASSERT_FALSE(matrices.DatC.cellAt(0).cellAt(0).isCell());
        const QntCalibrationResult byMatrix = matrices.calibrate();
        EXPECT_EQ(cap.text(), byChannelLines);
        const Value& want = byChannel.DatC.cellAt(0);
        const Value& got = byMatrix.DatC.cellAt(0);
        ASSERT_EQ(got.numel(), want.numel());
        for (std::size_t j = 0; j < want.numel(); ++j) {
            // Shape and class are compared on their own because sameNumbers sees a flat list, in
            // which six values could be 2 by 3 or 3 by 2.
            EXPECT_EQ(got.cellAt(j).dims(), want.cellAt(j).dims()) << j;
            EXPECT_EQ(got.cellAt(j).classId(), want.cellAt(j).classId()) << j;
            EXPECT_TRUE(sameNumbers(numbersOf(got.cellAt(j)), numbersOf(want.cellAt(j)))) << j;
        }
        EXPECT_TRUE(byMatrix.UnitsC.equals(byChannel.UnitsC));
        EXPECT_TRUE(byMatrix.Gain_switchesC.equals(byChannel.Gain_switchesC));
        EXPECT_TRUE(byMatrix.Gain_switch_recsC.equals(byChannel.Gain_switch_recsC));
        EXPECT_TRUE(byMatrix.DccC.equals(byChannel.DccC));
        EXPECT_TRUE(byMatrix.TDccC.equals(byChannel.TDccC));
    }
}

// Runs one optical channel through combinations of dark mode, instrument type and medium. The
// console text is compared whole, so a case with empty lines must print nothing.
TEST_F(QntCalibration, DarkModeRecordAndMedium) {
    struct Case {
        std::string autodark, type, media;
        // Whether CALDARK is added as the last attribute; the gps and METEO instruments get none.
        bool caldark;
        std::string recorded;
        double optic2;  // calibrated count 100 with offset 10, scale 1, immersion 2
        std::string lines;
    };
    // In water (100 - 10) * 1 * 2 = 180; in air the factor 2 is left out, which gives 90. Under
    // NULL no offset is subtracted, so 100 * 2 = 200, with the missing medium taken as water. BIN
    // still gives 180 here, as OPTIC2 uses the offset from its coefficients. An empty mode is
    // recorded as CAL.
    const std::vector<Case> cases = {
        {"BIN", "Profiler", "Water", true, "BIN", 180, ""},
        {"Shutter", "Profiler", "water", true, "Shutter", 180, ""},
        {"CAL", "Profiler", "Air", true, "CAL", 90, ""},
        {"", "Reference", "Water", true, "CAL", 180,
         "qnt_calibration: WARNING: Missing CalDark Mode;\nDarks are set to CAL\n"},
        {"CAL", "gps", "Water", false, "", 180, ""},
        {"CAL", "METEO", "Water", false, "", 180, ""},
        {"NULL", "Profiler", "", true, "NULL", 200,
         "Qnt_calibration: Warning: Media Not Found\nMedia Set to Water\n"},
    };
    for (const Case& c : cases) {
        platform::runtime::setGlobal("AUTODARK", Value(c.autodark));
        Level1aCells l;
        // An empty medium stands for an instrument with no Media attribute at all, not for one
        // whose Media is blank.
        const auto i = c.media.empty() ? l.instrument(c.type, {"FrameType"}, {"Normal"})
                                       : l.instrument(c.type, {"Media"}, {c.media});
        l.sensor(i, "Es", {{"ES_412", Value::row({100}), "OPTIC2", Value::row({10, 1, 2})}});
        CapturePrint cap;
        const QntCalibrationResult r = l.calibrate();
        EXPECT_EQ(cap.text(), c.lines) << c.autodark << c.type;
        const auto names = r.ASensorC.cellAt(0).cellTexts();
        EXPECT_EQ(names.back() == "CALDARK", c.caldark) << c.autodark << c.type;
        if (c.caldark) {
            // Attribute names and values are parallel lists, so the last value belongs to the
            // CALDARK name just checked.
            EXPECT_EQ(r.ADatC.cellAt(0).cellTexts().back(), c.recorded);
        }
        EXPECT_DOUBLE_EQ(r.DatC.cellAt(0).cellAt(0).number(0), c.optic2) << c.autodark << c.type;
    }
}

TEST_F(QntCalibration, Optic3ScalesByIntegrationTimeWithShutterDarkOffsets) {
    platform::runtime::setGlobal("AUTODARK", Value("BIN"));
    const Level1aCells l = integrationTimeCells(Value::row({0, 1}));
    CapturePrint cap;
    const QntCalibrationResult r = l.calibrate();
    // Es and Ed both begin with E: both take the first E entry; Ls finds no L entry.
    EXPECT_EQ(cap.text(),
              "qnt_calibration: using shutter dark offset: Es 12.5\n"
              "qnt_calibration: using shutter dark offset: Ed 12.5\n"
              "qnt_calibration: WARNING! Missing INTTIME\n"
              "qnt_calibration: calibration failed: Ls from channel LS_412; its values are NaN\n");
    // Es reads the times 2 and 4: (122.5 - 12.5 - 10) * 2 * 4 / 2 = 400 and (222.5 - 12.5 - 10) *
    // 2 * 4 / 4 = 400. These numbers are exact in binary, so no tolerance is needed.
    EXPECT_EQ(numbersOf(r.DatC.cellAt(0).cellAt(0)), (std::vector<double>{400, 400}));
    // (110 - 12.5 - 10) * 2 * 4 / 1 and (210 - 12.5 - 10) * 2 * 4 / 2.
    EXPECT_EQ(numbersOf(r.DatC.cellAt(0).cellAt(2)), (std::vector<double>{700, 750}));
    EXPECT_TRUE(std::isnan(r.DatC.cellAt(0).cellAt(3).number(0)));
    // The offset is the 50 of stage 1: 400 - 50 = 350, and so on to 804 - 50 = 754. In
    // BinnedDarkWithoutOptic3 the same counts with a binned dark give -2, 2, 398 and 402.
    EXPECT_EQ(numbersOf(r.DatC.cellAt(0).cellAt(4)), (std::vector<double>{350, 354, 750, 754}));
    EXPECT_DOUBLE_EQ(r.DccC.cellAt(0).cellAt(4).cellAt(0).scalarValue(), 50);
    EXPECT_EQ(numbersOf(r.Gain_switch_recsC.cellAt(0).cellAt(4).cellAt(0)),
              (std::vector<double>{0}));
    EXPECT_TRUE(r.DccC.cellAt(0).cellAt(0).cellAt(0).isEmpty());  // only OPTIC1 reports
    // The record holds the mode that was asked for, even though Lu was calibrated as under CAL.
    EXPECT_EQ(r.ADatC.cellAt(0).cellTexts().back(), "BIN");
}

// The offset entries are named by the first letter of the sensor kind: the entry OFFSET_DARK_ES
// serves Es and Ed alike and Ls has none. Each sensor reads 110 counts over an integration time
// of 2 s with [10 1 2 4], so its value is (110 - offset - 10) * 2 * 4 / 2.
TEST_F(QntCalibration, ShutterDarkOffsetGoesByTheFirstLetterOfTheSensor) {
    struct Case {
        const char* name;
        std::string frameType, sensor;
        std::vector<std::string> entries, values;
        // A 0 means that no offset is subtracted, and then no line is expected on the console
        // either.
        double offset;
    };
    // AUTODARK is still CAL from SetUp, so the shutter offset does not depend on BIN: frame type,
    // sensor and entries decide it.
    const std::vector<Case> cases = {
        {"Es by its own entry", "ShutterDark", "Es", {"OFFSET_DARK_ES"}, {"12.5"}, 12.5},
        {"Ed by the E entry", "ShutterDark", "Ed", {"OFFSET_DARK_ES"}, {"12.5"}, 12.5},
        {"Ls without an L entry", "ShutterDark", "Ls", {"OFFSET_DARK_ES"}, {"12.5"}, 0},
        {"lower-case names", "shutterdark", "eu", {"offset_dark_es"}, {"3"}, 3},
        {"Ls by the L entry", "ShutterDark", "Ls", {"OFFSET_DARK_LU"}, {"6"}, 6},
        // Of several E entries a sensor takes the one named after it, else the first.
        {"Eu among E entries",
         "ShutterDark",
         "Eu",
         {"OFFSET_DARK_ED", "OFFSET_DARK_EU"},
         {"5", "7"},
         7},
        {"Es among E entries",
         "ShutterDark",
         "Es",
         {"OFFSET_DARK_ED", "OFFSET_DARK_EU"},
         {"5", "7"},
         5},
        {"not a shutter-dark frame", "LightAncCombined", "Es", {"OFFSET_DARK_ES"}, {"12.5"}, 0},
        {"a kind that takes no offset", "ShutterDark", "Lt", {"OFFSET_DARK_LU"}, {"6"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names{"FrameType", "Media"}, values{c.frameType, "Water"};
        names.insert(names.end(), c.entries.begin(), c.entries.end());
        values.insert(values.end(), c.values.begin(), c.values.end());
        Level1aCells l;
        const auto i = l.instrument("Reference", names, values);
        l.sensor(i, c.sensor,
                 {{c.sensor + "_412", Value::row({110}), "OPTIC3", Value::row({10, 1, 2, 4})}});
        // The channel bears the sensor's name so that its time is found. INTTIME comes after the
        // sensor, which therefore reads the raw 2; {0, 1} would leave it at 2 anyway.
        l.sensor(i, "INTTIME", {{c.sensor, Value::row({2}), "POLYU", Value::row({0, 1})}});
        CapturePrint cap;
        const QntCalibrationResult r = l.calibrate();
        EXPECT_EQ(cap.text(), c.offset == 0
                                  ? std::string()
                                  : "qnt_calibration: using shutter dark offset: " + c.sensor +
                                        " " + platform::runtime::num2str(c.offset) + "\n");
        // An offset of 12.5 gives 87.5 * 4 = 350 and none gives 400. Between the E entries, Eu
        // takes 7 and gives 372, while Es falls back to the first, 5, and gives 380.
        EXPECT_EQ(numbersOf(r.DatC.cellAt(0).cellAt(0)),
                  std::vector<double>{(110 - c.offset - 10) * 2 * 4 / 2});
    }
}

// The Lu sensor of integrationTimeCells without OPTIC3 channels before it: BIN stays in force, so
// the dark comes from the counts and not from the 50 in the coefficients.
TEST_F(QntCalibration, BinnedDarkWithoutOptic3) {
    platform::runtime::setGlobal("AUTODARK", Value("BIN"));
    Level1aCells l;
    const auto i = l.instrument("Profiler", {"Media"}, {"Water"});
    const Value rows = Value::matrix(2, 3, {0, 50, 1, 1, 1, 1});
    l.sensor(i, "Lu", {{"LU_412", Value::row({401, 405, 801, 805}), "OPTIC1", rows, Value(2.0)}});
    const QntCalibrationResult r = l.calibrate();
    // Stage 1's bins: (400+404)/2 = 402 and (800+804)/2; the lowest is the dark.
    EXPECT_DOUBLE_EQ(r.DccC.cellAt(0).cellAt(0).cellAt(0).scalarValue(), 402);
    // Each count less 402: 400 gives -2 and 804 gives 402. Values below the dark stay negative and
    // are not raised to zero.
    EXPECT_EQ(numbersOf(r.DatC.cellAt(0).cellAt(0)), (std::vector<double>{-2, 2, 398, 402}));
}

TEST_F(QntCalibration, ShapesEmptySensorsPaddingAndMissingFrameType) {
    // With no instrument at all, calibrate() still returns, and its per-instrument lists are
    // empty.
    EXPECT_TRUE(Level1aCells().calibrate().Gain_switchesC.isEmpty());
    Level1aCells l;
    const auto i = l.instrument("Profiler");  // no attributes at all
    l.sensor(i, "A", {{"A1", Value::row({1, 2}), "POLYU", Value::row({0, 1})}});
    l.sensor(i, "E", {});
    Value dat = l.DatC.cellAt(0);
    dat.setCell(1, Value());
    dat.setCell(2, Value::cellRow({Value::row({7})}));  // more data entries than sensors
    l.DatC.setCell(0, dat);
    CapturePrint cap;
    const QntCalibrationResult r = l.calibrate();
    // The lists are as long as the data, three entries, and not as the two sensors, so one index
    // serves data, gains and darks alike.
    EXPECT_EQ(r.Gain_switchesC.cellAt(0).numel(), 3u);
    EXPECT_EQ(r.DccC.cellAt(0).numel(), 3u);
    EXPECT_TRUE(r.DatC.cellAt(0).cellAt(1).isEmpty());
    // The entry without a sensor stays a cell of channels and is not made into a matrix.
    EXPECT_TRUE(r.DatC.cellAt(0).cellAt(2).isCell());
    EXPECT_TRUE(r.Gain_switchesC.cellAt(0).cellAt(1).isEmpty());
    // CALDARK is added even where the instrument had no attributes, and is then the whole list.
    EXPECT_EQ(r.ASensorC.cellAt(0).cellTexts(), std::vector<std::string>{"CALDARK"});
    EXPECT_EQ(r.fulltagC.cellTexts(), std::vector<std::string>{"KELVARA"});
}

}  // namespace
}  // namespace kelvara
