// The optical calibration and its binned-dark and deglitch helpers, reached by name as the
// calibration module's local functions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kelvara/level1b/qnt_calibration.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::Results;
using platform::runtime::Value;

std::vector<double> numbersOf(const Value& v) {
    const auto n = v.numbers();
    return {n.begin(), n.end()};
}

Results local(const char* name, int nargout, const std::vector<Value>& args) {
    return platform::runtime::feval(name, nargout, args, "qnt_calibration");
}

Value coefRows(const std::vector<std::vector<double>>& rows) {
    const std::size_t nr = rows.size(), nc = nr ? rows[0].size() : 0;
    std::vector<double> m(nr * nc);
    for (std::size_t r = 0; r < nr; ++r)
        for (std::size_t c = 0; c < nc; ++c) m[c * nr + r] = rows[r][c];
    return Value::matrix(nr, nc, m);
}

struct Opt {
    Value coef;
    double gains;
    std::vector<double> counts;
    std::string mode = "CAL";
    std::string fit = "OPTIC1";
    std::string status = "WET";
    double bins = 5;
    double deglitch = 1;
};

struct OptOut {
    double gainSwitches;
    std::vector<double> switches, data;
    double dcc, tdcc;
    std::string printed;
};

OptOut run(const Opt& o) {
    CapturePrint cap;
    const Results r = local("qnt_opt_calibration", 5,
                            {o.coef, o.gains, Value::column(o.counts), Value(o.bins), Value(o.mode),
                             Value(o.fit), Value(o.status), -999.0, o.bins, o.deglitch, 5.0, 6.0});
    return {r[0].scalarValue(), numbersOf(r[1]),    numbersOf(r[2]),
            r[3].scalarValue(), r[4].scalarValue(), cap.text()};
}

const char* const kSpikeLines =
    "qnt_opt_calibration: spikes more than 10% of data or a problem with cal file\n"
    "qnt_opt_calibration: using blanking constant\n";

TEST(QntOptCalibration, WorkedExample) {
    Opt o;
    o.coef = coefRows({{100, 0.01, 1.5}, {200, 0.002, 1.5}, {300, 0.0005, 1.5}});
    o.gains = 3;
    o.counts = {4040, 20003, 20003, 20003, 4200, 4240, 4280, 4320, 9441, 9601,
                9761, 9921,  10081, 10241, 4600, 4640, 4680, 4720, 4760, 4800};
    const OptOut r = run(o);
    EXPECT_EQ(r.printed, kSpikeLines);
    EXPECT_EQ(r.switches, (std::vector<double>{9, 15}));
    EXPECT_EQ(r.gainSwitches, 0);
    EXPECT_NEAR(r.dcc, 0.6, 1e-12);
    EXPECT_NEAR(r.tdcc, 25200, 1e-6);
    const std::vector<double> expected = {59.1,
                                          -999,
                                          -999,
                                          -999,
                                          61.5,
                                          62.1,
                                          62.7,
                                          63.3,
                                          52.13537765307955,
                                          53.407881763321306,
                                          54.71144475878601,
                                          56.04682471510073,
                                          57.41479821076698,
                                          58.81616077877339,
                                          67.5,
                                          68.1,
                                          68.7,
                                          69.3,
                                          69.9,
                                          70.5};
    ASSERT_EQ(r.data.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(r.data[k], expected[k], 1e-9) << "record " << k + 1;
}

TEST(QntOptCalibration, GainAndDarkModeTable) {
    const Value coef4 = coefRows({{10, 1, 2}, {20, 0.5, 2}, {30, 0.25, 2}, {40, 0.125, 2}});
    struct Case {
        std::string name;
        Opt opt;
        std::vector<double> data;
        double dcc, tdcc;
        std::vector<double> switches;
    };
    auto counts = [](std::vector<std::pair<double, double>> baseStage) {
        std::vector<double> c;
        for (auto [b, s] : baseStage) c.push_back(b * 4 + s);
        return c;
    };
    const std::vector<Case> cases = {
        // Stages 0, 1, 2 under CAL: dcc and tdcc reset by the last stage, 2.
        {"cal012",
         {coef4, 4, counts({{25, 0}, {25, 1}, {25, 2}}), "cal"},
         {2 * 90, 1 * 80, 0.5 * 70},
         0,
         0,
         {2, 3}},
        // With stage 3 present they come from stage 3.
        {"cal0123",
         {coef4, 4, counts({{25, 0}, {25, 3}}), "CAL"},
         {180, 0.25 * 60},
         0.25 * 40,
         0.25 * 8400000,
         {2}},
        // NULL: stage 2, the last, subtracts nothing; stage 0 subtracts its offset.
        {"null02", {coef4, 4, counts({{25, 0}, {25, 2}}), "NULL"}, {180, 0.5 * 100}, 0, 0, {2}},
        {"null0", {coef4, 4, counts({{25, 0}, {26, 0}}), "NULL"}, {180, 2 * 94}, 0, 0, {0}},
        // BIN with too few stage-1 records for one bin: the offset, dcc and tdcc from it.
        {"binFew",
         {coef4, 4, counts({{25, 0}, {25, 1}, {26, 1}}), "bin", "OPTIC1", "WET", 5},
         {180, 80, 1 * 84},
         1 * 20,
         8400000,
         {2}},
        // BIN with enough: the lowest bin mean (gain bits cleared) is the dark.
        {"binDark",
         {coef4, 4, counts({{25, 0}, {30, 1}, {31, 1}, {40, 1}, {41, 1}}), "BIN", "OPTIC1", "WET",
          2},
         {180, -2, 2, 38, 42},
         1 * 122,
         8400000,
         {2}},
        // DRY: immersion 1 whatever the file holds.
        {"dry", {coef4, 4, counts({{25, 0}}), "CAL", "OPTIC1", "DRY"}, {90}, 0, 0, {0}},
        // OPTIC2: one row; NULL subtracts nothing; no switches and no darks.
        {"optic2", {coefRows({{10, 1, 2}}), 1, {100, 104}, "CAL", "OPTIC2"}, {180, 188}, 0, 0, {0}},
        {"optic2null", {coefRows({{10, 1, 2}}), 1, {100}, "NULL", "OPTIC2"}, {200}, 0, 0, {0}},
        // Any other fit type leaves the counts.
        {"polyu", {coefRows({{10, 1, 2}}), 1, {101, 7}, "CAL", "POLYU"}, {101, 7}, 0, 0, {0}},
    };
    for (const Case& c : cases) {
        const OptOut r = run(c.opt);
        EXPECT_EQ(r.data, c.data) << c.name;
        EXPECT_DOUBLE_EQ(r.dcc, c.dcc) << c.name;
        EXPECT_DOUBLE_EQ(r.tdcc, c.tdcc) << c.name;
        EXPECT_EQ(r.switches, c.switches) << c.name;
    }
}

TEST(QntOptCalibration, ExactlyTenPercentBeyondTheGainsIsBlankedWithoutWarning) {
    Opt o;
    o.coef = coefRows({{0, 1, 1}, {0, 1, 1}});
    o.gains = 2;
    o.deglitch = 0;
    for (int k = 0; k < 20; ++k) o.counts.push_back(400 + 4 * k + (k == 4 || k == 5 ? 3 : 1));
    OptOut r = run(o);
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.data[4], -999);
    EXPECT_EQ(r.data[5], -999);
    // The two records count as stage 0 inside stage 1: switches around them.
    EXPECT_EQ(r.switches, (std::vector<double>{5, 7}));
    EXPECT_EQ(r.gainSwitches, 1);
    o.counts[6] += 2;  // a third one is more than 10 %
    r = run(o);
    EXPECT_EQ(r.printed, kSpikeLines);
}

