// The stiff solvers (ode15s, ode23s, ode23t, ode23tb) and the Adams solver ode113: accuracy
// on stiff and non-stiff problems, the start-up and order rules, held states and the
// error-handling protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace {

const char* const kStiffSolvers[] = {"ode15s", "ode23s", "ode23t", "ode23tb"};

// Runs to the stop time, restarting after each located event as a program does; the number
// of steps, or -1 on a failed step.
int runToStop(SolverHandle& s, TestODE& ode, int maxSteps = 100000) {
    int steps = 0;
    std::size_t events = ode.events.size();
    for (bool first = true; ode.time < ode.stop; first = ode.events.size() != events) {
        events = ode.events.size();
        if (s->step(first) != 0 || ++steps > maxSteps) return -1;
    }
    return steps;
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

// The long run to t = 4e10, where the fast species has long decayed: every solver gets there
// in a few hundred steps and stays within a few tolerances of the reference.
TEST(StiffSolvers, RobertsonToFourTimesTenToTheTen) {
    const double reference[] = {5.2083451768876528e-08, 2.0833381779608247e-13,
                                9.9999994791635416e-01};
    for (const char* name : kStiffSolvers) {
        SCOPED_TRACE(name);
        TestODE ode({1.0, 0.0, 0.0});
        ode.stop = 4e10;
        robertson(ode);
        StiffSettings s(3, 1e-3, 1e-9);
        s.hMax = ode.stop;
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        const int steps = runToStop(solver, ode);
        ASSERT_GT(steps, 0);
        EXPECT_LT(steps, 1000);
        for (int i : {0, 2})
            EXPECT_NEAR(ode.x[i], reference[i], 5 * (1e-3 * reference[i] + 1e-9)) << i;
    }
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

const char* const kAllSolvers[] = {"ode113", "ode15s", "ode23s", "ode23t", "ode23tb"};

void decay(TestODE& ode, double lambda = -1.0) {
    ode.derivative = [lambda](double, const double* y, double* d) {
        d[0] = lambda * y[0];
        return 0;
    };
    ode.jacobian = [lambda](double, const double*, double* J) {
        J[0] = lambda;
        return 0;
    };
}

TEST(NdfSolver, MaxOrderOutsideOneToFiveIsAParameterError) {
    TestODE ode({1.0});
    decay(ode);
    for (int order : {0, -1, 6, 1000}) {
        SCOPED_TRACE(order);
        StiffSettings s(1);
        s.maxOrder = order;
        Params p = s.params();
        EXPECT_EQ(slvrSolverPkg::createSolver("ode15s", &ode, p.count(), p.list()), nullptr);
        EXPECT_EQ(slvrError::get(), 11);
    }
    VarStepSettings s(1);
    Params missing = s.params();
    EXPECT_EQ(slvrSolverPkg::createSolver("ode15s", &ode, missing.count(), missing.list()),
              nullptr);
    EXPECT_EQ(slvrError::get(), 11);
    Params nullValue = s.params();
    nullValue.add("maxorder", nullptr);
    EXPECT_EQ(slvrSolverPkg::createSolver("ode15s", &ode, nullValue.count(), nullValue.list()),
              nullptr);
    EXPECT_EQ(slvrError::get(), 11);
}

// The program may change the value behind the parameter later; the tables still hold.
TEST(NdfSolver, MaxOrderRaisedAfterCreationStaysWithinTheTables) {
    for (int order : {1, 5}) {
        SCOPED_TRACE(order);
        TestODE ode({1.0});
        ode.stop = 20.0;
        decay(ode);
        StiffSettings s(1, 1e-8, 1e-12);
        s.maxOrder = order;
        Params p = s.params();
        SolverHandle solver("ode15s", &ode, p);
        ASSERT_NE(solver.solver, nullptr);
        s.maxOrder = 1000;
        ASSERT_GT(runToStop(solver, ode), 0);
        EXPECT_NEAR(ode.x[0], std::exp(-20.0), 1e-9);
    }
}

// After a restart the order is 1 and h may change only after k + 2 = 3 steps at that h.
TEST(NdfSolver, StepSizeAndOrderChangeOnlyAfterKPlusTwoSteps) {
    TestODE ode({1.0});
    ode.stop = 100.0;
    decay(ode);
    StiffSettings s(1, 1e-3, 1e-8);
    s.hIni = 1e-4;
    Params p = s.params();
    SolverHandle solver("ode15s", &ode, p);
    std::vector<double> sizes;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(solver->step(i == 0), 0);
        ASSERT_EQ(diagnostic<int>(solver.solver, "NumFailedSteps"), 0);
        sizes.push_back(diagnostic<double>(solver.solver, "StepSize"));
    }
    EXPECT_EQ(sizes[0], 1e-4);
    EXPECT_EQ(sizes[1], 1e-4);
    EXPECT_GT(sizes[2], 1e-4);
    // The new h holds again for the next k + 2 steps.
    EXPECT_EQ(sizes[3], sizes[2]);
    EXPECT_EQ(sizes[4], sizes[2]);
}

// One backward-Euler step after every restart, then the trapezoidal rule with h doubled.
TEST(TrapezoidalSolver, RestartTakesABackwardEulerStepThenDoublesTheStep) {
    TestODE ode({1.0});
    ode.stop = 100.0;
    decay(ode);
    StiffSettings s(1, 1e-3, 1e-8);
    s.hIni = 1e-3;
    Params p = s.params();
    SolverHandle solver("ode23t", &ode, p);
    ASSERT_EQ(solver->step(true), 0);
    EXPECT_DOUBLE_EQ(ode.time, 1e-3);
    EXPECT_EQ(diagnostic<double>(solver.solver, "StepSize"), 2e-3);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(solver->step(false), 0);
    const double before = ode.time;
    ASSERT_EQ(solver->step(true), 0);
    EXPECT_DOUBLE_EQ(diagnostic<double>(solver.solver, "StepSize"), 2.0 * (ode.time - before));
    EXPECT_NEAR(ode.x[0], std::exp(-ode.time), 1e-3);
}

// Three Newton failures within a trapezoidal step send the solver back to backward Euler:
// that step is then followed by the doubling that ends every backward-Euler step.
TEST(TrapezoidalSolver, ThirdNewtonFailureFallsBackToBackwardEuler) {
    TestODE ode({1.0});
    ode.stop = 100.0;
    decay(ode);
    // Six evaluations after t = 0.5 swing wildly: three attempts fail at their second iterate.
    int wild = 6;
    ode.derivative = [&ode, &wild](double t, const double* y, double* d) {
        d[0] = -y[0];
        if (t > 0.5 && t > ode.time + 1e-9 && wild > 0) d[0] += (wild-- % 2 != 0 ? 1e6 : -1e6);
        return 0;
    };
    // Without a Jacobian the iteration contracts only by h/2 per sweep, so it keeps a
    // convergence rate and never trusts a single wild iterate.
    ode.jacobian = [](double, const double*, double* J) {
        J[0] = 0.0;
        return 0;
    };
    StiffSettings s(1, 1e-4, 1e-8);
    Params p = s.params();
    SolverHandle solver("ode23t", &ode, p);
    ASSERT_EQ(solver->step(true), 0);
    double before = 0.0;
    while (wild == 6) {
        before = ode.time;
        ASSERT_EQ(solver->step(false), 0);
    }
    ASSERT_EQ(wild, 0);
    EXPECT_GE(diagnostic<int>(solver.solver, "NumFailedSteps"), 3);
    EXPECT_DOUBLE_EQ(diagnostic<double>(solver.solver, "StepSize"), 2.0 * (ode.time - before));
    EXPECT_TRUE(ode.errorCodes.empty());
}

// The start-up phase doubles h and raises the order after every accepted step.
TEST(AdamsSolver, StartUpDoublesTheStepSize) {
    TestODE ode({1.0});
    ode.stop = 100.0;
    decay(ode);
    VarStepSettings s(1, 1e-6, 1e-10);
    s.hIni = 1e-4;
    Params p = s.params();
    SolverHandle solver("ode113", &ode, p);
    double expected = 1e-4;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(solver->step(i == 0), 0);
        expected *= 2.0;
        EXPECT_EQ(diagnostic<double>(solver.solver, "StepSize"), expected);
    }
    ASSERT_GT(runToStop(solver, ode), 0);
    EXPECT_NEAR(ode.x[0], std::exp(-100.0), 1e-10);
}

