// Tilt, fall velocity, timer repair and pressure tare: the worked examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/level2/calculate_abs_tilt.h"
#include "kelvara/level2/calculate_velocity.h"
#include "kelvara/level2/profiler_pressure_tare_correction.h"
#include "kelvara/level2/validate_timer_values.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {
namespace {

using platform::runtime::CapturePrint;
using platform::runtime::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> helperNumbers(const Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

// NaN equals NaN here; other values within tol.
void expectValues(const std::vector<double>& got, const std::vector<double>& want, double tol,
                  const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "] = " << got[i];
        else
            EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
    }
}

TEST(CalculateAbsTilt, CombinesTheTwoAxes) {
    struct Case {
        double x, y, tilt;
    };
    const std::vector<Case> cases{{0, 0, 0},    {45, 0, 45},  {30, 40, 45.53}, {3, 4, 4.99},
                                  {-10, 0, 10}, {0, -45, 45}, {kNaN, 5, kNaN}, {5, kNaN, kNaN}};
    std::vector<double> x, y, want;
    for (const Case& c : cases) {
        x.push_back(c.x);
        y.push_back(c.y);
        want.push_back(c.tilt);
    }
    const Value tiltV = calculate_abs_tilt(Value::cellRow({Value::row(x), Value::row(y)}));
    EXPECT_EQ(tiltV.rows(), 1u);
    expectValues(helperNumbers(tiltV), want, 0.005, "tilt");
}

TEST(CalculateAbsTilt, OneAxisIsItsOwnAbsoluteTiltAndColumnsStayColumns) {
    const Value tiltV = calculate_abs_tilt(Value::cellRow({Value::column({-20, 0, 35})}));
    EXPECT_EQ(tiltV.cols(), 1u);
    expectValues(helperNumbers(tiltV), {20, 0, 35}, 1e-9, "one axis");
    EXPECT_THROW(calculate_abs_tilt(Value::cellRow({Value::row({1, 2}), Value::row({1})})),
                 platform::runtime::RuntimeError);
}

TEST(CalculateVelocity, FiveFrameMeanFromRest) {
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6};
    expectValues(helperNumbers(calculate_velocity(Value::row(t), Value::row(t))),
                 {0.2, 0.4, 0.6, 0.8, 1.0, 1.0, 1.0}, 1e-12, "constant fall");
    // The first interval's velocity stands for the first frame; no scaling of time units.
    expectValues(helperNumbers(calculate_velocity(Value::row({0, 0.5, 1.0, 1.5, 2.0, 2.5}),
                                                  Value::row({10, 11, 13, 16, 16, 17}))),
                 {0.4, 0.8, 1.6, 2.8, 2.8, 2.8}, 1e-12, "changing fall");
}

TEST(CalculateVelocity, LengthsAndNaNs) {
    // Only the shorter record's differences count.
    const Value v = calculate_velocity(Value::column({0, 1, 2, 3, 4, 5}), Value::column({0, 2, 4}));
    EXPECT_EQ(v.cols(), 1u);
    expectValues(helperNumbers(v), {0.4, 0.8, 1.2}, 1e-12, "short pressure");
    // A NaN pressure spoils the two velocities around it, each for five outputs.
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<double> p = t;
    p[3] = kNaN;
    std::vector<double> want(t.size(), 1.0);
    for (std::size_t i = 0; i < 4; ++i) want[i] = (i + 1) / 5.0;
    for (std::size_t i = 3; i <= 8; ++i) want[i] = kNaN;
    expectValues(helperNumbers(calculate_velocity(Value::row(t), Value::row(p))), want, 1e-12,
                 "NaN pressure");
    // No difference to start from: one NaN per timer value.
    expectValues(helperNumbers(calculate_velocity(Value::row({3, 4, 5}), Value::row({1}))),
                 {kNaN, kNaN, kNaN}, 0, "single pressure");
    EXPECT_TRUE(calculate_velocity(Value::row({}), Value::row({})).isEmpty());
}

Value timerCells(const Value& timer) {
    return Value::cellRow({Value::cellRow({timer, Value::row({7, 7, 7})})});
}

