/*
 * Drives the two adaptive Runge-Kutta solvers, ode45 and ode23, over small systems with
 * closed-form solutions and checks how they choose, reject and limit steps. Each case sets a
 * derivative on a TestODE, passes settings to a SolverHandle, sets the stop time and calls step,
 * with true to start the run. The solver writes time and states back into the TestODE, so results
 * are read there, while step statistics come from named diagnostics.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace {

// Harmonic oscillator x'' = -x over [0, 2π] with x(0) = 1: x = cos t, v = -sin t.
struct RunResult {
    double error;
    int steps;
};

// After exactly one period the true solution is back at (1, 0), so the end state alone gives the
// global error. The absolute tolerance is a thousandth of rtol, so tightening rtol tightens both.
RunResult runOscillator(const char* name, double rtol) {
    TestODE ode({1.0, 0.0});
    ode.derivative = [](double, const double* x, double* dx) {
        dx[0] = x[1];
        dx[1] = -x[0];
        return 0;
    };
    VarStepSettings s(2, rtol, rtol * 1e-3);
    Params p = s.params();
    SolverHandle solver(name, &ode, p);
    EXPECT_NE(solver.solver, nullptr);
    const double end = 2 * M_PI;
    ode.stop = end;
    RunResult r{0.0, 0};
    // Only the first call passes true. The cap of 100000 ends a run whose steps stall, and the
    // time check after the loop then reports it.
    for (bool first = true; ode.time < end && r.steps < 100000; first = false, ++r.steps)
        EXPECT_EQ(solver->step(first), 0);
    EXPECT_EQ(ode.time, end);
    r.error = std::hypot(ode.x[0] - 1.0, ode.x[1]);
    return r;
}

TEST(ExplicitRK, ErrorsScaleWithTolerance) {
    for (const char* name : {"ode45", "ode23"}) {
        SCOPED_TRACE(name);
        double previous = 1.0;
        int previousSteps = 0;
        for (double rtol : {1e-3, 1e-6, 1e-9}) {
            const RunResult r = runOscillator(name, rtol);
            // Global error adds up over many steps, so it may exceed rtol by a factor: the bound
            // is 0.2 at 1e-3 and 2e-7 at 1e-9.
            EXPECT_LT(r.error, 200 * rtol) << rtol;
            EXPECT_LT(r.error, previous) << rtol;
            EXPECT_GT(r.steps, previousSteps);
            previous = r.error;
            previousSteps = r.steps;
        }
    }
}

TEST(ExplicitRK, FirstStepSizeFromHIniOrTheInitialRule) {
    for (const char* name : {"ode45", "ode23"}) {
        SCOPED_TRACE(name);
        TestODE ode({1.0});
        ode.derivative = [](double, const double* x, double* dx) {
            dx[0] = -x[0];
            return 0;
        };
        VarStepSettings s(1, 1e-3, 1e-6);
        s.hIni = 0.01;
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        ode.stop = 10.0;
        ASSERT_EQ(solver->step(true), 0);
        // Exact equality holds because time starts at 0 and the step must be HIni itself, neither
        // adjusted nor rejected.
        EXPECT_EQ(ode.time, 0.01);

        TestODE auto1({1.0});
        auto1.derivative = ode.derivative;
        VarStepSettings a(1, 1e-3, 1e-6);
        Params pa = a.params();
        SolverHandle chosen(name, &auto1, pa);
        auto1.stop = 10.0;
        ASSERT_EQ(chosen->step(true), 0);
        // rh = |x'|/|x| / (0.8·rtol^p)
        const double p5 = std::string(name) == "ode45" ? 0.2 : 1.0 / 3;
        // With |x'| = |x| = 1 the size is 0.8·rtol^p: about 0.201 for ode45 and 0.08 for ode23.
        EXPECT_NEAR(auto1.time, 0.8 * std::pow(1e-3, p5), 1e-12);
    }
}

// A zero derivative gives a zero error estimate, so only the growth limit acts: 0.01 becomes 0.05,
// not more.
TEST(ExplicitRK, StepGrowsAtMostFivefoldAndIsCutAtTheStopTime) {
    TestODE ode({2.0});
    ode.derivative = [](double, const double*, double* dx) {
        dx[0] = 0.0;
        return 0;
    };
    VarStepSettings s(1);
    s.hIni = 0.01;
    Params p = s.params();
    SolverHandle solver("ode45", &ode, p);
    ode.stop = 0.1;
    ASSERT_EQ(solver->step(true), 0);
    EXPECT_EQ(diagnostic<double>(solver.solver, "MaxError"), 0.0);
    EXPECT_DOUBLE_EQ(diagnostic<double>(solver.solver, "StepSize"), 0.05);
    ASSERT_EQ(solver->step(false), 0);
    EXPECT_DOUBLE_EQ(ode.time, 0.06);
    // The next size, 0.25, would overshoot the stop time: the limiter ends the step there.
    ASSERT_EQ(solver->step(false), 0);
    // From 0.06 only 0.04 is left, and time must equal the stop value exactly, not just to
    // rounding.
    EXPECT_EQ(ode.time, 0.1);
}

TEST(ExplicitRK, RejectedTrialShrinksByTheMethodRule) {
    // A first step of 1 over a fast oscillation is rejected: the first shrink is at least the
    // method's smallest factor, later ones halve.
    for (const char* name : {"ode45", "ode23"}) {
        SCOPED_TRACE(name);
        TestODE ode({1.0});
        ode.derivative = [](double t, const double*, double* dx) {
            dx[0] = std::cos(50 * t);
            return 0;
        };
        VarStepSettings s(1, 1e-6, 1e-9);
        s.hIni = 1.0;
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        ode.stop = 10.0;
        ASSERT_EQ(solver->step(true), 0);
        const int fails = diagnostic<int>(solver.solver, "NumFailedSteps");
        EXPECT_GE(fails, 1);
        const double failed = diagnostic<double>(solver.solver, "FailedStepSize");
        EXPECT_GT(failed, 0.0);
        const double minShrink = std::string(name) == "ode45" ? 0.1 : 0.5;
        // The accepted step is at least the smallest shrink after one rejection, then halved.
        EXPECT_GE(ode.time, std::min(0.5, minShrink) * failed * (1 - 1e-12));
        EXPECT_LT(ode.time, 1.0);
        EXPECT_NEAR(ode.x[0], 1.0 + std::sin(50 * ode.time) / 50, 1e-5);
    }
}

TEST(ExplicitRK, NonFiniteStateIsErrorThirteenWithItsIndex) {
    TestODE ode({1.0, 1.0, 1.0});
    ode.derivative = [](double t, const double*, double* dx) {
        dx[0] = 0.0;
        dx[1] = 0.0;
        // The slope is finite at t = 0 and infinite afterwards, so the failure comes from a later
        // stage, not from the starting evaluation.
        dx[2] = t > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
        return 0;
    };
    VarStepSettings s(3);
    s.hIni = 0.1;
    Params p = s.params();
    SolverHandle solver("ode45", &ode, p);
    ode.stop = 1.0;
    EXPECT_EQ(solver->step(true), 13);
    EXPECT_EQ(slvrError::get(), 13);
    EXPECT_EQ(diagnostic<int>(solver.solver, "NonFiniteStateIndex"), 2);
    EXPECT_EQ(diagnostic<int>(solver.solver, "MaxErrorStateIndex"), 2);
    EXPECT_TRUE(std::isinf(diagnostic<double>(solver.solver, "MaxError")));
    EXPECT_EQ(ode.errorCodes, std::vector<int>{13});
    EXPECT_EQ(ode.time, 0.0);
    EXPECT_EQ(ode.x, (std::vector<double>{1.0, 1.0, 1.0}));
}

TEST(ExplicitRK, ToleranceFailureAtHMinGoesToTheSystem) {
    TestODE ode({1.0});
    ode.derivative = [](double t, const double*, double* dx) {
        dx[0] = std::cos(1000 * t);
        return 0;
    };
    VarStepSettings s(1, 1e-9, 1e-12);
    s.hIni = 0.5;
    // With HIni equal to HMin a rejected trial has no smaller size to try, so missing the
    // tolerance becomes error 15.
    s.hMin = 0.5;
    Params p = s.params();
    SolverHandle solver("ode23", &ode, p);
    ode.stop = 10.0;
    EXPECT_EQ(solver->step(true), 15);
    // Absorbed: the step is taken as it is.
    ode.onError = [](int) { return 0; };
    EXPECT_EQ(solver->step(true), 0);
    EXPECT_EQ(ode.time, 0.5);
    EXPECT_EQ(diagnostic<int>(solver.solver, "NumFailedSteps"), 1);
}

TEST(ExplicitRK, DenseOutputAndExactEndPoints) {
    for (const char* name : {"ode45", "ode23"}) {
        SCOPED_TRACE(name);
        TestODE ode({1.0});
        ode.derivative = [](double, const double* x, double* dx) {
            dx[0] = -x[0];
            return 0;
        };
        VarStepSettings s(1, 1e-6, 1e-12);
        s.refine = 4;
        s.hIni = 0.02;
        s.project = 1;
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        ode.stop = 1.0;
        ASSERT_EQ(solver->step(true), 0);
        // Refine 4 splits the step of 0.02 into four parts, which gives three interior points at
        // 0.005, 0.010 and 0.015; the end point is not among them.
        ASSERT_EQ(ode.logTimes.size(), 3u);
        const double dense = std::string(name) == "ode45" ? 1e-9 : 1e-7;
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(ode.logTimes[i], 0.005 * (i + 1));
            EXPECT_NEAR(ode.logStates[i][0], std::exp(-ode.logTimes[i]), dense);
        }
        // Projection after the step and after each interpolation.
        EXPECT_EQ(ode.projectionTimes.size(), 4u);
        // The system's states are the step's end states after the refined output.
        const double end = ode.x[0];
        EXPECT_NEAR(end, std::exp(-0.02), dense);
        double at[1];
        const size_t projections = ode.projectionTimes.size();
        auto* ode45 = static_cast<slvrODESolver*>(solver.solver);
        // The right end of the step must come back as the stored state bit for bit, without
        // another projection. The pointer serves both solvers of the loop despite its name.
        EXPECT_EQ(ode45->interpolate(at, 0.02), 0);
        EXPECT_EQ(at[0], end);
        EXPECT_EQ(ode.projectionTimes.size(), projections);
    }
}

}  // namespace
}  // namespace odesolver::testing
