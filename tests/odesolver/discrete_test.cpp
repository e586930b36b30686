#include <gtest/gtest.h>

#include <cmath>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace {

TEST(DiscreteSolver, FixedStepMovesFromStopTimeToStopTime) {
    TestDisc disc;
    Params none;
    SolverHandle solver("FixedStepDiscrete", &disc, none);
    ASSERT_NE(solver.solver, nullptr);
    EXPECT_STREQ(solver.solver->getName(), "FixedStepDiscrete");
    for (int i = 1; i <= 5; ++i) {
        disc.stop = 0.1 * i;
        EXPECT_EQ(solver->step(i == 1), 0);
        EXPECT_EQ(disc.time, 0.1 * i);
    }
}

TEST(DiscreteSolver, VariableStepRefinedOutputWithoutSignals) {
    TestDisc disc;
    int refine = 5;
    Params p;
    p.add("Refine", &refine);
    SolverHandle solver("VariableStepDiscrete", &disc, p);
    disc.time = 1.0;
    disc.stop = 2.0;
    ASSERT_EQ(solver->step(true), 0);
    ASSERT_EQ(disc.logTimes.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(disc.logTimes[i], 1.0 + 0.2 * (i + 1));
    EXPECT_EQ(disc.time, 2.0);

    // Without Refine the step only sets the stop time.
    TestDisc plain;
    Params none;
    SolverHandle bare("VariableStepDiscrete", &plain, none);
    plain.stop = 3.0;
    ASSERT_EQ(bare->step(true), 0);
    EXPECT_TRUE(plain.logTimes.empty());
    EXPECT_EQ(plain.time, 3.0);
}

// Signals linear in time between given values at the interval's ends.
TestDisc linearSignals(std::vector<double> left, std::vector<double> right,
                       std::vector<int> directions) {
    TestDisc disc;
    disc.directions = std::move(directions);
    disc.stop = 1.0;
    disc.signals = [left, right](double t, double* s) {
        for (size_t i = 0; i < left.size(); ++i) s[i] = left[i] + (right[i] - left[i]) * t;
        return 0;
    };
    return disc;
}

TEST(DiscreteSolver, CrossingRule) {
    const struct {
        double a, b;
        int direction;
        bool crosses;
    } cases[] = {
        {-1, 0, 0, true},
        {0, 0, 0, false},
        {0, -2, 0, true},
        {-1, 0, 1, true},
        {0, -2, 1, false},
        {0, -2, -1, true},
        {-1, 0, -1, false},
        {1, 2, 0, false},
        {2, -1, 0, true},
        {0, 3, 0, true},
        {-1, std::nan(""), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " -> " << c.b << " dir " << c.direction);
        TestDisc disc = linearSignals({c.a}, {c.b}, {c.direction});
        Params none;
        SolverHandle solver("VariableStepDiscrete", &disc, none);
        ASSERT_EQ(solver->step(true), 0);
        EXPECT_EQ(disc.events.size(), c.crosses ? 1u : 0u);
        if (!c.crosses) {
            EXPECT_EQ(disc.time, 1.0);
        }
    }
}

TEST(DiscreteSolver, CrossingEndsTheStepAtTheRightEndOfItsBracket) {
    // Crossing at t = 0.3.
    TestDisc disc = linearSignals({-0.3, 5}, {0.7, 6}, {0, 0});
    Params none;
    SolverHandle solver("VariableStepDiscrete", &disc, none);
    ASSERT_EQ(solver->step(true), 0);
    ASSERT_EQ(disc.events.size(), 1u);
    EXPECT_EQ(disc.events[0], std::vector<int>{0});
    const auto [tL, tR] = disc.eventTimes[0];
    EXPECT_LE(tL, 0.3);
    EXPECT_GE(tR, 0.3);
    EXPECT_LE(tR - 0.3, 128 * slvrConstants::EPS * 1.0);
    EXPECT_EQ(disc.time, tR);
}

TEST(DiscreteSolver, NonlinearSignalWithRefinementAndIllinoisSteps) {
    // s = t^3 - 0.001: a flat approach where plain regula falsi keeps one end.
    TestDisc disc;
    disc.directions = {0};
    disc.stop = 1.0;
    disc.signals = [](double t, double* s) {
        s[0] = t * t * t - 0.001;
        return 0;
    };
    int refine = 2;
    Params p;
    p.add("Refine", &refine);
    SolverHandle solver("VariableStepDiscrete", &disc, p);
    ASSERT_EQ(solver->step(true), 0);
    EXPECT_EQ(disc.logTimes, std::vector<double>{});  // crossing lies in the first half
    ASSERT_EQ(disc.eventTimes.size(), 1u);
    EXPECT_NEAR(disc.eventTimes[0].second, 0.1, 1e-13);
    EXPECT_EQ(disc.time, disc.eventTimes[0].second);
}

TEST(DiscreteSolver, NullParameterValuesFailConstruction) {
    TestDisc disc;
    Params nullRefine;
    nullRefine.add("REFINE", nullptr);
    EXPECT_EQ(slvrSolverPkg::createSolver("VariableStepDiscrete", &disc, 1, nullRefine.list()),
              nullptr);
    EXPECT_EQ(slvrError::get(), 11);

    TestDisc withSignals = linearSignals({-1}, {1}, {0});
    Params nullHMax;
    nullHMax.add("HMax", nullptr);
    EXPECT_EQ(slvrSolverPkg::createSolver("VariableStepDiscrete", &withSignals, 1, nullHMax.list()),
              nullptr);
    EXPECT_EQ(slvrError::get(), 8);
}

}  // namespace
}  // namespace odesolver::testing
