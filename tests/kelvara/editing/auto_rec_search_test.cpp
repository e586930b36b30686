#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "kelvara/editing/auto_rec_search.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace {

using platform::runtime::Value;

// 3 records above the tare level, then 60 records descending 0.5 dbar each to -29.5 (negated).
// Trimmed record j is input record j + 3; the start window is trimmed 1..12 (first record deeper
// than 5 dbar) and the end window 49..60 (last record more than 5 dbar above the deepest).
struct Cast {
    std::vector<double> tilt = std::vector<double>(63, 1);
    std::vector<double> vel = std::vector<double>(63, 1);
    std::vector<double> pres;
    Cast() {
        pres = {0.3, 0.3, 0.3};
        for (int j = 1; j <= 60; ++j) pres.push_back(-(j - 1) * 0.5);
    }
    void setTilt(int trimmed, double v) { tilt[static_cast<std::size_t>(trimmed + 2)] = v; }
    void setVel(int trimmed, double v) { vel[static_cast<std::size_t>(trimmed + 2)] = v; }
    kelvara::AutoRecSearchResult search(double fda = 0.1) const {
        return kelvara::auto_rec_search(tilt, vel, pres, 10, 0.3, fda);
    }
};

void expectRecords(const kelvara::AutoRecSearchResult& r, double first, double last) {
    EXPECT_EQ(r.first_rec, first);
    EXPECT_EQ(r.last_rec, last);
}

TEST(AutoRecSearch, TiltCutsTheStartAndEndWindows) {
    Cast cast;
    expectRecords(cast.search(), 4, 63);  // nothing over-tilted: first after the trim, deepest
    cast.setTilt(3, 15);
    cast.setTilt(10, 15);
    cast.setTilt(11, 10);  // at the limit: breaks nothing
    cast.setTilt(13, 30);  // beyond the start window
    cast.setTilt(50, 9);   // at the end window's lower limit: breaks nothing
    cast.setTilt(55, 9.5);
    cast.setTilt(58, 12);
    cast.setTilt(40, 30);  // between the windows
    expectRecords(cast.search(), 3 + 10 + 1, 3 + 55 - 1);
}

TEST(AutoRecSearch, VelocityDecidesOnlyWhenEveryTiltIsZero) {
    Cast cast;
    cast.tilt.assign(63, 0);
    cast.setVel(7, 0.1);
    cast.setVel(8, 0.3);  // at the limit
    cast.setVel(52, 0.2);
    expectRecords(cast.search(), 3 + 7 + 1, 3 + 52 - 1);
    // One non-zero tilt, even below the limit, keeps the tilt pass.
    cast.setTilt(30, 0.5);
    expectRecords(cast.search(), 4, 63);
}

TEST(AutoRecSearch, ShallowCastGivesTheFirstAndDeepestRecords) {
    std::vector<double> pres, tilt(17, 45), vel(17, 0);
    for (int k = 0; k < 17; ++k) pres.push_back(-k * 0.5);  // 0 to -8: under 9.5 dbar
    pres.push_back(2);  // above the tare level after the deepest record: never trimmed
    tilt.push_back(45);
    vel.push_back(0);
    pres[3] = -8;  // the deepest value twice: the first one counts
    expectRecords(kelvara::auto_rec_search(tilt, vel, pres, 10, 0.3, 0.1), 1, 4);
}