// The step-size rule after an accepted step without failures, checked on every such step of
// a Van der Pol run: hNext / h as each solver defines it.
TEST(ImplicitAndAdamsSolvers, StepSizeRuleAfterAcceptedSteps) {
    for (const char* name : kAllSolvers) {
        SCOPED_TRACE(name);
        const std::string solverName = name;
        TestODE ode({2.0, 0.0});
        ode.stop = 1e3;
        vanDerPol(ode, 1.0);
        StiffSettings s(2, 1e-5, 1e-8);
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        int checked = 0;
        for (int i = 0; i < 150; ++i) {
            const double t0 = ode.time;
            const double h = i == 0 ? 0.0 : diagnostic<double>(solver.solver, "StepSize");
            ASSERT_EQ(solver->step(i == 0), 0);
            if (i < 3 || diagnostic<int>(solver.solver, "NumFailedSteps") != 0) continue;
            ASSERT_NEAR(ode.time - t0, h, 1e-12 * ode.time);
            const double ratio = diagnostic<double>(solver.solver, "StepSize") / h;
            const double err = diagnostic<double>(solver.solver, "MaxError") / s.rtol;
            if (solverName == "ode23s") {
                EXPECT_NEAR(ratio, 1.0 / std::max(1.25 * std::cbrt(err), 0.2), 1e-12);
            } else if (solverName == "ode23t" || solverName == "ode23tb") {
                const double proposed = std::clamp(0.7 / std::cbrt(err), 0.2, 5.0);
                EXPECT_NEAR(ratio, std::fabs(proposed - 1.0) > 0.2 ? proposed : 1.0, 1e-12);
            } else if (solverName == "ode113") {
                EXPECT_TRUE(ratio == 2.0 || ratio == 1.0 ||
                            (ratio > 0.5 - 1e-12 && ratio < 0.9 + 1e-12))
                    << ratio;
            } else {
                EXPECT_TRUE(ratio == 1.0 || (ratio > 1.0 && ratio <= 10.0)) << ratio;
            }
            ++checked;
        }
        EXPECT_GT(checked, 50);
    }
}

