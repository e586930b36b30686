/*
 * Checks the fixed-step solvers ode1 to ode5 for convergence order, single-step results, and
 * behaviour on failures, projection and signal evaluation, then runs twelve solvers, adaptive ones
 * included, on a system without states. HIni sets the step, and the stepping tests move ode.stop
 * forward by one step before a call, so one call covers one step. Parameters are passed by
 * address, so the variables behind them must stay alive while the solver runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace {

// x' = x·cos(t), x(0) = 1: x(t) = exp(sin t). Time-dependent, so the stage times matter.
double fixedStepError(const char* name, double h) {
    TestODE ode({1.0});
    ode.derivative = [](double t, const double* x, double* dx) {
        dx[0] = x[0] * std::cos(t);
        return 0;
    };
    double hIni = h;
    Params p;
    p.add("HIni", &hIni);
    SolverHandle s(name, &ode, p);
    EXPECT_NE(s.solver, nullptr);
    // Rounding keeps the count right when 1/h lands just below a whole number; h = 0.05 gives 20
    // steps to t = 1.
    const int steps = static_cast<int>(std::lround(1.0 / h));
    for (int i = 1; i <= steps; ++i) {
        // The stop time is a product rather than a running sum, so the final time can be compared
        // exactly with steps * h.
        ode.stop = i * h;
        EXPECT_EQ(s->step(i == 1), 0);
    }
    EXPECT_EQ(ode.time, steps * h);
    return std::fabs(ode.x[0] - std::exp(std::sin(1.0)));
}

TEST(FixedStep, ObservedOrdersMatchTheMethods) {
    const struct {
        const char* name;
        int order;
        double h;
    } cases[] = {{"ode1", 1, 0.01},
                 {"ode2", 2, 0.02},
                 {"ode3", 3, 0.05},
                 {"ode4", 4, 0.1},
                 {"ode5", 5, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double coarse = fixedStepError(c.name, c.h);
        const double fine = fixedStepError(c.name, c.h / 2);
        // The error behaves like C·h^p, so halving h divides it by 2^p and the logarithm returns
        // p: a ratio of 16 means order 4.
        const double observed = std::log2(coarse / fine);
        EXPECT_NEAR(observed, c.order, 0.25) << coarse << " " << fine;
    }
}

TEST(FixedStep, EulerAndClassicRungeKuttaSteps) {
    TestODE one({0.0});
    one.derivative = [](double, const double*, double* dx) {
        dx[0] = 1.0;
        return 0;
    };
    double h = 0.1;
    Params p;
    p.add("HIni", &h);
    SolverHandle euler("ode1", &one, p);
    one.stop = 0.1;
    EXPECT_EQ(euler->step(true), 0);
    EXPECT_DOUBLE_EQ(one.x[0], 0.1);
    EXPECT_EQ(one.time, 0.1);

    TestODE growth({1.0});
    growth.derivative = [](double, const double* x, double* dx) {
        dx[0] = x[0];
        return 0;
    };
    SolverHandle rk4("ode4", &growth, p);
    growth.stop = 0.1;
    EXPECT_EQ(rk4->step(true), 0);
    // For x' = x the classic method reproduces the Taylor series of e^h up to h^4/24, so the
    // result is known to rounding.
    EXPECT_NEAR(growth.x[0], 1 + 0.1 + 0.01 / 2 + 0.001 / 6 + 0.0001 / 24, 1e-15);
}

// A failing step leaves the system's time and states as they were.
TEST(FixedStep, FailedStepCommitsNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const char* name : {"ode1", "ode2", "ode3", "ode4", "ode5"}) {
        SCOPED_TRACE(name);
        // Infinite derivative at a later stage (or the only one for ode1).
        TestODE ode({1.0, 2.0});
        int calls = 0;
        ode.derivative = [&](double, const double*, double* dx) {
            ++calls;
            dx[0] = 1.0;
            // ode1 evaluates the derivative once per step, so it has to fail on the first call;
            // the others get a good first stage and fail on the second.
            dx[1] = calls >= 2 || std::string(name) == "ode1" ? inf : 1.0;
            return 0;
        };
        double h = 0.1;
        Params p;
        p.add("HIni", &h);
        SolverHandle s(name, &ode, p);
        ode.stop = 0.1;
        EXPECT_EQ(s->step(true), 13);
        EXPECT_EQ(ode.time, 0.0);
        EXPECT_EQ(ode.x, (std::vector<double>{1.0, 2.0}));

        // A derivative failure code is returned as it is, with nothing committed.
        TestODE failing({1.0});
        int n = 0;
        failing.derivative = [&](double, const double*, double* dx) {
            dx[0] = 5.0;
            // The counter stands before the || so that it advances on each call. dx is filled even
            // when 42 is returned, which would show up in x if the step were committed.
            return ++n == 2 || std::string(name) == "ode1" ? 42 : 0;
        };
        SolverHandle f(name, &failing, p);
        failing.stop = 0.1;
        EXPECT_EQ(f->step(true), 42);
        EXPECT_EQ(failing.time, 0.0);
        EXPECT_EQ(failing.x[0], 1.0);
    }
}

TEST(FixedStep, ProjectionOnlyWhenAskedAndItsFailureIsTheResult) {
    TestODE ode({1.0});
    ode.derivative = [](double, const double*, double* dx) {
        dx[0] = -1.0;
        return 0;
    };
    double h = 0.25;
    unsigned char project = 0;
    Params p;
    p.add("HIni", &h).add("DoStateProjection", &project);
    SolverHandle s("ode3", &ode, p);
    ode.stop = 0.25;
    EXPECT_EQ(s->step(true), 0);
    EXPECT_TRUE(ode.projectionTimes.empty());
    // The solver sees this change without being rebuilt, since the parameter holds the address of
    // the flag.
    project = 1;
    ode.stop = 0.5;
    EXPECT_EQ(s->step(false), 0);
    EXPECT_EQ(ode.projectionTimes, std::vector<double>{0.5});
    ode.projectionResult = 7;
    ode.stop = 0.75;
    EXPECT_EQ(s->step(false), 7);
}

TEST(FixedStep, SignalsAreEvaluatedOnTheUntouchedStates) {
    TestODE ode({3.0});
    ode.derivative = [](double, const double*, double* dx) {
        dx[0] = 1.0;
        return 0;
    };
    ode.directions = {0};
    ode.signals = [](double, const double* x, double* s) {
        s[0] = x[0];
        return 0;
    };
    double h = 0.1;
    Params p;
    p.add("HIni", &h);
    SolverHandle s("ode5", &ode, p);
    double signal = 0.0;
    // With a slope of 1, a state advanced to t = 0.05 would read 3.05; a signal of 3.0 shows that
    // the current state is used as it stands.
    EXPECT_EQ(ode.computeZeroCrossingSignals(s.operator->(), &signal, 0.05, true), 0);
    EXPECT_EQ(signal, 3.0);
    EXPECT_EQ(ode.x[0], 3.0);
}

}  // namespace
}  // namespace odesolver::testing

namespace odesolver::testing {
namespace {

TEST(FixedStep, SystemWithoutStatesOnlyAdvancesTime) {
    for (const char* name : {"ode1", "ode2", "ode3", "ode4", "ode5", "ode45", "ode23", "ode113",
                             "ode15s", "ode23s", "ode23t", "ode23tb"}) {
        SCOPED_TRACE(name);
        TestODE ode({});
        ode.derivative = [](double, const double*, double*) { return 0; };
        VarStepSettings s(1);  // storage for the tolerances, unused without states
        s.hIni = 0.5;
        int maxOrder = 5;
        Params p = s.params();
        // MaxOrder goes into the list for all the solvers, so even the fixed-step ones must accept
        // it.
        p.add("MaxOrder", &maxOrder);
        SolverHandle solver(name, &ode, p);
        ASSERT_NE(solver.solver, nullptr);
        for (int i = 1; i <= 2; ++i) {
            ode.stop = 0.5 * i;
            ASSERT_EQ(solver->step(i == 1), 0);
        }
        EXPECT_EQ(ode.time, 1.0);
    }
}

}  // namespace
}  // namespace odesolver::testing