// A pressure the Level 2 step took out as a glitch (NaN) is never the deepest record and bounds
// neither the cast's span nor a window, as the runtime's max and min pass NaN over. The cast:
// record 1 NaN, then 60 records from 0 down to -29.5 in steps of 0.5 (negated), nothing above the
// tare level. Worked by hand: 59 depth-increasing steps (records 2 to 60), so 5 make the start
// window, whose last record 6 is shallower than 5 dbar and so moves to record 13, the first
// deeper; the end window's first record 55 lies within 5 dbar of the deepest (61) and moves to
// 50, the last more than 5 dbar above it.
TEST(AutoRecSearch, NaNPressuresAreNeverTheDeepestNorBoundTheCast) {
    struct Case {
        std::string what;
        std::vector<int> nanRecords;  // from 1
        bool tilted;                  // 15 degrees at record 8, 12 at record 56
        double first, last;
    };
    const std::vector<Case> cases = {
        {"a NaN first pressure", {1}, false, 1, 61},
        {"a NaN first pressure, tilted in both windows", {1}, true, 9, 55},
        // Without records 30 and 61, 56 steps: the start window still ends at 13, the end window
        // begins at 54 and moves to 49, and record 60 is the deepest.
        {"NaN first, mid-cast and deepest pressures", {1, 30, 61}, false, 1, 60},
        {"NaN first, mid-cast and deepest pressures, tilted", {1, 30, 61}, true, 9, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> pres{NAN}, tilt(61, 1), vel(61, 1);
        for (int k = 2; k <= 61; ++k) pres.push_back(-(k - 2) * 0.5);
        for (int k : c.nanRecords) pres[static_cast<std::size_t>(k - 1)] = NAN;
        if (c.tilted) {
            tilt[7] = 15;
            tilt[55] = 12;
        }
        platform::runtime::CapturePrint quiet;
        expectRecords(kelvara::auto_rec_search(tilt, vel, pres, 10, 0.3, 0.1), c.first, c.last);
        EXPECT_EQ(quiet.text(), "");
    }
    // A cast of 8 dbar after its NaN first record is shallow: first and deepest records, whatever
    // the tilt.
    std::vector<double> pres{NAN}, tilt(18, 45), vel(18, 0);
    for (int k = 0; k <= 16; ++k) pres.push_back(-k * 0.5);
    expectRecords(kelvara::auto_rec_search(tilt, vel, pres, 10, 0.3, 0.1), 1, 18);
}

TEST(AutoRecSearch, FaultsPrintTheirLinesAndGiveZeros) {
    struct Case {
        std::vector<double> pres;
        std::size_t tiltLength;
        std::string lines;
    };
    const std::string pressure = "auto_rec_search: FATAL ERROR, CHECK PRESSURE VALUES\n";
    const std::string constant =
        "auto_rec_search: FATAL ERROR\nCHECK PRESSURE VALUES\nCONSTANT PRESSURE\n";
    const std::vector<Case> cases = {
        {{}, 0, pressure},
        {{-1, -2, 3}, 3, pressure},  // trimmed to nothing
        {{-1, -2, -3},
         2,
         "auto_rec_seacrh: FATAL ERROR\nVEL, PTILT and pres vectors are not of equal size\n"},
        {{-1, -1, -1}, 3, constant},
        {{-3, -2, -1}, 3, constant},
        // Every pressure NaN: nothing to be constant.
        {{NAN, NAN, NAN},
         3,
         "auto_rec_search: FATAL ERROR\nCHECK PRESSURE VALUES\n"
         "NO FINITE PRESSURE: EVERY PRESSURE VALUE IS NaN\n"},
        {{NAN, -1, -1, NAN}, 4, constant},
        {{0, -5, -10, -15}, 4, pressure},  // too few depth steps for a start window
    };
    for (const auto& c : cases) {
        const std::vector<double> tilt(c.tiltLength, 1), vel(c.pres.size(), 1);
        platform::runtime::CapturePrint out;
        expectRecords(kelvara::auto_rec_search(tilt, vel, c.pres, 10, 0.3, 0.1), 0, 0);
        EXPECT_EQ(out.text(), c.lines);
    }
}

TEST(AutoRecSearch, FractionAboveOneHalfIsCappedWithAWarning) {
    Cast cast;
    cast.setTilt(20, 15);
    const auto half = cast.search(0.5);
    platform::runtime::CapturePrint out;
    const auto capped = cast.search(0.6);
    EXPECT_EQ(out.text(), "auto_rec_search: WARNING!! FDA can not be > 0.5; FDAis set to 0.5\n");
    expectRecords(capped, half.first_rec, half.last_rec);
    out.clear();
    (void)cast.search(0.5);
    EXPECT_EQ(out.text(), "");
}

// With half the depth steps in each window, the start window's last step is the end window's
// first: when the start window is moved down to the first record deeper than 5 dbar, the end
// window starts there too. 41 records 0.1 dbar apart (0 to -4), then 20 records 2 dbar apart (to
// -44): 60 steps, the 30th at -2.9, so both windows meet at record 42 (-6 dbar), and a tilt at
// record 35 cuts only the start.
TEST(AutoRecSearch, WindowsOfHalfTheStepsEachShareTheirMeetingRecord) {
    std::vector<double> pres;
    for (int i = 0; i <= 40; ++i) pres.push_back(-0.1 * i);
    for (int m = 1; m <= 20; ++m) pres.push_back(-4.0 - 2.0 * m);
    std::vector<double> tilt(pres.size(), 1), vel(pres.size(), 1);
    tilt[34] = 12;
    expectRecords(kelvara::auto_rec_search(tilt, vel, pres, 10, 0.3, 0.5), 36, 61);
}

TEST(AutoRecSearch, ArgumentChecksGiveTheDeclaredCounts) {
    const std::string head =
        "Run-time Error: File: auto_rec_search Line: 1 Column: 1 The function \"auto_rec_search\" "
        "was called with more than the declared number of ";
    for (const auto& [nargout, nargin, says] :
         {std::tuple{3, 6, "outputs (2)."}, std::tuple{2, 7, "inputs (6)."}}) {
        try {
            (void)platform::runtime::feval("auto_rec_search", nargout,
                                           platform::runtime::Args(nargin, Value(1.0)));
            ADD_FAILURE() << says;
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(), head + says);
        }
    }
    platform::runtime::CapturePrint out;
    const auto r =
        platform::runtime::feval("auto_rec_search", 2,
                                 {Value::column({0, 0}), Value::column({1, 1}),
                                  Value::column({-1, -1}), Value(10.0), Value(0.3), Value(0.1)});
    EXPECT_EQ(r[0].scalarValue(), 0);
}

}  // namespace
