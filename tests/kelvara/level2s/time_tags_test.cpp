// Time tags to serial dates and decimal hours, the depth grid and pressure filter, and the GPS
// clock: the receiver's fixes to tags and the shift of instrument clocks onto GPS time.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kelvara/level2s/convertgpstimedate.h"
#include "kelvara/level2s/filterpressuredata.h"
#include "kelvara/level2s/generatedecimalhour.h"
#include "kelvara/level2s/generateinterppressure.h"
#include "kelvara/level2s/gpstimeadjust.h"
#include "kelvara/levelfile/convertserialdate.h"
#include "kelvara/levelfile/generateserialdate.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_time.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace time_tags_test {

using platform::runtime::datenum;
using platform::runtime::Value;
namespace fs = std::filesystem;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> valuesOf(const Value& v) {
    auto s = v.numbers();
    return {s.begin(), s.end()};
}

// ---- serial dates and decimal hours ------------------------------------------------------------

TEST(SerialDate, CalendarRollOverAndTimeOfDay) {
    struct Case {
        const char* what;
        double timetag2, datetag;
        double year, month, day;  // the calendar day the tags name
        double dayFraction;
        double decYear;  // the year generatedecimalhour gives
    };
    const Case cases[] = {
        {"day 45 of a leap year", 133015250, 2024045, 2024, 2, 14, 0.56267650, 2024},
        {"day 0 is the last day of the year before", 0, 2023000, 2022, 12, 31, 0, 2022},
        {"day 366 of a common year is new year", 0, 2023366, 2024, 1, 1, 0, 2024},
        {"day 366 of a leap year stays in it", 120000000, 2024366, 2024, 12, 31, 0.5, 2024},
        {"24 hours is the next whole day", 240000000, 2024045, 2024, 2, 15, 0, 2024},
    };
    for (const Case& c : cases) {
        const double serial = kelvara::generateserialdate(c.timetag2, c.datetag);
        const double day = datenum(c.year, c.month, c.day);
        EXPECT_NEAR(serial - day, c.dayFraction, 5e-9) << c.what;
        const auto hour = kelvara::generatedecimalhour(Value(c.timetag2), Value(c.datetag));
        EXPECT_EQ(hour.dataYear.scalarValue(), c.decYear) << c.what;
        EXPECT_EQ(hour.dataDay.scalarValue(), std::fmod(c.datetag, 1000)) << c.what;
    }
    const auto hour = kelvara::generatedecimalhour(Value(133015250.0), Value(2024045.0));
    EXPECT_EQ(hour.decHour.scalarValue(), 13.504236111111112);
    // A whole day is whole.
    EXPECT_EQ(kelvara::generateserialdate(0, 2024045), datenum(2024, 2, 14));
}