// Uncalibrated counts must never pass for physical values.
// Counts whose two low bits are not whole give as many gain stages as distinct remainders; past
// a handful each stage is still calibrated with the row of its whole part, the highest without
// a dark.
TEST(QntOptCalibration, ManyFractionalStagesEachTakeTheirRow) {
    Opt o;
    o.coef = coefRows({{10, 1, 2}, {20, 0.5, 2}, {30, 0.25, 2}, {40, 0.125, 2}});
    o.gains = 4;
    o.mode = "NULL";
    // Remainders 0, 0.15, ..., 2.85: twenty stages in rows 0, 1 and 2, in reverse order.
    for (int i = 19; i >= 0; --i) o.counts.push_back(40 + 0.15 * i);
    const OptOut r = run(o);
    EXPECT_EQ(r.printed, "");
    ASSERT_EQ(r.data.size(), 20u);
    for (std::size_t k = 0; k < r.data.size(); ++k) {
        const int i = 19 - static_cast<int>(k);
        const double expected = i == 19 ? 20 : i >= 14 ? 5 : i >= 7 ? 20 : 60;
        EXPECT_EQ(r.data[k], expected) << "record " << k + 1;
    }
}

TEST(QntOptCalibration, CoefficientFailuresGiveNaN) {
    Opt o;
    o.coef = coefRows({{0, 1, 1}, {0, 1, 1}});
    o.gains = 3;
    o.counts = {100, 104};
    OptOut r = run(o);
    EXPECT_EQ(r.printed,
              "qnt_opt_calibration: check cal file: \n"
              "qnt_opt_calibration: gains nr does not correspond to available coefficients\n");
    EXPECT_TRUE(std::isnan(r.data[0]) && std::isnan(r.data[1]));
    EXPECT_EQ(r.gainSwitches, 1);
    // DRY with two columns: the OPTIC1 loop stops at the first stage.
    o.coef = coefRows({{0, 1}, {0, 1}});
    o.gains = 2;
    o.status = "DRY";
    r = run(o);
    EXPECT_EQ(r.printed,
              "qnt_opt_calibration: check cal file: \n"
              "qnt_opt_calibration: missing cal coefficient\n");
    EXPECT_TRUE(std::isnan(r.data[0]));
    o.fit = "OPTIC2";
    o.gains = 1;
    o.coef = Value::row({1, 2});
    r = run(o);
    EXPECT_TRUE(std::isnan(r.data[0]));
}