// An error test failing at HMin is status 15: the system's 0 accepts the step, anything
// else ends it.
TEST(ImplicitAndAdamsSolvers, ToleranceFailureAtHMinGoesToTheSystem) {
    for (const char* name : kAllSolvers) {
        for (int answer : {0, 9}) {
            SCOPED_TRACE(std::string(name) + " answer " + std::to_string(answer));
            TestODE ode({1.0});
            ode.stop = 10.0;
            decay(ode);
            ode.onError = [answer](int) { return answer; };
            StiffSettings s(1, 1e-12, 1e-14);
            s.hIni = s.hMin = s.hMax = 0.5;
            Params p = s.params();
            SolverHandle solver(name, &ode, p);
            const int r = solver->step(true);
            EXPECT_EQ(ode.errorCodes, std::vector<int>{15});
            EXPECT_EQ(r, answer);
            if (answer == 0) {
                EXPECT_EQ(ode.time, 0.5);
                EXPECT_GE(diagnostic<int>(solver.solver, "NumFailedSteps"), 1);
            } else {
                EXPECT_EQ(ode.time, 0.0);
            }
        }
    }
}

// A derivative evaluation past the step start (not the time derivative's tiny increment nor
// the evaluation at an accepted point) fails with status while failuresLeft lasts.
void failLaterEvaluations(TestODE& ode, int status, int* failuresLeft) {
    ode.derivative = [&ode, status, failuresLeft](double t, const double* y, double* d) {
        d[0] = -y[0];
        const bool trial = y == ode.x.data() && t > ode.time + 1e-6 && t > 0.3;
        if (trial && *failuresLeft != 0) {
            --*failuresLeft;
            if (status == 13) d[0] = std::nan("");
            return status;
        }
        return 0;
    };
    ode.jacobian = [](double, const double*, double* J) {
        J[0] = -1.0;
        return 0;
    };
}

