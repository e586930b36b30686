/*
 * Checks the small numeric and text helpers behind the level files: serial dates turned into
 * packed date and time tags and back, clock and wavelength texts, spline resampling of spectra, a
 * factored polynomial, a median that skips NaN, and the picking of sensors by name. Tests mostly
 * feed literal inputs and compare with worked results, while the serial-date tests also recompute
 * the answer by a second route and compare the bits. Matrix literals and linear indices run down
 * the columns first, which the expected positions rely on. Where a helper reports trouble by
 * printing, the output is captured before the call and its text compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kelvara/levelfile/convertserialdate.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "kelvara/levelfile/formattimetag2.h"
#include "kelvara/levelfile/fpolyval.h"
#include "kelvara/levelfile/generatefields.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/levelfile/median_not_nan.h"
#include "kelvara/levelfile/radiancewavelengthmatch.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::datenum;
using platform::runtime::Value;

const double kNaN = std::nan("");

// The year-end rows pin the leap rule: 2000 and 2004 end on day 366, while 1900 and 2100, century
// years not divisible by 400, end on day 365. The March rows show the shift after February: 1
// March is day 61 in 2008 and day 60 in 2007.
TEST(ConvertSerialDate, DayOfYearAndTimeTags) {
    struct Case {
        double y, mo, d, h, mi, s;
        // timetag2 packs the clock as hour * 10000000 + minute * 100000 + milliseconds within the
        // minute, so 12:34:56.789 is 120000000 + 3400000 + 56789 = 123456789. datetag is year *
        // 1000 + day of the year.
        double timetag2, datetag;
    } cases[] = {
        {2007, 1, 1, 0, 0, 0, 0, 2007001},
        {2000, 12, 31, 0, 0, 0, 0, 2000366},
        {2004, 12, 31, 0, 0, 0, 0, 2004366},
        {1900, 12, 31, 0, 0, 0, 0, 1900365},
        {2007, 12, 31, 0, 0, 0, 0, 2007365},
        {2100, 12, 31, 0, 0, 0, 0, 2100365},
        {2008, 3, 1, 0, 0, 0, 0, 2008061},
        {2007, 3, 1, 0, 0, 0, 0, 2007060},
        {2008, 2, 29, 0, 0, 0, 0, 2008060},
        {2008, 6, 15, 12, 34, 56.7894, 123456789, 2008167},
        {2008, 6, 15, 12, 34, 56.7896, 123456790, 2008167},
        // Whole milliseconds first: 59.9996 s carries into the next minute, hour and day.
        {2008, 6, 15, 12, 34, 59.9996, 123500000, 2008167},
        {2008, 12, 31, 23, 59, 59.9996, 0, 2009001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" + std::to_string(c.d) +
                     " " + std::to_string(c.s));
        const ConvertSerialDateResult r =
            convertserialdate(Value(datenum(c.y, c.mo, c.d, c.h, c.mi, c.s)));
        // Exact equality is right here: both tags are whole numbers far below 2^53, so a double
        // holds them without rounding.
        EXPECT_EQ(r.dataTimetag2.scalarValue(), c.timetag2);
        EXPECT_EQ(r.dataDatetag.scalarValue(), c.datetag);
    }
}

// The result is a column whichever way the input lies, 01:00 giving 1 * 10000000 = 10000000. A
// true matrix is refused by an exception, whereas an empty input is accepted and gives empty tags.
TEST(ConvertSerialDate, VectorsComeBackAsColumnsInOrder) {
    const double a = datenum(2008, 1, 1, 1, 0, 0), b = datenum(2008, 1, 2, 2, 0, 0);
    for (const Value& in : {Value::row({a, b}), Value::column({a, b})}) {
        const ConvertSerialDateResult r = convertserialdate(in);
        EXPECT_TRUE(r.dataTimetag2.equals(Value::column({10000000, 20000000})));
        EXPECT_TRUE(r.dataDatetag.equals(Value::column({2008001, 2008002})));
    }
    EXPECT_THROW(convertserialdate(Value::matrix(2, 2, {a, a, b, b})),
                 platform::runtime::RuntimeError);
    EXPECT_TRUE(convertserialdate(Value()).dataTimetag2.isEmpty());
}

// A time damaged in a level file into a number no date can have gives no tags (NaN), beside the
// tags of the good ones.
TEST(ConvertSerialDate, NumbersNoDateCanHaveGiveNaNTags) {
    const double good = datenum(2008, 1, 2, 2, 0, 0);
    // The good date sits between two impossible ones, so the test also shows that a bad element
    // neither stops the conversion nor shifts the results after it.
    const ConvertSerialDateResult r = convertserialdate(Value::row({-7.49e302, good, 1e300}));
    ASSERT_EQ(r.dataDatetag.numel(), 3u);
    EXPECT_TRUE(std::isnan(r.dataTimetag2.number(0)) && std::isnan(r.dataDatetag.number(0)));
    EXPECT_EQ(r.dataTimetag2.number(1), 20000000);
    EXPECT_EQ(r.dataDatetag.number(1), 2008002);
    EXPECT_TRUE(std::isnan(r.dataTimetag2.number(2)) && std::isnan(r.dataDatetag.number(2)));
}

// Rounding to whole milliseconds and splitting them into a clock in integer arithmetic give the
// doubles of the floating-point route (round, then floor of each quotient), bit for bit: halves,
// values a hair either side of them, every millisecond next to a minute's end, and serial dates
// negative, fractional, at day and year ends, tiny and near 2^53.
TEST(ConvertSerialDate, IntegerArithmeticGivesTheFloatingPointRoutesDoubles) {
    // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 as equal.
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and taking the floor would
    // wrongly give 1. 2147483647.5 and 4294967295.5 round up to just past the signed and unsigned
    // 32-bit ranges, so a narrower integer would overflow.
    std::vector<double> halves = {
        0,          0.5,      1.5,          2.5,          0.49999999999999994,
        86399999.5, 86400000, 4294967295.5, 2147483647.5, 1e-300,
        7.0 / 3};
    // k runs 1, 4, 13, 40 and so on, which spreads the halves over many magnitudes with few steps.
    // The upper nextafter target, 1e10, lies above each k + 0.5, so that neighbour is always the
    // next larger double.
    for (double k = 1; k < 2e9; k = k * 3 + 1)
        for (const double v : {k + 0.5, std::nextafter(k + 0.5, 0), std::nextafter(k + 0.5, 1e10)})
            halves.push_back(v);
    for (const double v : halves) EXPECT_TRUE(same(roundNonNegative(v), std::round(v))) << v;
    // The reference route. For 45296789 ms the hour is floor(12.58) = 12, the 2096789 ms left give
    // minute floor(34.9) = 34, and 56789 ms remain.
    const auto split = [](double ms) {
        const double hour = std::floor(ms / 3600000.0);
        const double minute = std::floor((ms - hour * 3600000.0) / 60000.0);
        return ClockOfDay{hour, minute, ms - hour * 3600000.0 - minute * 60000.0};
    };
    // Each minute's end is tried from 3 ms before to 2 ms after it. The clipping keeps ms within 0
    // to 86399999, the range of a time of day, so the last end contributes only the three values
    // before midnight.
    for (double end = 0; end <= 86400000; end += 60000)
        for (double ms = std::max(0.0, end - 3); ms < std::min(86400000.0, end + 3); ++ms) {
            const ClockOfDay got = clockOfDay(ms), want = split(ms);
            EXPECT_TRUE(same(got.hour, want.hour) && same(got.minute, want.minute) &&
                        same(got.millis, want.millis))
                << ms;
        }
    const double day = datenum(2008, 12, 31);
    // day - 1e-10 lies about a hundredth of a millisecond before midnight and rounds up to a whole
    // day, while day + 0.9999999942 stays just under the last half millisecond and must not.
    // 4503599627370495.5 is 2^52 - 0.5, the largest double that still has a fraction.
    const std::vector<double> serials = {-0.0,        -0.5,
                                         -1,          -367.25,
                                         0.25,        1e-9,
                                         day,         day + 0.5,
                                         day + 1,     day + 1 - 1e-10,
                                         day - 1e-10, day + 0.9999999942,
                                         day + 1e-4,  4503599627370495.5,
                                         8.9e15,      9.1e15,
                                         1,           366.75};
    const ConvertSerialDateResult all = convertserialdate(Value::column(serials));
    for (std::size_t i = 0; i < serials.size(); ++i) {
        // A serial date without a date tag has no time tag to compare with the reference.
        if (std::isnan(all.dataDatetag.number(i))) continue;
        // Floor, not truncation, so the time of day counts forward from midnight for negative
        // dates too: -367.25 splits into -368 and 0.75, which is 18:00.
        double whole = std::floor(serials[i]);
        double ms = std::round((serials[i] - whole) * 86400000.0);
        // A fraction that rounds to the full 86400000 ms is midnight of the next day, so the clock
        // starts again at 0. The date's own carry is not compared in this loop, only the time tag.
        if (ms >= 86400000.0) ms -= 86400000.0;
        const ClockOfDay c = split(ms);
        EXPECT_TRUE(
            same(all.dataTimetag2.number(i), c.hour * 10000000.0 + c.minute * 100000.0 + c.millis))
            << serials[i];
    }
}

// The serial dates that come with the tags are the doubles generateserialdate gives for those
// tags, bit for bit: every millisecond next to a minute's end over a year's last day and a leap
// day, midnight, the first day of year 0 and before it, and numbers no date can have.
TEST(ConvertSerialDate, TheTagsSerialDatesAreThoseOfTheTags) {
    std::vector<double> serials;
    // Half-millisecond steps from 2 ms before to 2 ms after each minute's end hit both rounding
    // directions. At end = 0 the values start in the day before, and at 86400000 they run into the
    // day after, so the date changes on both sides.
    for (const double day : {datenum(2008, 12, 31), datenum(2008, 2, 29), 1.0, -400.0})
        for (double end = 0; end <= 86400000; end += 60000)
            for (double ms = end - 2; ms <= end + 2; ms += 0.5)
                serials.push_back(day + ms / 86400000);
    for (const double odd : {kNaN, 1e300, -7.49e302, 0.0, -0.0, 4503599627370495.5})
        serials.push_back(odd);
    // The second argument asks for the serial dates of the tags; without it tagSerialDate stays
    // empty, as the last check of this test shows.
    const ConvertSerialDateResult r = convertserialdate(Value::column(serials), true);
    ASSERT_EQ(r.tagSerialDate.size(), serials.size());
    const Value fromTags = generateserialdate(r.dataTimetag2, r.dataDatetag);
    std::size_t dated = 0;
    for (std::size_t i = 0; i < serials.size(); ++i) {
        const double got = r.tagSerialDate[i], want = fromTags.number(i);
        // Adds 1 for each date that is not NaN, for the check after the loop.
        dated += !std::isnan(want);
        // Two NaNs may differ in their bits, so any NaN on both sides counts as agreement.
        EXPECT_TRUE(std::memcmp(&got, &want, sizeof got) == 0 ||
                    (std::isnan(got) && std::isnan(want)))
            << serials[i] << " " << got << " " << want;
    }
    // Guards against a pass in which NaN merely matches NaN. Of the 51882 values the two days of
    // 2008 supply 25938, less than half, so dates from the early days must be valid as well.
    EXPECT_GT(dated, serials.size() / 2);
    EXPECT_TRUE(convertserialdate(Value::column(serials)).tagSerialDate.empty());
}

TEST(FormatTimetag2, ClockTexts) {
    EXPECT_EQ(formattimetag2(Value(0.0)).text(), "00:00:00");
    EXPECT_EQ(formattimetag2(Value(123456789.0)).text(), "12:34:56");
    // The milliseconds are cut off, not rounded: 59999 ms within the minute still reads as 59
    // seconds.
    EXPECT_EQ(formattimetag2(Value(235959999.0)).text(), "23:59:59");
    // Hours are neither wrapped at 24 nor held to two digits: 1000000000 / 10000000 = 100.
    EXPECT_EQ(formattimetag2(Value(1000000000.0)).text(), "100:00:00");
    const Value two = formattimetag2(Value::column({1, 235959999}));
    EXPECT_EQ(two.rowTexts(), (std::vector<std::string>{"00:00:00", "23:59:59"}));
    // The same function must also be reachable by its name through the runtime's table; the
    // pointer is asserted because the next call dereferences it.
    const auto* ep = platform::runtime::findEntryPoint("formattimetag2");
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(platform::runtime::callChecked(*ep, 1, {Value(5000.0)})[0].text(), "00:00:05");
}

TEST(GenerateFields, TwoDecimalsJoinedByCommas) {
    EXPECT_EQ(generatefields(Value(490.0)).text(), "490.00");
    EXPECT_EQ(generatefields(Value::row({412, 443.5, 490})).text(), "412.00,443.50,490.00");
    EXPECT_EQ(generatefields(Value::column({412, 443.5, 490})).text(), "412.00,443.50,490.00");
    // Only the start of the text is compared, which leaves open how 1.005, not exact in binary,
    // rounds to two decimals.
    EXPECT_EQ(generatefields(Value::row({kNaN, 1.005})).text().substr(0, 4), "NaN,");
    EXPECT_THROW(generatefields(Value()), platform::runtime::RuntimeError);
}

TEST(RadianceWavelengthMatch, SplineWithExtrapolation) {
    // Two channels: the line; three: the parabola through them, continued beyond the ends. The
    // rows are resampled in place, so the radiance list is as long as the irradiance list.
    struct Case {
        // wl and row are the known channels and their values, target the wavelengths wanted. In
        // the first case the slope is 2 / 100, so 350 gives 1 - 1 = 0 and 550 gives 3 + 1 = 4. In
        // the cubic case 216 = 6^3 lies beyond the last channel, and a spline with zero curvature
        // forced at its ends would miss it.
        std::vector<double> wl, row, target, expected;
    } cases[] = {
        {{400, 500}, {1, 3}, {350, 550}, {0, 4}},
        {{0, 1, 2}, {0, 1, 4}, {-1, 0.5, 3}, {1, 0.25, 9}},
        {{1, 2, 3, 4, 5},
         {1, 8, 27, 64, 125},
         {0, 2.5, 6, 1, 5},
         {0, 15.625, 216, 1, 125}},  // a cubic stays exact
        {{412, 443, 490, 510}, {1, 2, 3, 4}, {412, 443, 490, 510}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        const Value data = Value::matrix(1, c.row.size(), c.row);
        const RadianceWavelengthMatchResult r =
            radiancewavelengthmatch(data, Value::row(c.wl), Value::row(c.target));
        // Asserted, so that the loop below does not index past a shorter result.
        ASSERT_EQ(r.irradiance_data.numel(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(r.irradiance_data.number(i), c.expected[i], 1e-9) << i;
        EXPECT_TRUE(r.irradiance_wavelengths.equals(Value::row(c.target)));
        EXPECT_EQ(r.nfields.scalarValue(), static_cast<double>(c.target.size()));
    }
}

TEST(RadianceWavelengthMatch, SingleWavelengthsAndEmptyData) {
    const Value data = Value::matrix(2, 2, {1, 2, 3, 4});
    // With a single irradiance wavelength there is nothing to interpolate between, and the data
    // comes back unchanged, although fields still lists the two radiance wavelengths.
    RadianceWavelengthMatchResult r =
        radiancewavelengthmatch(data, Value(412.0), Value::row({412, 443.2}));
    EXPECT_TRUE(r.irradiance_data.equals(data));
    EXPECT_EQ(r.fields.text(), "412,443.2");
    // Data without rows still yields the new wavelength count and text; only the data part is
    // empty.
    r = radiancewavelengthmatch(Value::zeros(0, 3), Value::row({1, 2, 3}),
                                Value::row({412, 443.2, 490}));
    EXPECT_TRUE(r.irradiance_data.isEmpty());
    EXPECT_EQ(r.nfields.scalarValue(), 3);
    EXPECT_EQ(r.fields.text(), "412,443.2,490");
    // Each row resampled in place: the radiance list must match the columns.
    EXPECT_THROW(radiancewavelengthmatch(data, Value::row({1, 2}), Value::row({1, 2, 3})),
                 platform::runtime::RuntimeError);
}

TEST(Fpolyval, FactoredForm) {
    struct Case {
        // p holds a leading factor followed by the roots, not coefficients by power: {2, 3} is 2 *
        // (x - 3), so 5 gives 4. {-1, 1, 2} at 0 is -1 * (-1) * (-2) = -2.
        std::vector<double> p, x, y;
    } cases[] = {
        {{2, 3}, {5, 3}, {4, 0}},
        {{1, 0, 0}, {-2, 3}, {4, 9}},
        {{-1, 1, 2}, {0, 3}, {-2, -2}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(fpolyval(Value::row(c.p), Value::row(c.x)).equals(Value::row(c.y)));
    // The result keeps the shape of x, whatever the length of p.
    const Value m = fpolyval(Value::row({2, 3}), Value::matrix(2, 2, {3, 4, 5, 6}));
    EXPECT_TRUE(m.equals(Value::matrix(2, 2, {0, 2, 4, 6})));
    EXPECT_TRUE(fpolyval(Value::row({2, 3}), Value()).isEmpty());
    CapturePrint cap;
    // A factor without a root is reported by a printed line and an empty result, not by an
    // exception.
    EXPECT_TRUE(fpolyval(Value(5.0), Value(1.0)).isEmpty());
    EXPECT_EQ(cap.text(),
              "fpolyval: polynomial coefficient vector should have at least two elements\n");
}

TEST(MedianNotNan, OutputShapes) {
    // The columns are {1, NaN, 3, 4}, {1, 2, 3, 4} and four NaNs. Without NaN the first has the
    // odd count 1, 3, 4 and median 3; the second averages its middle pair to 2.5; the last has
    // nothing left and stays NaN.
    const Value M = Value::matrix(4, 3, {1, kNaN, 3, 4, 1, 2, 3, 4, kNaN, kNaN, kNaN, kNaN});
    Value x = median_not_nan({M});
    ASSERT_EQ(x.dims(), (Value::Dims{1, 3}));
    EXPECT_EQ(x.number(0), 3);
    EXPECT_EQ(x.number(1), 2.5);
    EXPECT_TRUE(std::isnan(x.number(2)));
    x = median_not_nan({M, Value(2.0)});
    EXPECT_EQ(x.dims(), (Value::Dims{4, 1}));
    EXPECT_EQ(x.number(0), 1);  // median of 1, 1 (NaN ignored)
    EXPECT_EQ(x.number(1), 2);  // NaN, 2, NaN
    const Value row = Value::row({5, kNaN, 1, 3});
    // Without a dimension a row is reduced along its length: 1, 3, 5 gives 3. Asking for dimension
    // 1 instead makes each element its own median, so the NaN survives at its place.
    EXPECT_EQ(median_not_nan({row}).scalarValue(), 3);
    EXPECT_TRUE(median_not_nan({row, Value(1.0)}).dims() == (Value::Dims{1, 4}));
    EXPECT_TRUE(std::isnan(median_not_nan({row, Value(1.0)}).number(1)));
    EXPECT_EQ(median_not_nan({Value::column({4, 1, 2})}).scalarValue(), 2);
    EXPECT_EQ(median_not_nan({Value(7.0)}).scalarValue(), 7);
    EXPECT_TRUE(std::isnan(median_not_nan({Value(kNaN)}).scalarValue()));
    EXPECT_TRUE(median_not_nan({Value()}).isEmpty());
    // Along the third dimension of a matrix: each element its own median, transposed.
    const Value m23 = Value::matrix(2, 3, {1, 2, 3, 4, 5, kNaN});
    x = median_not_nan({m23, Value(3.0)});
    EXPECT_EQ(x.dims(), (Value::Dims{3, 2}));
    EXPECT_EQ(x.number(1), 3);  // x(2,1) = M(1,2)
    EXPECT_TRUE(std::isnan(x.number(5)));
}

TEST(MedianNotNan, ThreeDimensionsAndWrongInputCounts) {
    // p x q x s = 2 x 3 x 2, value = 100*k + 10*j + i.
    Value a = Value::zeros(1, 12);
    // The first index runs fastest, then j, then k, so element (i, j, k) sits at k * 6 + j * 2 +
    // i; the reshape afterwards only gives these positions their three dimensions.
    for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t i = 0; i < 2; ++i)
                a.setNumber(k * 6 + j * 2 + i, 100.0 * k + 10.0 * j + i);
    a.reshape({2, 3, 2});
    const Value d1 = median_not_nan({a, Value(1.0)});
    ASSERT_EQ(d1.dims(), (Value::Dims{2, 3}));   // s rows, q columns
    EXPECT_EQ(d1.number(1 * 1 + 2 * 2), 120.5);  // (k=1, j=2): median of 120, 121
    const Value d3 = median_not_nan({a, Value(3.0)});
    ASSERT_EQ(d3.dims(), (Value::Dims{3, 2}));  // q rows, p columns
    EXPECT_EQ(d3.number(2 + 1 * 3), 71);        // (j=2, i=1): median of 21, 121
    CapturePrint cap;
    // No argument and three arguments are both turned away with one printed line and an empty
    // result, hence the same line twice below.
    EXPECT_TRUE(median_not_nan({}).isEmpty());
    EXPECT_TRUE(median_not_nan({a, a, a}).isEmpty());
    EXPECT_EQ(cap.text(), "wrong number of input arguments\nwrong number of input arguments\n");
}

TEST(ExtractSensorDat, PicksNamedSensorsInOrder) {
    auto names = [](std::vector<std::string> n) { return Value::cellstrRow(n); };
    Value SensorC, ExtC, DatC;
    const std::vector<std::vector<std::string>> instruments = {
        {"LU"}, {"X"}, {"Pres", "LU"}, {"ES"}, {"A"}, {"B"}, {"TIMER", "PRES", "pres"}};
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        SensorC.setCell(i, names(instruments[i]));
        std::vector<Value> ext, dat;
        for (std::size_t s = 0; s < instruments[i].size(); ++s) {
            // The labels encode instrument and sensor counted from 1: the second sensor of
            // instrument 7 has "ext72" and the value 72, so a wrong pick shows in the result.
            ext.emplace_back("ext" + std::to_string(i + 1) + std::to_string(s + 1));
            dat.push_back(Value::cellRow({Value(static_cast<double>(10 * (i + 1) + s + 1))}));
        }
        ExtC.setCell(i, Value::cellRow(ext));
        DatC.setCell(i, Value::cellRow(dat));
    }
    CapturePrint cap;
    // The name matches without regard to case. Instrument 5 has no such sensor and is left out, 3
    // is asked for twice and appears twice, and 7 has two matches, of which the first, sensor 2,
    // is taken with a warning.
    ExtractSensorDatResult r =
        extract_sensor_dat(Value::row({3, 5, 7, 3}), SensorC, ExtC, DatC, Value("pres"));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.instrindV.equals(Value::row({3, 7, 3})));
    EXPECT_TRUE(r.sensindV.equals(Value::row({1, 2, 1})));
    EXPECT_EQ(r.extC.cellTexts(), (std::vector<std::string>{"ext31", "ext72", "ext31"}));
    EXPECT_EQ(r.datC.cellAt(1).cellAt(0).scalarValue(), 72);
    EXPECT_EQ(cap.text(),
              "extract_sensor_dat: WARNING: more than one Sensorhead PRES is found\n"
              "Only the first sensorhead will be used\n");
    // When none of the listed instruments has the sensor, the status is -1 and the outputs are
    // empty; an empty instrument list ends the same way. An instrument number beyond the seven
    // present throws instead.
    r = extract_sensor_dat(Value::row({1, 2}), SensorC, ExtC, DatC, Value("PRE"));
    EXPECT_EQ(r.status, -1);
    EXPECT_TRUE(r.datC.isEmpty() && r.instrindV.isEmpty());
    EXPECT_EQ(extract_sensor_dat(Value(), SensorC, ExtC, DatC, Value("LU")).status, -1);
    EXPECT_THROW(extract_sensor_dat(Value(9.0), SensorC, ExtC, DatC, Value("LU")),
                 platform::runtime::RuntimeError);
}

}  // namespace
}  // namespace kelvara
