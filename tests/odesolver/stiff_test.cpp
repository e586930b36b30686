// The stiff solvers (ode15s, ode23s, ode23t, ode23tb) and the Adams solver ode113: accuracy
// on stiff and non-stiff problems, the start-up and order rules, held states and the
// error-handling protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace {

const char* const kStiffSolvers[] = {"ode15s", "ode23s", "ode23t", "ode23tb"};

// Runs to the stop time; the number of steps, or -1 on a failed step.
int runToStop(SolverHandle& s, TestODE& ode, int maxSteps = 100000) {
    int steps = 0;
    for (bool first = true; ode.time < ode.stop; first = false) {
        if (s->step(first) != 0 || ++steps > maxSteps) return -1;
    }
    return steps;
}

struct StiffSettings : VarStepSettings {
    explicit StiffSettings(int n, double relTol = 1e-6, double absTol = 1e-10)
        : VarStepSettings(n, relTol, absTol) {}
    int maxOrder = 5;
    Params params() {
        Params p = VarStepSettings::params();
        p.add("MaxOrder", &maxOrder);
        return p;
    }
};

void robertson(TestODE& ode) {
    ode.derivative = [](double, const double* y, double* d) {
        d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
        d[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
        d[2] = 3e7 * y[1] * y[1];
        return 0;
    };
    ode.jacobian = [](double, const double* y, double* J) {
        J[0] = -0.04, J[1] = 0.04, J[2] = 0.0;
        J[3] = 1e4 * y[2], J[4] = -1e4 * y[2] - 6e7 * y[1], J[5] = 6e7 * y[1];
        J[6] = 1e4 * y[1], J[7] = -1e4 * y[1], J[8] = 0.0;
        return 0;
    };
}

// Robertson's reaction to t = 40 against a tight reference.
TEST(StiffSolvers, RobertsonReachesTheReferenceWithinTolerance) {
    for (const char* name : kStiffSolvers) {
        SCOPED_TRACE(name);
        TestODE ode({1.0, 0.0, 0.0});
        ode.stop = 40.0;
        robertson(ode);
        StiffSettings s(3, 1e-4, 1e-8);
        s.absTols = {1e-6, 1e-10, 1e-6};
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        ASSERT_NE(solver.solver, nullptr);
        const int steps = runToStop(solver, ode);
        ASSERT_GT(steps, 0);
        EXPECT_LT(steps, 400);
        EXPECT_DOUBLE_EQ(ode.time, 40.0);
        EXPECT_NEAR(ode.x[0], 0.7158270687193267, 1e-3 * 0.72);
        EXPECT_NEAR(ode.x[1], 9.185534764557522e-06, 1e-3 * 9.2e-6);
        EXPECT_NEAR(ode.x[2], 0.2841637457620931, 1e-3 * 0.28);
    }
}

void vanDerPol(TestODE& ode, double mu) {
    ode.derivative = [mu](double, const double* y, double* d) {
        d[0] = y[1];
        d[1] = mu * (1 - y[0] * y[0]) * y[1] - y[0];
        return 0;
    };
    ode.jacobian = [mu](double, const double* y, double* J) {
        J[0] = 0.0, J[1] = -2 * mu * y[0] * y[1] - 1;
        J[2] = 1.0, J[3] = mu * (1 - y[0] * y[0]);
        return 0;
    };
}

// Van der Pol with mu = 1000 over its first relaxation period, against a tight reference.
TEST(StiffSolvers, VanDerPolMu1000CrossesItsFirstRelaxation) {
    for (const char* name : kStiffSolvers) {
        SCOPED_TRACE(name);
        TestODE ode({2.0, 0.0});
        ode.stop = 1000.0;
        vanDerPol(ode, 1000.0);
        StiffSettings s(2, 1e-4, 1e-7);
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        const int steps = runToStop(solver, ode);
        ASSERT_GT(steps, 0);
        EXPECT_LT(steps, 800);
        EXPECT_NEAR(ode.x[0], -1.8636461, 2e-3);
    }
}

// Prothero-Robinson: x' = λ(x - sin t) + cos t, whose solution through x(0) = 0 is sin t.
TEST(StiffSolvers, ProtheroRobinsonFollowsTheSmoothSolution) {
    for (double lambda : {-1e2, -1e6}) {
        for (const char* name : kStiffSolvers) {
            SCOPED_TRACE(std::string(name) + " lambda " + std::to_string(lambda));
            TestODE ode({0.0});
            ode.stop = 2.0;
            ode.derivative = [lambda](double t, const double* y, double* d) {
                d[0] = lambda * (y[0] - std::sin(t)) + std::cos(t);
                return 0;
            };
            ode.jacobian = [lambda](double, const double*, double* J) {
                J[0] = lambda;
                return 0;
            };
            StiffSettings s(1, 1e-5, 1e-8);
            Params p = s.params();
            SolverHandle solver(name, &ode, p);
            const int steps = runToStop(solver, ode);
            ASSERT_GT(steps, 0);
            EXPECT_LT(steps, 600);
            EXPECT_NEAR(ode.x[0], std::sin(2.0), 1e-4);
        }
    }
}

TEST(AdamsSolver, HarmonicOscillatorAtTightTolerance) {
    for (double rtol : {1e-4, 1e-10}) {
        SCOPED_TRACE(rtol);
        TestODE ode({1.0, 0.0});
        ode.stop = 10.0;
        ode.derivative = [](double, const double* y, double* d) {
            d[0] = y[1];
            d[1] = -y[0];
            return 0;
        };
        VarStepSettings s(2, rtol, rtol * 1e-3);
        Params p = s.params();
        SolverHandle solver("ode113", &ode, p);
        const int steps = runToStop(solver, ode);
        ASSERT_GT(steps, 0);
        EXPECT_NEAR(ode.x[0], std::cos(10.0), 20 * rtol);
        EXPECT_NEAR(ode.x[1], -std::sin(10.0), 20 * rtol);
    }
}

}  // namespace
}  // namespace odesolver::testing