// Seconds from one tag pair to another, to the millisecond, whatever the calendar in between.
TEST(SerialDate, SecondsBetweenTwoTagPairsKeepTheirMilliseconds) {
    struct Case {
        const char* what;
        double fromTime, fromDate, toTime, toDate, seconds;
    };
    const Case cases[] = {
        {"within a minute", 140533000, 2008067, 140533250, 2008067, 0.25},
        {"across midnight", 235959750, 2008067, 1250, 2008068, 1.5},
        {"across a leap year's end", 235959999, 2024366, 1, 2025001, 0.002},
        {"day 0 is the day before day 1", 120000000, 2023000, 120000000, 2023001, 86400},
        {"backwards", 140533250, 2008067, 140533000, 2008067, -0.25},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(kelvara::secondsBetween(c.fromTime, c.fromDate, c.toTime, c.toDate), c.seconds,
                    1e-9)
            << c.what;
    EXPECT_TRUE(std::isnan(kelvara::secondsBetween(kNaN, 2008067, 0, 2008067)));
    EXPECT_TRUE(std::isnan(kelvara::secondsBetween(0, 2008067, 0, kNaN)));
}

TEST(SerialDate, ArraysPairElementByElement) {
    // A single date tag serves every time tag; NaN stays where it is.
    const Value serial =
        kelvara::generateserialdate(Value::column({0, 120000000, kNaN}), Value(2024045.0));
    ASSERT_EQ(serial.rows(), 3u);
    ASSERT_EQ(serial.cols(), 1u);
    EXPECT_EQ(serial.number(0), datenum(2024, 2, 14));
    EXPECT_EQ(serial.number(1), datenum(2024, 2, 14) + 0.5);
    EXPECT_TRUE(std::isnan(serial.number(2)));
    EXPECT_TRUE(kelvara::generateserialdate(Value::zeros(0, 1), Value::zeros(0, 1)).isEmpty());
    const auto hours =
        kelvara::generatedecimalhour(Value::row({60000000, kNaN}), Value::row({kNaN, 2024001}));
    EXPECT_EQ(hours.decHour.number(0), 6);
    EXPECT_TRUE(std::isnan(hours.decHour.number(1)));
    EXPECT_TRUE(std::isnan(hours.dataYear.number(0)) && std::isnan(hours.dataDay.number(0)));
    EXPECT_EQ(hours.dataYear.number(1), 2024);
    EXPECT_THROW(kelvara::generateserialdate(Value::column({1, 2}), Value::column({1, 2, 3})),
                 platform::runtime::RuntimeError);
}

// A series of stamps converted at once (the calendar looked up once a day) gives the doubles
// that the stamp-by-stamp arithmetic with fmod gives, bit for bit: whole and fractional tags,
// negative and signed-zero ones, tags beyond 2^53, NaN, days that change back and forth and roll
// over the year.
TEST(SerialDate, SeriesGiveTheDoublesOfOneStampAtATime) {
    const std::vector<double> times = {0,        -0.0, 1,      235959999, 120000000.5, -5000,
                                       95701000, kNaN, 9.1e15, 1e300,     240000000,   59999};
    const std::vector<double> dates = {2008366, 2008366, 2009001, 2008366, 2009000, 2008067,
                                       2008067, 2008067, 2024060, 2024060, kNaN,    -1};
    ASSERT_EQ(times.size(), dates.size());
    const auto same = [](double a, double b) {
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
    };
    const Value serial = kelvara::generateserialdate(Value::column(times), Value::column(dates));
    const auto hours = kelvara::generatedecimalhour(Value::column(times), Value::column(dates));
    const auto all = kelvara::convertserialdate(serial);
    kelvara::TagClock clock;
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        const double r = std::fmod(times[i], 1e7), r2 = std::fmod(r, 1e5);
        const double doy = std::fmod(dates[i], 1000);
        const double day = datenum((dates[i] - doy) / 1000, 1, doy);
        const double hour = (times[i] - r) / 1e7, minute = (r - r2) / 1e5, second = r2 / 1000;
        const double expected = std::isnan(times[i]) || std::isnan(dates[i])
                                    ? kNaN
                                    : day + hour / 24 + minute / 1440 + second / 86400;
        EXPECT_TRUE(same(serial.number(i), expected)) << serial.number(i) << " " << expected;
        EXPECT_TRUE(same(hours.decHour.number(i), (hour + minute / 60) + second / 3600));
        const double seconds =
            (day - datenum(2008, 1, 366)) * 86400 + hour * 3600 + minute * 60 + second;
        EXPECT_TRUE(same(clock.secondsBetween(0, 2008366, times[i], dates[i]),
                         std::isnan(expected) ? kNaN : seconds));
        // And back: tags of the serial dates, the series at once against one at a time.
        if (std::isfinite(serial.number(i))) {
            const auto one = kelvara::convertserialdate(Value(serial.number(i)));
            EXPECT_TRUE(same(all.dataTimetag2.number(i), one.dataTimetag2.number(0)));
            EXPECT_TRUE(same(all.dataDatetag.number(i), one.dataDatetag.number(0)));
        }
    }
}

// The first dated pair of tags is the first finite element of the whole series' serial dates:
// after NaN and undatable tags, with one date for every time or one time for every date, none
// at all; pairs that cannot pair are refused alike.
TEST(SerialDate, TheFirstDatedPairIsTheSeriesFirstFiniteSerialDate) {
    const std::vector<std::pair<Value, Value>> cases = {
        {Value::column({kNaN, 1e300, 120000000, 130000000}),
         Value::column({2008001, 2008001, 2008001, 2008002})},
        {Value::column({kNaN, 120000500}), Value(2008366.0)},
        {Value(120000000.0), Value::column({kNaN, 2009001})},
        {Value::column({kNaN, kNaN}), Value::column({2008001, 2008001})},
        {Value::column({0.0}), Value::column({2008001.0})},
        {Value::zeros(0, 1), Value::zeros(0, 1)},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const auto& [time, date] = cases[c];
        const Value all = kelvara::generateserialdate(time, date);
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < all.numel() && !first; ++i)
            if (std::isfinite(all.number(i))) first = i;
        const auto got = kelvara::firstSerialDate(time, date);
        ASSERT_EQ(got.has_value(), first.has_value());
        if (!first) continue;
        EXPECT_EQ(got->index, *first);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got->serialDate),
                  std::bit_cast<std::uint64_t>(all.number(*first)));
    }
    EXPECT_THROW(
        kelvara::firstSerialDate(Value::column({1, 2, 3}), Value::column({2008001, 2008001})),
        platform::runtime::RuntimeError);
    EXPECT_THROW(
        kelvara::generateserialdate(Value::column({1, 2, 3}), Value::column({2008001, 2008001})),
        platform::runtime::RuntimeError);
}

