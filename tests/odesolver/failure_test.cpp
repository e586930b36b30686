// Failures a client program lets pass, and event handlers that leave the states alone: the
// solution a run reports is still the solution, every variable-step solver alike.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace {

// y' = -y, y(0) = 1 to t = 1, with one derivative evaluation (counted from the first) that
// returns status 42 and either the true derivative or 1e300; the system lets every status
// pass. Either the run reaches t = 1 with y(1) = e^-1 within the tolerance, or the step hands
// the status up and leaves states and time agreeing.
TEST(AbsorbedFailures, OneFailedEvaluationLeavesTheSolutionRight) {
    constexpr double rtol = 1e-6, atol = 1e-10;
    for (const char* name : kVariableStepSolvers) {
        for (int failingCall : {2, 3, 5}) {
            for (double returned : {0.0, 1e300}) {
                SCOPED_TRACE(std::string(name) + " call " + std::to_string(failingCall) +
                             (returned != 0.0 ? " 1e300" : " true derivative"));
                TestODE ode({1.0});
                ode.stop = 1.0;
                int calls = 0;
                ode.derivative = [&calls, failingCall, returned](double, const double* y,
                                                                 double* d) {
                    d[0] = -y[0];
                    if (++calls != failingCall) return 0;
                    if (returned != 0.0) d[0] = returned;
                    return 42;
                };
                ode.jacobian = [](double, const double*, double* J) {
                    J[0] = -1.0;
                    return 0;
                };
                ode.onError = [](int) { return 0; };
                StiffSettings s(1, rtol, atol);
                Params p = s.params();
                SolverHandle solver(name, &ode, p);
                ASSERT_NE(solver.solver, nullptr);
                int r = 0;
                for (bool first = true; r == 0 && ode.time < ode.stop; first = false)
                    r = solver->step(first);
                const double exact = std::exp(-ode.time);
                // Without a failure the second-order stiff solvers end about 20 tolerances off
                // (their global error on this problem); a trial taken from an unfinished stage
                // or a garbage derivative ends thousands off.
                EXPECT_NEAR(ode.x[0], exact, 30.0 * (rtol * exact + atol)) << "t = " << ode.time;
                if (r != 0) {
                    EXPECT_EQ(r, 42);
                } else {
                    EXPECT_EQ(ode.time, 1.0);
                }
            }
        }
    }
}

// A status the system does not let pass ends the step with states and time agreeing: the
// states are the solution at the time the system holds, whichever evaluation failed.
TEST(FailedEvaluations, StatesAndTimeAgreeAfterAHandedUpStatus) {
    constexpr double rtol = 1e-6, atol = 1e-10;
    for (const char* name : kVariableStepSolvers) {
        for (int failingCall = 2; failingCall <= 12; ++failingCall) {
            SCOPED_TRACE(std::string(name) + " call " + std::to_string(failingCall));
            TestODE ode({1.0});
            ode.stop = 1.0;
            int calls = 0;
            ode.derivative = [&calls, failingCall](double, const double* y, double* d) {
                d[0] = -y[0];
                return ++calls == failingCall ? 42 : 0;
            };
            StiffSettings s(1, rtol, atol);
            Params p = s.params();
            SolverHandle solver(name, &ode, p);
            int r = 0;
            for (bool first = true; r == 0 && ode.time < ode.stop; first = false)
                r = solver->step(first);
            EXPECT_EQ(r, 42);
            const double exact = std::exp(-ode.time);
            EXPECT_NEAR(ode.x[0], exact, 30.0 * (rtol * exact + atol)) << "t = " << ode.time;
        }
    }
}

// An event handler that only counts (it leaves the states as they are): x'' = -x crosses
// x = 0 at pi/2 + k·pi, six times before t = 20. Every solver reaches t = 20 and reports each
// crossing once, at its time, whether the system asks for the signals anew or not.
TEST(ZeroCrossings, HandlerThatChangesNothingLetsTheRunGoOn) {
    for (const char* name : kVariableStepSolvers) {
        for (bool reset : {true, false}) {
            SCOPED_TRACE(std::string(name) + (reset ? " signals reset" : " signals kept"));
            TestODE ode({1.0, 0.0});
            ode.stop = 20.0;
            ode.derivative = [](double, const double* y, double* d) {
                d[0] = y[1];
                d[1] = -y[0];
                return 0;
            };
            ode.directions = {0};
            ode.signals = [](double, const double* y, double* g) {
                g[0] = y[0];
                return 0;
            };
            ode.onEvents = [&ode, reset](int, const int*, double, double*, double, double*) {
                ode.resetZc = reset;
                ode.resetDerivative = false;
                return 0;
            };
            StiffSettings s(2, 1e-6, 1e-9);
            Params p = s.params();
            SolverHandle solver(name, &ode, p);
            int steps = 0;
            for (bool first = true; ode.time < ode.stop && steps < 100000; first = false, ++steps)
                ASSERT_EQ(solver->step(first), 0) << "at t = " << ode.time;
            EXPECT_EQ(ode.time, 20.0);
            ASSERT_EQ(ode.eventTimes.size(), 6u);
            // The second-order solvers' phase error grows to a few 1e-4 by t = 20.
            for (std::size_t k = 0; k < 6; ++k)
                EXPECT_NEAR(ode.eventTimes[k].second, M_PI / 2 + k * M_PI, 1e-3);
            EXPECT_NEAR(ode.x[0], std::cos(20.0), 1e-3);
        }
    }
}

}  // namespace
}  // namespace odesolver::testing