TEST(Bindark, BinsTable) {
    struct Case {
        std::vector<double> data;
        double bins, threshold;
        std::optional<double> expected;
    };
    std::vector<double> ramp23, ramp25;
    for (int k = 1; k <= 23; ++k) ramp23.push_back(100 - k);
    for (int k = 1; k <= 25; ++k) ramp25.push_back(100 - k);
    const std::vector<Case> cases = {
        {{4, 6, 8, 10, 12}, 5, 8400000, 8},
        {{4, 6, 8, 10}, 5, 8400000, std::nullopt},
        {{5, 5, 9, 9}, 2, 5, 5},  // equal to the threshold: kept
        {{6, 6, 9, 9}, 2, 5, std::nullopt},
        {{9, 9, 1, 1, 9, 9}, 2, 100, 1},
        {ramp23, 10, 1e9, 100 - 15.5},  // the last 3 records are too few for a bin
        {ramp25, 10, 1e9, 100 - 23},    // the last 5 form a bin
        {{3, 1, 2}, 1, 10, 1},
        {{3, 1, 2}, 0, 10, std::nullopt},  // bin sizes that are no positive whole number
        {{3, 1, 2}, 1.5, 10, std::nullopt},
        {{3, 1, 2}, std::nan(""), 10, std::nullopt},
    };
    for (const Case& c : cases) {
        const Results r =
            local("bindark", 1, {Value::column(c.data), Value(c.bins), Value(c.threshold)});
        if (c.expected)
            EXPECT_DOUBLE_EQ(r[0].scalarValue(), *c.expected) << c.bins;
        else
            EXPECT_TRUE(r[0].isEmpty()) << c.bins;
    }
}

TEST(Deglitch, SwitchWindowsTable) {
    std::vector<double> expo;
    for (int r = 1; r <= 30; ++r) expo.push_back(3 * std::exp(0.1 * r));
    auto withGlitch = [&](std::vector<std::size_t> recs, double v) {
        std::vector<double> d = expo;
        for (auto r : recs) d[r - 1] = v;
        return d;
    };
    auto call = [](std::vector<double> sw, const std::vector<double>& d) {
        return numbersOf(local("deglitch", 1, {Value::row(sw), Value::row(d), 5.0, 6.0})[0]);
    };
    auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (std::fabs(a[k] - b[k]) > 1e-9 * std::fabs(b[k])) return false;
        return true;
    };
    // Values on an exponential are repaired to themselves.
    EXPECT_TRUE(near(call({19}, withGlitch({19, 20, 21, 22, 23}, 50)), expo));
    EXPECT_TRUE(near(call({0}, withGlitch({5}, 50)), withGlitch({5}, 50)));
    // Too close to the end: left alone.
    EXPECT_TRUE(near(call({20}, withGlitch({20}, 50)), withGlitch({20}, 50)));
    // A blanked record among the fitted ones leaves the switch alone; among the replaced
    // ones only, it is overwritten.
    EXPECT_TRUE(near(call({10}, withGlitch({10, 15}, -999)), withGlitch({10, 15}, -999)));
    EXPECT_TRUE(near(call({10}, withGlitch({10, 14}, -999)), expo));
    // A switch at record 1 has no record before it.
    EXPECT_TRUE(near(call({1}, withGlitch({1, 2}, 50)), expo));
    // Two switches 3 apart: the second fit uses the first one's repairs.
    EXPECT_TRUE(near(call({5, 8}, withGlitch({5, 8, 9}, 50)), expo));
    // Orientation follows the data.
    const Results col = local("deglitch", 1, {Value(0.0), Value::column(expo), 5.0, 6.0});
    EXPECT_EQ(col[0].cols(), 1u);
}

TEST(QntOptCalibration, ArgumentChecksNameTheLocalFunction) {
    try {
        local("bindark", 2, {Value(), Value(), Value()});
        FAIL();
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_EQ(e.message(),
                  "Run-time Error: File: qnt_calibration/bindark Line: 513 Column: 1 The function "
                  "\"qnt_calibration/bindark\" was called with more than the declared number of "
                  "outputs (1).");
    }
    try {
        local("qnt_opt_calibration", 1, std::vector<Value>(13));
        FAIL();
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_NE(e.message().find("qnt_calibration/qnt_opt_calibration Line: 399"),
                  std::string::npos);
    }
    EXPECT_THROW(local("deglitch", 1, std::vector<Value>(5)), platform::runtime::RuntimeError);
}

}  // namespace
}  // namespace kelvara