// The nested remainders of a tag give fmod's doubles, bit for bit: whole and fractional,
// negative, signed-zero and huge values, values either side of 2^32 and 2^53, NaN and infinities.
TEST(SerialDate, NestedRemaindersGiveFmodsDoubles) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> xs = {0,
                                    -0.0,
                                    1,
                                    99,
                                    100,
                                    123456,
                                    235959,
                                    123519.5,
                                    0.25,
                                    -5000,
                                    -123456,
                                    -0.5,
                                    1e4,
                                    9e15 - 1,
                                    9e15,
                                    9007199254740992,
                                    1e300,
                                    kNaN,
                                    inf,
                                    -inf,
                                    235959999,
                                    4.9e-324,
                                    4294967295,
                                    4294967296,
                                    4294967296.5,
                                    4294967297};
    const auto same = [](double a, double b) {
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
    };
    for (const auto& [outer, inner] : {std::pair{10'000, 100}, std::pair{10'000'000, 100'000}})
        for (const double x : xs) {
            SCOPED_TRACE(x);
            const auto r = kelvara::nestedRemainders(x, outer, inner);
            const double o = std::fmod(x, outer);
            EXPECT_TRUE(same(r.outer, o)) << r.outer << " " << o;
            EXPECT_TRUE(same(r.inner, std::fmod(o, inner))) << r.inner;
        }
}

// ---- depth grid and pressure filter ------------------------------------------------------------

class DepthGrid : public ::testing::Test {
  protected:
    void TearDown() override { platform::runtime::setGlobal("DEPTH_RESOLUTION", Value()); }
    static std::vector<double> grid(double step, double shallow, double deep) {
        platform::runtime::setGlobal("DEPTH_RESOLUTION", Value(step));
        const Value g = kelvara::generateinterppressure(shallow, deep);
        EXPECT_TRUE(g.isEmpty() || g.cols() == 1);
        return valuesOf(g);
    }
};

TEST_F(DepthGrid, StartsOnTheStepAndEndsAtTheDeepBound) {
    struct Case {
        double step, shallow, deep;
        std::size_t count;
        double first, last;
    };
    const Case cases[] = {
        {5, 0.123, 1.0, 18, 0.15, 1.00}, {10, 0.123, 1.0, 9, 0.20, 1.00},
        {1, 0.07, 0.10, 3, 0.08, 0.10},  // 100 x 0.07 lies a hair above 7
        {1, 0.5, 0.5, 1, 0.5, 0.5},      {2, 0.0, 0.29, 15, 0.0, 0.28},
        {1, 0.0, 0.29, 30, 0.0, 0.29},  // 100 x 0.29 lies a hair below 29
        {25, 0.123, 1.0, 4, 0.25, 1.00}, {20, 0.30, 1.0, 4, 0.40, 1.00},
    };
    for (const Case& c : cases) {
        const auto g = grid(c.step, c.shallow, c.deep);
        ASSERT_EQ(g.size(), c.count) << c.step << " " << c.shallow;
        EXPECT_EQ(g.front(), c.first) << c.step << " " << c.shallow;
        EXPECT_EQ(g.back(), c.last) << c.step << " " << c.shallow;
        for (double v : g) EXPECT_EQ(v, std::round(v * 100) / 100);
    }
    EXPECT_TRUE(grid(1, 0.6, 0.5).empty());
}

TEST_F(DepthGrid, GridsOfOneStepMeetWhereverTheyOverlap) {
    // A field's grid must hold the master grid's very values, whatever its shallow bound.
    for (double step : {1.0, 2.0, 5.0, 10.0, 20.0, 25.0, 50.0}) {
        const auto master = grid(step, 0.0, 30);
        for (double shallow : {0.07, 0.123, 0.29, 1.01, 3.333, 7.77}) {
            for (double v : grid(step, shallow, 12.0))
                EXPECT_TRUE(std::find(master.begin(), master.end(), v) != master.end())
                    << "step " << step << " shallow " << shallow << " value " << v;
        }
    }
}

// Whatever reaches the grid, it either builds a grid a cast could have or says why not: a step
// that never advances, or bounds no cast spans, would otherwise fill memory.
TEST_F(DepthGrid, RefusesAStepThatIsNotPositiveAndFinite) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const std::pair<Value, const char*> cases[] = {
        {Value(0.0), "0"},     {Value(-1.0), "-1"},
        {Value(nan), "NaN"},   {Value(inf), "Inf"},
        {Value(-inf), "-Inf"}, {Value("abc"), "\"abc\""},
        {Value(), "empty"},    {Value::row({1, 2}), "a 1x2 double value"},
    };
    for (const auto& [step, shown] : cases) {
        platform::runtime::setGlobal("DEPTH_RESOLUTION", step);
        try {
            (void)kelvara::generateinterppressure(0.3, 10.0);
            ADD_FAILURE() << shown;
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(), std::string("generateinterppressure: DEPTH_RESOLUTION is ") +
                                       shown + ", not a number above 0 cm");
        }
    }
    // A step stored as text is the number it writes.
    platform::runtime::setGlobal("DEPTH_RESOLUTION", Value("10"));
    EXPECT_EQ(valuesOf(kelvara::generateinterppressure(0.3, 0.6)),
              (std::vector<double>{0.3, 0.4, 0.5, 0.6}));
}

