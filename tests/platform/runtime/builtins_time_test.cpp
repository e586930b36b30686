#include "platform/runtime/builtins_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace platform::runtime {
namespace {

TEST(Datenum, KnownDaysAndRollOver) {
    EXPECT_EQ(datenum(0, 1, 1), 1);
    EXPECT_EQ(datenum(2000, 1, 1), 730486);
    EXPECT_EQ(datenum(1970, 1, 1), 719529);
    EXPECT_EQ(datenum(2008, 3, 1), datenum(2008, 2, 30));
    EXPECT_EQ(datenum(2008, 13, 1), datenum(2009, 1, 1));
    EXPECT_EQ(datenum(2008, 0, 1), datenum(2007, 12, 1));
    EXPECT_DOUBLE_EQ(datenum(2000, 1, 1, 12, 0, 0), 730486.5);
}

// datenum taken in two halves (a date's serial day, then each time of day added to it) gives the
// doubles of the one expression it was, bit for bit: months and days rolling over, fractional,
// negative and signed-zero fields, years at the edge of what a date can hold, NaN and infinity.
TEST(Datenum, InTwoHalvesGivesTheOneExpressionsDoubles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Date {
        double year, month, day;
    };
    const Date dates[] = {{2008, 2, 29},   {2008, 3, 0},    {2009, 13, 1},  {2009, 0, 31},
                          {2009, -11, 1},  {2024, 1, 366},  {0, 1, 1},      {-1, 12, 31},
                          {-0.0, 1, -0.0}, {2005, 6, 14.5}, {1e12, 1, 1},   {-1e12, 1, 1},
                          {1.5e12, 1, 1},  {nan, 1, 1},     {2008, inf, 1}, {2008, 1, nan},
                          {2008, 2.7, 3}};
    struct Time {
        double hour, minute, second;
    };
    const Time times[] = {{0, 0, 0},      {-0.0, -0.0, -0.0}, {23, 59, 59.999}, {24, 0, 0},
                          {12, 35, 19.5}, {-1, 0, 0},         {0, 0, 1e-9},     {nan, 0, 0},
                          {0, inf, 0},    {25.25, 61, 3600}};
    const auto same = [](double a, double b) {
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
    };
    for (const Date& d : dates) {
        const double day = datenumDay(d.year, d.month, d.day);
        for (const Time& t : times) {
            SCOPED_TRACE(testing::Message() << d.year << "-" << d.month << "-" << d.day << " "
                                            << t.hour << ":" << t.minute << ":" << t.second);
            // The first day of the month is the calendar's whole day count.
            const double first = datenum(d.year, d.month, 1);
            const double expected =
                std::isfinite(d.day) && !std::isnan(first)
                    ? first + (d.day - 1) + t.hour / 24.0 + t.minute / 1440.0 + t.second / 86400.0
                    : nan;
            EXPECT_TRUE(same(datenumAt(day, t.hour, t.minute, t.second), expected));
            EXPECT_TRUE(
                same(datenum(d.year, d.month, d.day, t.hour, t.minute, t.second), expected));
        }
    }
}

TEST(Datevec, SplitsBackWhatDatenumMade) {
    struct Case {
        double y, mo, d, h, mi, s;
    } cases[] = {{2008, 2, 29, 23, 59, 59.5},
                 {1900, 3, 1, 0, 0, 0},
                 {2100, 12, 31, 12, 34, 56.789},
                 {1, 1, 1, 6, 0, 0.001},
                 {2000, 2, 29, 0, 0, 1}};
    for (const auto& c : cases) {
        const DateVec v = datevec(datenum(c.y, c.mo, c.d, c.h, c.mi, c.s));
        EXPECT_EQ(v.year, c.y);
        EXPECT_EQ(v.month, c.mo);
        EXPECT_EQ(v.day, c.d);
        EXPECT_EQ(v.hour, c.h);
        EXPECT_EQ(v.minute, c.mi);
        EXPECT_NEAR(v.second, c.s, 1e-9);
    }
    // 12:00 exactly does not come back as 11:59:59.99999.
    const DateVec noon = datevec(730486.5);
    EXPECT_EQ(noon.hour, 12);
    EXPECT_EQ(noon.second, 0);
    EXPECT_TRUE(std::isnan(datevec(NAN).month));
}

// A time tag damaged into a huge number (read from a level file as 1e300) is no date: it gives
// NaN, not a year that 64 bits cannot hold. Far dates that can be held still come back.
TEST(Datevec, NumbersNoDateCanHoldAreNotDates) {
    for (const double serial : {1e300, -7.49e302, 1e15, -1e15}) {
        const DateVec v = datevec(serial);
        EXPECT_TRUE(std::isnan(v.year) && std::isnan(v.day) && std::isnan(v.second)) << serial;
    }
    for (const double year : {1e300, -1e300, 2e12}) EXPECT_TRUE(std::isnan(datenum(year, 1, 1)));
    EXPECT_TRUE(std::isnan(datenum(1e12, 1e300, 1)));
    const DateVec far = datevec(datenum(1e11, 7, 4));
    EXPECT_EQ(far.year, 1e11);
    EXPECT_EQ(far.month, 7);
    EXPECT_EQ(far.day, 4);
}

}  // namespace
}  // namespace platform::runtime
