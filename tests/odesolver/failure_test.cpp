// Failures a client program lets pass, and event handlers that leave the states alone: the
// solution a run reports is still the solution, every variable-step solver alike.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/odesolver/test_systems.h"

namespace odesolver::testing {
namespace {

struct WithMaxOrder : VarStepSettings {
    using VarStepSettings::VarStepSettings;
    int maxOrder = 5;
    Params params() {
        Params p = VarStepSettings::params();
        p.add("MaxOrder", &maxOrder);
        return p;
    }
};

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
                WithMaxOrder s(1, rtol, atol);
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

}  // namespace
}  // namespace odesolver::testing