TEST_F(DepthGrid, RefusesMoreRowsThanAnyCastsDepthRangeAllows) {
    struct Case {
        double step, shallow, deep;
        const char* line;
    };
    const Case cases[] = {
        {10, 0.3, 1e9,
         "generateinterppressure: a depth grid from 0.3 m to 1000000000 m in steps of 10 cm is "
         "refused: no cast spans more than 12000 m or needs more than 1200001 rows"},
        {1, -1e300, 1e300, nullptr},
        {10, 0, 12000.5, nullptr},  // a little more than the deepest cast
        {1e-9, 0, 100, nullptr},    // a step too fine for a cast of 100 m
        {0.5, 0, 7000, nullptr},    // twice the rows of the deepest cast at 1 cm
    };
    for (const Case& c : cases) {
        platform::runtime::setGlobal("DEPTH_RESOLUTION", Value(c.step));
        try {
            (void)kelvara::generateinterppressure(c.shallow, c.deep);
            ADD_FAILURE() << c.step << " " << c.deep;
        } catch (const platform::runtime::RuntimeError& e) {
            if (c.line) {
                EXPECT_EQ(e.message(), c.line);
            }
            EXPECT_NE(e.message().find("is refused: no cast spans more than 12000 m"),
                      std::string::npos)
                << e.message();
        }
    }
    // The deepest ocean at the finest step the editor offers is a grid all the same.
    const auto deepest = grid(1, 0, 11000);
    ASSERT_EQ(deepest.size(), 1100001u);
    EXPECT_EQ(deepest.back(), 11000);
    // Bounds that are no numbers give no grid, as before.
    EXPECT_TRUE(grid(10, 0, std::numeric_limits<double>::infinity()).empty());
    EXPECT_TRUE(grid(10, std::nan(""), 5).empty());
}

TEST(PressureFilter, KeepsTheFirstOfEveryDepth) {
    const auto r = kelvara::filterpressuredata(Value::row({1.0, 1.1, 1.1, 1.2, 1.1, 1.3}));
    EXPECT_EQ(valuesOf(r.indexDepth), (std::vector<double>{1, 2, 4, 6}));
    EXPECT_EQ(r.indexDepth.rows(), 1u);
    EXPECT_EQ(valuesOf(r.dataDepth), (std::vector<double>{1.0, 1.1, 1.2, 1.3}));
    EXPECT_EQ(r.dataDepth.cols(), 1u);
    EXPECT_EQ(r.error, 0);
    // NaN never matches; a lone sample and no samples pass through.
    const auto nan = kelvara::filterpressuredata(Value::column({kNaN, 2, kNaN}));
    EXPECT_EQ(valuesOf(nan.indexDepth), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(valuesOf(kelvara::filterpressuredata(Value(4.0)).indexDepth), std::vector<double>{1});
    EXPECT_TRUE(kelvara::filterpressuredata(Value::zeros(0, 1)).dataDepth.isEmpty());
}

TEST(PressureFilter, MatchesThePairwiseRuleOnNearlyEqualDepths) {
    // Depths closer than eps match even through a sample that was itself dropped, so the filter
    // must compare with every earlier sample, not only with those it kept.
    const double eps = std::numeric_limits<double>::epsilon();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 40);
    std::vector<double> depth;
    for (int i = 0; i < 3000; ++i) {
        const int p = pick(random);
        const double inf = std::numeric_limits<double>::infinity();
        depth.push_back(p < 4 ? kNaN : p < 5 ? inf : p < 20 ? 0.6 * eps * p : 0.25 * p);
    }
    std::vector<double> expected;
    for (std::size_t i = 0; i < depth.size(); ++i) {
        bool repeat = false;
        for (std::size_t j = 0; j < i && !repeat; ++j)
            repeat = std::fabs(depth[i] - depth[j]) < eps;
        if (!repeat) expected.push_back(static_cast<double>(i + 1));
    }
    EXPECT_EQ(valuesOf(kelvara::filterpressuredata(Value::column(depth)).indexDepth), expected);
}

// ---- GPS fixes to tags -------------------------------------------------------------------------

