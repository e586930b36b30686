#include "platform/runtime/builtins_time.h"

#include <gtest/gtest.h>

#include <cmath>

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