TEST(ValidateTimerValues, RepairsAgainstTheRepairedPredecessor) {
    struct Case {
        std::vector<double> in, out;
    };
    const std::vector<Case> cases{
        {{1.0, 1.0, 1.0, 2.0}, {1.0, 1.0001, 1.0002, 2.0}},
        {{5.0, 4.0, 6.0}, {5.0, 5.0001, 6.0}},
        {{3.0, 1.0, 3.0001, 3.00015}, {3.0, 3.0001, 3.0002, 3.0003}},
        {{1.0, kNaN, 0.5, 0.7}, {1.0, kNaN, 0.5, 0.7}},
        {{2.0}, {2.0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const Value out = validate_timer_values(timerCells(Value::row(c.in)));
        const Value& channels = out.cellAt(0);
        expectValues(helperNumbers(channels.cellAt(0)), c.out, 1e-12, "timer");
        // Only the first channel is examined and changed.
        EXPECT_EQ(helperNumbers(channels.cellAt(1)), (std::vector<double>{7, 7, 7}));
    }
}

// The level cells of profilers with a PRES sensor each (a TIMER sensor first on the second).
struct TareCells {
    Value fulltagC = Value::cellstrRow({"CRUISE", "pressure-tare"});
    Value tagDatC = Value::cellstrRow({"c1", "10.5"});
    Value SensorC, ExtC, UnitsC, DatC, PosFrameC, TypeC, ASensorC, ADatC;

    void profiler(const std::vector<double>& pres, bool timerFirst) {
        const Value presCh = Value::cellRow({Value::row(pres), Value::row({1, 2, 3})});
        const Value timer = Value::cellRow({Value::row({1, 2, 3})});
        SensorC.appendCell(timerFirst ? Value::cellstrRow({"TIMER", "PRES"})
                                      : Value::cellstrRow({"PRES"}));
        ExtC.appendCell(timerFirst ? Value::cellstrRow({"SEC", "PRES,AUX"})
                                   : Value::cellstrRow({"PRES,AUX"}));
        UnitsC.appendCell(Value::cellRow({}));
        DatC.appendCell(timerFirst ? Value::cellRow({timer, presCh}) : Value::cellRow({presCh}));
        PosFrameC.appendCell(Value::row({1, 2, 3}));
        TypeC.appendCell(Value("Profiler"));
        ASensorC.appendCell(Value::cellstrRow({"FrameType"}));
        ADatC.appendCell(Value::cellstrRow({"Normal"}));
    }
    ProfilerPressureTareCorrectionResult run(const Value& indexProfiler,
                                             const PressureTareCheck& check) const {
        return profiler_pressure_tare_correction(indexProfiler, fulltagC, tagDatC, SensorC, ExtC,
                                                 UnitsC, DatC, PosFrameC, TypeC, ASensorC, ADatC,
                                                 check);
    }
};

// The batch rule of the tare check: a reported tare is kept, 0 becomes the lowest pressure.
struct InWaterCheck {
    std::vector<std::vector<double>>* seen;
    double operator()(double tare, const Value& pres) const {
        seen->push_back(helperNumbers(pres));
        if (tare != 0) return tare;
        const auto p = pres.numbers();
        return *std::min_element(p.begin(), p.end());
    }
};

TEST(ProfilerPressureTareCorrection, ReportedTareFromALowerCaseTag) {
    TareCells c;
    c.profiler({10.5, 11.0, 15.75}, false);
    std::vector<std::vector<double>> seen;
    CapturePrint cap;
    const auto r = c.run(Value(1.0), InWaterCheck{&seen});
    EXPECT_EQ(cap.text(), "corrected for pressure tare: 10.5\n");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<double>{10.5, 11.0, 15.75}));
    const Value& pres = r.DatC.cellAt(0).cellAt(0);
    expectValues(helperNumbers(pres.cellAt(0)), {0, 0.5, 5.25}, 1e-12, "pressure");
    EXPECT_EQ(helperNumbers(pres.cellAt(1)), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(r.fulltagC.numel(), 3u);
    EXPECT_EQ(r.fulltagC.cellAt(2).text(), "PRES_TARE_CORRECTED");
    EXPECT_EQ(r.tagDatC.cellAt(2).text(), "10.5");
    EXPECT_TRUE(r.PosFrameC.equals(c.PosFrameC) && r.ASensorC.equals(c.ASensorC) &&
                r.ADatC.equals(c.ADatC));
}

TEST(ProfilerPressureTareCorrection, ZeroTareTakesTheFirstRecordsLowestForEveryProfiler) {
    TareCells c;
    c.tagDatC = Value::cellstrRow({"c1", "0"});
    c.profiler({3.25, 2.5, 9.0}, false);
    c.profiler({4.0, 5.0, 6.0}, true);
    std::vector<std::vector<double>> seen;
    CapturePrint cap;
    const auto r = c.run(Value::row({1, 2}), InWaterCheck{&seen});
    EXPECT_EQ(cap.text(), "corrected for pressure tare: 2.5\n");
    ASSERT_EQ(seen.size(), 1u);
    expectValues(helperNumbers(r.DatC.cellAt(0).cellAt(0).cellAt(0)), {0.75, 0, 6.5}, 1e-12,
                 "first");
    expectValues(helperNumbers(r.DatC.cellAt(1).cellAt(1).cellAt(0)), {1.5, 2.5, 3.5}, 1e-12,
                 "second, sensor 2");
    EXPECT_EQ(helperNumbers(r.DatC.cellAt(1).cellAt(0).cellAt(0)), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(r.fulltagC.numel(), 3u);
    EXPECT_EQ(r.tagDatC.cellAt(2).text(), "2.5");
}

TEST(ProfilerPressureTareCorrection, NothingToCorrect) {
    struct Case {
        std::string tag, value;
        bool withPressure;
        std::string printed;
    };
    const std::vector<Case> cases{
        {"PRESSURE-TARE", "n/a", true, ""},
        {"PRESSURE_TARE", "10", true, ""},
        {"PRESSURE-TARE", "1.5", false,
         "profiler_pressure_tare_correction: missing Pressure sensor\n"},
    };
    for (const Case& k : cases) {
        TareCells c;
        c.fulltagC = Value::cellstrRow({k.tag});
        c.tagDatC = Value::cellstrRow({k.value});
        c.profiler({1, 2, 3}, false);
        if (!k.withPressure) c.SensorC.setCell(0, Value::cellstrRow({"DEPTH"}));
        std::vector<std::vector<double>> seen;
        CapturePrint cap;
        const auto r = c.run(Value(1.0), InWaterCheck{&seen});
        EXPECT_EQ(cap.text(), k.printed) << k.tag << " " << k.value;
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(r.DatC.equals(c.DatC) && r.fulltagC.equals(c.fulltagC) &&
                    r.tagDatC.equals(c.tagDatC))
            << k.tag << " " << k.value;
    }
}

}  // namespace
}  // namespace kelvara