Value gpsElement(std::vector<double> utc, Value date) {
    const std::size_t n = utc.size();
    std::vector<double> lat(n);
    for (std::size_t i = 0; i < n; ++i) lat[i] = 40 + static_cast<double>(i);
    return Value::record({{"name", Value("GPS")},
                          {"timetag2", Value::column(std::move(utc))},
                          {"datetag", std::move(date)},
                          {"dataLATPOS", Value::column(std::move(lat))},
                          {"fieldsLATPOS", Value("LATPOS")},
                          {"unitsLATPOS", Value("deg")},
                          {"dataSPEED", Value()},
                          {"fieldsSPEED", Value()},
                          {"unitsSPEED", Value()}});
}

TEST(GpsFixes, KeepsTheLastFixOfEveryRunOfEqualTimes) {
    struct Case {
        const char* what;
        std::vector<double> utc;
        std::vector<double> keptLatitudes;  // 40 + position from 0
    };
    const Case cases[] = {
        {"runs, the final one included", {100000, 100000, 100001, 100002, 100002}, {41, 42, 44}},
        {"a lone fix", {100000}, {40}},
        {"NaN drops the fix before it too", {100000, kNaN, 100002, 100003}, {42, 43}},
        {"a fix followed by an earlier one", {100000, 100005, 100001, 100002}, {40, 42, 43}},
    };
    for (const Case& c : cases) {
        const Value gps = kelvara::convertgpstimedate(
            gpsElement(c.utc, Value::column(std::vector<double>(c.utc.size(), 140605))), "");
        EXPECT_EQ(valuesOf(gps.field("dataLATPOS")), c.keptLatitudes) << c.what;
        EXPECT_EQ(gps.field("timetag2").numel(), c.keptLatitudes.size()) << c.what;
        EXPECT_TRUE(gps.field("dataSPEED").isEmpty()) << c.what;
    }
}

TEST(GpsFixes, ReceiverTimeAndDateBecomeTags) {
    struct Case {
        double utc, ddmmyy;
        double timetag2, datetag;
    };
    const Case cases[] = {
        {123519.5, 140605, 123519500, 2005165},
        {0, 311299, 0, 1999365},
        {0, 10100, 0, 2000001},
        {0, 10160, 0, 1960001},
        {0, 10159, 0, 2059001},
    };
    for (const Case& c : cases) {
        const Value gps = kelvara::convertgpstimedate(
            gpsElement({c.utc, c.utc + 1}, Value::column({c.ddmmyy, c.ddmmyy})), "");
        EXPECT_EQ(gps.field("timetag2").number(0), c.timetag2) << c.ddmmyy;
        EXPECT_EQ(gps.field("datetag").number(0), c.datetag) << c.ddmmyy;
    }
    // A group without times is left alone, date and all.
    const Value untimed = kelvara::convertgpstimedate(gpsElement({}, Value(140605.0)), "");
    EXPECT_EQ(untimed.field("datetag").scalarValue(), 140605);
}

// Receiver-dated fixes converted as a series (the calendar looked up once a day) give the tags
// each fix gives on its own: fractional seconds, dates repeated and changing, across a year end
// and a leap day, into the two-digit years' last century.
TEST(GpsFixes, ASeriesDatesEveryFixAsItsOwnConversionDoes) {
    struct Fix {
        double utc, ddmmyy;
    };
    const std::vector<Fix> fixes = {
        {235958.25, 311299}, {235959.75, 311299},  {0.001, 10100}, {60, 10100},
        {120000, 280200},    {235959.999, 280200}, {0, 290200},    {10203.5, 10300},
        {10204, 10300},      {235959, 311259},
    };
    std::vector<double> utc, dates;
    for (const Fix& f : fixes) {
        utc.push_back(f.utc);
        dates.push_back(f.ddmmyy);
    }
    const Value series = kelvara::convertgpstimedate(gpsElement(utc, Value::column(dates)), "");
    ASSERT_EQ(series.field("timetag2").numel(), fixes.size());
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        SCOPED_TRACE(i);
        const Value one = kelvara::convertgpstimedate(
            gpsElement({fixes[i].utc}, Value::column({fixes[i].ddmmyy})), "");
        EXPECT_EQ(series.field("timetag2").number(i), one.field("timetag2").number(0));
        EXPECT_EQ(series.field("datetag").number(i), one.field("datetag").number(0));
    }
}