TEST(ImplicitAndAdamsSolvers, NonFiniteDerivativeIsReportedAndRetriedWithASmallerStep) {
    for (const char* name : kAllSolvers) {
        SCOPED_TRACE(name);
        TestODE ode({1.0});
        ode.stop = 2.0;
        int failuresLeft = 2;
        failLaterEvaluations(ode, 13, &failuresLeft);
        ode.onError = [](int) { return 0; };
        StiffSettings s(1, 1e-6, 1e-10);
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        bool seen = false;
        for (bool first = true; ode.time < ode.stop; first = false) {
            ASSERT_EQ(solver->step(first), 0);
            if (!seen && !ode.errorCodes.empty()) {
                seen = true;
                EXPECT_EQ(diagnostic<int>(solver.solver, "NonFiniteStateIndex"), 0);
                EXPECT_GE(diagnostic<int>(solver.solver, "NumFailedSteps"), 1);
            }
        }
        EXPECT_EQ(ode.errorCodes, (std::vector<int>{13, 13}));
        EXPECT_NEAR(ode.x[0], std::exp(-2.0), 1e-5);

        TestODE stopped({1.0});
        stopped.stop = 2.0;
        failuresLeft = 1;
        failLaterEvaluations(stopped, 13, &failuresLeft);
        stopped.onError = [](int) { return 5; };
        SolverHandle second(name, &stopped, p);
        int r = 0;
        for (bool first = true; r == 0 && stopped.time < stopped.stop; first = false)
            r = second->step(first);
        EXPECT_EQ(r, 5);
        EXPECT_EQ(stopped.errorCodes, std::vector<int>{13});
    }
}

// A derivative evaluation that fails once with a status the system lets pass (its answer 0)
// but returns the true derivative does not shrink the step: the trial runs on with it and
// passes its error test, the step keeps the size it started with, and the run reaches its
// stop time.
TEST(VariableStepSolvers, AbsorbedDerivativeFailureLetsTheTrialStand) {
    for (const char* name : kVariableStepSolvers) {
        SCOPED_TRACE(name);
        TestODE ode({1.0});
        ode.stop = 2.0;
        int failuresLeft = 1;
        failLaterEvaluations(ode, 42, &failuresLeft);
        ode.onError = [](int) { return 0; };
        StiffSettings s(1, 1e-6, 1e-10);
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        bool seen = false;
        for (bool first = true; ode.time < ode.stop; first = false) {
            const double t0 = ode.time;
            const double h = diagnostic<double>(solver.solver, "StepSize");
            ASSERT_EQ(solver->step(first), 0);
            if (!seen && !ode.errorCodes.empty()) {
                seen = true;
                EXPECT_EQ(diagnostic<int>(solver.solver, "NumFailedSteps"), 0);
                EXPECT_NEAR(ode.time - t0, h, 1e-14 * ode.time);
            }
        }
        EXPECT_EQ(ode.errorCodes, std::vector<int>{42});
        EXPECT_DOUBLE_EQ(ode.time, 2.0);
        EXPECT_TRUE(std::isfinite(ode.x[0]));
    }
}