// A folder named from `prefix` holding a Level 2 file "cast_L2.hdf" whose only attribute is the
// header's TIME-STAMP `stamp`.
fs::path stampedFolder(const std::string& prefix, const char* stamp) {
    const fs::path dir =
        fs::temp_directory_path() /
        (prefix + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    auto file = kelvara::hdf4::File::create((dir / "cast_L2.hdf").string());
    EXPECT_TRUE(file.ok());
    if (file.ok()) {
        EXPECT_TRUE(file->setFileAttributes({{"TIME-STAMP", Value(stamp)}}).ok());
        EXPECT_TRUE(file->commit().ok());
    }
    return dir;
}

TEST(GpsFixes, WithoutAReceiverDateEveryFixTakesTheFileStamp) {
    const fs::path dir = stampedFolder("kelvara_gpsstamp_", "Tue Jun 14 23:59:58 2005");
    const std::string path = (dir / "cast_L2.hdf").string();
    // The fixes run past UTC midnight into the next day, every one kept.
    const Value gps =
        kelvara::convertgpstimedate(gpsElement({235958, 235959, 1, 2}, Value()), path);
    EXPECT_EQ(valuesOf(gps.field("timetag2")),
              (std::vector<double>{235958000, 235959000, 1000, 2000}));
    EXPECT_EQ(valuesOf(gps.field("datetag")),
              (std::vector<double>{2005165, 2005165, 2005166, 2005166}));
    // The first fix comes after the file was opened (at 23:59:58): a receiver's clock 3 minutes
    // behind the opening is still that day's, fixes at 00:05 and 18:30 the next day's.
    const struct {
        double utc, datetag;
    } firsts[] = {{235658, 2005165}, {500, 2005166}, {183000, 2005166}};
    for (const auto& f : firsts) {
        const Value one = kelvara::convertgpstimedate(gpsElement({f.utc}, Value()), path);
        EXPECT_EQ(valuesOf(one.field("datetag")), std::vector<double>{f.datetag}) << f.utc;
    }
    fs::remove_all(dir);
    EXPECT_THROW(kelvara::convertgpstimedate(gpsElement({1, 2}, Value()), path),
                 platform::runtime::RuntimeError);
}

// Without a receiver date each fix takes the day of the logger's clock near it: its frame's
// stamp, else the fix before it, else the logger's first sample; the header, opened the day
// before at 23:50, is not read. The receiver runs 3 minutes ahead of the logger or behind it. A
// fix just before midnight is kept though the next one's time of day is smaller.
TEST(GpsFixes, WithoutAReceiverDateEachFixTakesTheLoggersDay) {
    const fs::path dir = stampedFolder("kelvara_gpsday_", "Fri Mar 07 23:50:00 2008");
    const std::string path = (dir / "cast_L2.hdf").string();
    // Logger times: seconds after the start of 8 March 2008 (day 68), negative the day before.
    const auto at = [](double seconds) { return datenum(2008, 3, 8) + seconds / 86400; };
    struct Case {
        const char* what;
        std::vector<double> utc;
        std::vector<double> stamps;  // serial dates of the frames' stamps; empty: none
        double loggerStart;
        std::vector<double> timetag2, datetag;
    };
    const std::vector<Case> cases = {
        {"stamped, ahead, after midnight",
         {807, 808, 809},
         {at(307), at(308), at(309)},
         kNaN,
         {807000, 808000, 809000},
         {2008068, 2008068, 2008068}},
        {"stamped, behind, across midnight",
         {235930, 235959.5, 30, 31},
         {at(150), at(179.5), at(210), at(211)},
         kNaN,
         {235930000, 235959500, 30000, 31000},
         {2008067, 2008067, 2008068, 2008068}},
        {"stamped, ahead, logger before midnight",
         {230, 231},
         {at(-30), at(-29)},
         kNaN,
         {230000, 231000},
         {2008068, 2008068}},
        {"the logger's start, ahead, after midnight",
         {808, 812, 816},
         {},
         at(300),
         {808000, 812000, 816000},
         {2008068, 2008068, 2008068}},
        {"the logger's start, behind, across midnight",
         {235800, 235900, 100, 200},
         {},
         at(60),
         {235800000, 235900000, 100000, 200000},
         {2008067, 2008067, 2008068, 2008068}},
        {"the logger's start before midnight, ahead, across midnight",
         {235800, 235900, 100, 200},
         {},
         at(-240),
         {235800000, 235900000, 100000, 200000},
         {2008067, 2008067, 2008068, 2008068}},
        {"the logger's start 9 hours before, the fixes on",
         {90500, 100500, 110500},
         {},
         at(0),
         {90500000, 100500000, 110500000},
         {2008068, 2008068, 2008068}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value element = gpsElement(c.utc, Value());
        element.setField(kelvara::kGpsLoggerStamps,
                         c.stamps.empty() ? Value() : Value::column(c.stamps));
        const Value gps = kelvara::convertgpstimedate(element, path, c.loggerStart);
        EXPECT_EQ(valuesOf(gps.field("timetag2")), c.timetag2);
        EXPECT_EQ(valuesOf(gps.field("datetag")), c.datetag);
    }
    // The receiver's own date stands, whatever the logger says.
    Value dated = gpsElement({235930, 235931}, Value::column({70308, 70308}));
    dated.setField(kelvara::kGpsLoggerStamps, Value::column({at(150), at(151)}));
    const Value gps = kelvara::convertgpstimedate(dated, path, at(0));
    EXPECT_EQ(valuesOf(gps.field("datetag")), std::vector<double>(2, 2008067));
    // Across a year's end every fix is kept and dated, by the receiver's date or the logger's.
    const double newYear = datenum(2009, 1, 1);
    const std::vector<double> yearEnd{235958000, 235959000, 0, 1000};
    const Value receiverDated = kelvara::convertgpstimedate(
        gpsElement({235958, 235959, 0, 1}, Value::column({311208, 311208, 10109, 10109})), path,
        newYear - 2.0 / 86400);
    EXPECT_EQ(valuesOf(receiverDated.field("timetag2")), yearEnd);
    EXPECT_EQ(valuesOf(receiverDated.field("datetag")),
              (std::vector<double>{2008366, 2008366, 2009001, 2009001}));
    const Value loggerDated = kelvara::convertgpstimedate(
        gpsElement({235958, 235959, 0, 1}, Value()), path, newYear - 2.0 / 86400);
    EXPECT_EQ(valuesOf(loggerDated.field("timetag2")), yearEnd);
    EXPECT_EQ(valuesOf(loggerDated.field("datetag")),
              (std::vector<double>{2008366, 2008366, 2009001, 2009001}));
    fs::remove_all(dir);
}

// ---- instrument clocks onto GPS time ----------------------------------------------------------

Value gpsAt(double timetag2, double datetag) {
    return Value::record({{"timetag2", Value::column({timetag2, timetag2 + 1000})},
                          {"datetag", Value::column({datetag, datetag})}});
}

TEST(GpsClock, ShiftsASeriesMoreThanTwoMinutesOff) {
    struct Case {
        const char* what;
        double start, startDate;  // the series' first sample
        double gps, gpsDate;      // the first fix
        double first, firstDate;  // the series' first sample afterwards
    };
    const Case cases[] = {
        {"1:59 behind", 95801000, 2026100, 100000000, 2026100, 95801000, 2026100},
        {"1:59 ahead", 100159000, 2026100, 100000000, 2026100, 100159000, 2026100},
        {"2:01 ahead", 100201000, 2026100, 100000000, 2026100, 100000000, 2026100},
        {"5 minutes ahead", 100500000, 2026100, 100000000, 2026100, 100000000, 2026100},
        {"across midnight", 235800000, 2026365, 500000, 2027001, 500000, 2027001},
    };
    for (const Case& c : cases) {
        const Value series =
            Value::record({{"timetag2LU", Value::column({c.start, c.start + 250})},
                           {"datetagLU", Value::column({c.startDate, c.startDate})}});
        const Value adjusted = kelvara::gpstimeadjust(series, gpsAt(c.gps, c.gpsDate));
        EXPECT_EQ(adjusted.field("timetag2LU").number(0), c.first) << c.what;
        EXPECT_EQ(adjusted.field("datetagLU").number(0), c.firstDate) << c.what;
        // The spacing of the samples stays.
        EXPECT_EQ(adjusted.field("timetag2LU").number(1), c.first + 250) << c.what;
    }
}

TEST(GpsClock, JudgesEveryHeadAndInstrumentOnItsOwn) {
    const Value heads = Value::record(
        {{"timetag2ED", Value::cellRow({Value::column({100500000}), Value::column({100030000})})},
         {"datetagED", Value::cellRow({Value::column({2026100}), Value::column({2026100})})},
         {"dataED", Value::cellRow({Value(1.0), Value(2.0)})}});
    const Value adjusted = kelvara::gpstimeadjust(heads, gpsAt(100000000, 2026100));
    EXPECT_EQ(adjusted.field("timetag2ED").cellAt(0).scalarValue(), 100000000);
    EXPECT_EQ(adjusted.field("timetag2ED").cellAt(1).scalarValue(), 100030000);
    EXPECT_TRUE(adjusted.field("dataED").equals(heads.field("dataED")));

    Value eco = Value::structArray(1, 2, {"timetag2", "datetag"});
    eco.setField("timetag2", Value::column({110000000}), 0);
    eco.setField("datetag", Value::column({2026100}), 0);
    eco.setField("timetag2", Value::column({100100000}), 1);
    eco.setField("datetag", Value::column({2026100}), 1);
    const Value ecoAdjusted = kelvara::gpstimeadjust(eco, gpsAt(100000000, 2026100));
    EXPECT_EQ(ecoAdjusted.field("timetag2", 0).scalarValue(), 100000000);
    EXPECT_EQ(ecoAdjusted.field("timetag2", 1).scalarValue(), 100100000);

    // A series without samples has no first sample to judge.
    const Value empty = Value::record({{"timetag2", Value()}, {"datetag", Value()}});
    EXPECT_THROW(kelvara::gpstimeadjust(empty, gpsAt(100000000, 2026100)),
                 platform::runtime::RuntimeError);
}

// A file's logger clock gets one offset, from the first fix with a time against the logger's
// first sample, and every series moves by it alike: a head whose first frames were cut moves by
// the logger's offset, not onto the first fix, so it stays in step with the pressure. Within two
// minutes the clocks agree and nothing moves; a record across midnight rolls its date.
TEST(GpsClock, SeriesOfOneClockMoveByTheFilesOffset) {
    struct Case {
        const char* what;
        double start, startDate;  // the series' first sample
        double logger;            // the logger's first sample of the recording, same day
        double first, firstDate;  // the series' first sample afterwards
    };
    const Case cases[] = {
        {"cut by a quarter second", 100500250, 2026100, 100500000, 100000250, 2026100},
        {"the first sample itself", 100500000, 2026100, 100500000, 100000000, 2026100},
        {"cut by a minute", 100600000, 2026100, 100500000, 100100000, 2026100},
        {"cut by three minutes, clocks agree", 100300000, 2026100, 100000000, 100300000, 2026100},
        {"logger within two minutes of the fix", 100130000, 2026100, 100100000, 100130000, 2026100},
        {"across midnight", 235800500, 2026365, 235800000, 500500, 2027001},
    };
    for (const Case& c : cases) {
        const Value series =
            Value::record({{"timetag2LU", Value::column({c.start, c.start + 250})},
                           {"datetagLU", Value::column({c.startDate, c.startDate})}});
        const bool midnight = c.startDate == 2026365;
        const std::optional<kelvara::GpsFix> fix =
            kelvara::firstGpsFix(midnight ? gpsAt(500000, 2027001) : gpsAt(100000000, 2026100));
        ASSERT_TRUE(fix) << c.what;
        const double offset = kelvara::loggerClockOffset(
            fix->utc, kelvara::generateserialdate(c.logger, c.startDate));
        const Value adjusted = kelvara::shiftLoggerClock(series, offset);
        EXPECT_EQ(adjusted.field("timetag2LU").number(0), c.first) << c.what;
        EXPECT_EQ(adjusted.field("datetagLU").number(0), c.firstDate) << c.what;
        EXPECT_EQ(adjusted.field("timetag2LU").number(1), c.first + 250) << c.what;
    }
}

// The first fix is the first with a time, of the first GPS instrument that has one; a receiver
// without any gives none, and an unknown logger start moves nothing.
TEST(GpsClock, FirstFixWithATime) {
    Value gps = Value::structArray(1, 2, {"timetag2", "datetag"});
    gps.setField("timetag2", Value::column({NAN, NAN}), 0);
    gps.setField("datetag", Value::column({2026100, 2026100}), 0);
    EXPECT_FALSE(kelvara::firstGpsFix(gps));
    gps.setField("timetag2", Value::column({NAN, 100002000, 100003000}), 1);
    gps.setField("datetag", Value::column({2026100, 2026100, 2026100}), 1);
    const std::optional<kelvara::GpsFix> fix = kelvara::firstGpsFix(gps);
    ASSERT_TRUE(fix);
    EXPECT_EQ(fix->utc, kelvara::generateserialdate(100002000, 2026100));
    EXPECT_TRUE(std::isnan(fix->logger));
    EXPECT_FALSE(kelvara::firstGpsFix(Value()));
    EXPECT_EQ(kelvara::loggerClockOffset(fix->utc, NAN), 0);
    // Frames that carry the logger's stamps pair the fix with the stamp of its own frame.
    const std::string stamps(kelvara::kGpsLoggerStamps);
    gps.setField(stamps, Value(), 0);
    gps.setField(stamps,
                 Value::column({kelvara::generateserialdate(95700000, 2026100),
                                kelvara::generateserialdate(95701000, 2026100),
                                kelvara::generateserialdate(95702000, 2026100)}),
                 1);
    const std::optional<kelvara::GpsFix> paired = kelvara::firstGpsFix(gps);
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->logger, kelvara::generateserialdate(95701000, 2026100));
    EXPECT_NEAR((paired->utc - paired->logger) * 86400, 181, 1e-4);
    // An empty series has nothing to move.
    const Value empty = Value::record({{"timetag2", Value()}, {"datetag", Value()}});
    EXPECT_TRUE(kelvara::shiftLoggerClock(empty, 0.5).field("timetag2").isEmpty());
}

}  // namespace time_tags_test