// A Newton iteration that cannot converge (a useless Jacobian on a stiff decay) shrinks h to
// HMin, then status 16 goes to the system.
TEST(ImplicitSolvers, NewtonFailureAtHMinGoesToTheSystem) {
    for (const char* name : {"ode15s", "ode23t", "ode23tb"}) {
        for (int answer : {0, 7}) {
            SCOPED_TRACE(std::string(name) + " answer " + std::to_string(answer));
            TestODE ode({1.0});
            ode.stop = 1.0;
            decay(ode, -1e4);
            ode.jacobian = [](double, const double*, double* J) {
                J[0] = 0.0;
                return 0;
            };
            ode.onError = [answer](int) { return answer; };
            StiffSettings s(1, 1e-3, 1e-8);
            s.hIni = 0.01;
            s.hMin = 1e-3;
            Params p = s.params();
            SolverHandle solver(name, &ode, p);
            const int r = solver->step(true);
            ASSERT_FALSE(ode.errorCodes.empty());
            EXPECT_EQ(ode.errorCodes[0], 16);
            // ode15s records only error-test failures there.
            if (std::string(name) != "ode15s") {
                EXPECT_EQ(diagnostic<double>(solver.solver, "FailedStepSize"), 1e-3);
            }
            if (answer != 0) {
                // The answer ends the step as it is; it is not reported again.
                EXPECT_EQ(r, answer);
                EXPECT_EQ(ode.errorCodes, std::vector<int>{16});
                EXPECT_EQ(ode.time, 0.0);
            } else if (std::string(name) != "ode15s") {
                // Retrying at the same h with the same Jacobian cannot succeed: after a few
                // retries the step ends with 16 instead of looping for ever.
                EXPECT_EQ(r, 16);
                EXPECT_EQ(ode.errorCodes, std::vector<int>(4, 16));
                EXPECT_EQ(ode.time, 0.0);
            } else {
                // ode15s goes on to the error test with its iterate, which fails at HMin.
                EXPECT_EQ(ode.errorCodes, (std::vector<int>{16, 15}));
            }
        }
    }
}

TEST(StiffSolvers, HeldStatesKeepTheirValueAndInterpolateToTheStepStart) {
    for (const char* name : kStiffSolvers) {
        SCOPED_TRACE(name);
        TestODE ode({1.0, 3.0});
        ode.stop = 2.0;
        ode.hold = {0, 1};
        ode.derivative = [](double, const double* y, double* d) {
            d[0] = -y[0];
            d[1] = 5.0;
            return 0;
        };
        StiffSettings s(2, 1e-6, 1e-10);
        s.refine = 3;
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        ASSERT_GT(runToStop(solver, ode), 0);
        EXPECT_EQ(ode.x[1], 3.0);
        ASSERT_FALSE(ode.logStates.empty());
        for (const auto& x : ode.logStates) EXPECT_EQ(x[1], 3.0);
        EXPECT_NEAR(ode.x[0], std::exp(-2.0), 1e-5);
    }
}

TEST(ImplicitAndAdamsSolvers, ZeroCrossingsAreLocatedWithTheDenseOutput) {
    for (const char* name : kAllSolvers) {
        SCOPED_TRACE(name);
        TestODE ode({1.0});
        ode.stop = 2.0;
        decay(ode);
        // Each event halves the level the signal watches: crossings at ln 2 and ln 4.
        double level = 0.5;
        ode.directions = {-1};
        ode.signals = [&level](double, const double* y, double* sig) {
            sig[0] = y[0] - level;
            return 0;
        };
        ode.onEvents = [&level](int, const int*, double, double*, double, double*) {
            level *= 0.5;
            return 0;
        };
        StiffSettings s(1, 1e-8, 1e-12);
        Params p = s.params();
        SolverHandle solver(name, &ode, p);
        ASSERT_GT(runToStop(solver, ode), 0);
        ASSERT_EQ(ode.eventTimes.size(), 2u);
        EXPECT_NEAR(ode.eventTimes[0].second, std::log(2.0), 1e-5);
        EXPECT_NEAR(ode.eventTimes[1].second, std::log(4.0), 1e-5);
        EXPECT_NEAR(ode.x[0], std::exp(-2.0), 1e-6);
    }
}

}  // namespace
}  // namespace odesolver::testing
