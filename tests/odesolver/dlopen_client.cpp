// A program's use of odesolver through its public header only. This module is not linked
// against the library: every symbol below must come from the library's exports.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "odesolver/odesolver.h"

using namespace odesolver;

namespace {

// x' = -x with a signal x - 0.5 crossing at t = ln 2.
class Decay : public slvrSysODE {
  public:
    double time = 0.0, stop = 0.0, x[1] = {1.0}, eventTime = -1.0;
    bool hold[1] = {false};
    int direction = 0;
    bool reset = true;

    void setTime(double t) override { time = t; }
    double getTime() override { return time; }
    double getStopTime() override { return stop; }
    int getNumZcSignals() override { return 1; }
    const int* getZcDirections() override { return &direction; }
    bool needsZcSignalReset() override { return reset; }
    int getNumStates() override { return 1; }
    double* getStates() override { return x; }
    const bool* getStateHoldFlags() override { return hold; }
    int computeDerivatives(double* dx, double, const double* xs, bool) override {
        dx[0] = -(xs != nullptr ? xs : x)[0];
        return 0;
    }
    int computeJacobian(double*, double, const double*, const double*, bool) override { return 0; }
    bool needsDerivativeReset() override { return reset; }
    int computeZcSignalsAt(double* s, double, const double* xs, bool) override {
        s[0] = (xs != nullptr ? xs : x)[0] - 0.5;
        return 0;
    }
    // The solver goes on from the state vector: continue from the right end of the bracket.
    int handleZcEvents(int, const int*, double, double* xLeft, double tRight,
                       double* xRight) override {
        eventTime = tRight;
        xLeft[0] = xRight[0];
        return 0;
    }
};

int linear(void*, void*, double* g, const double* x) {
    g[0] = 3 * x[0] - 6;
    return 0;
}

bool fail(char* message, std::size_t size, const char* what) {
    std::snprintf(message, size, "%s", what);
    return false;
}

bool run(char* message, std::size_t size) {
    if (slvrSolverPkg::getNumSolvers() != 14) return fail(message, size, "solver count");
    if (std::strcmp(slvrSolverPkg::getSolverName(12), "ode45") != 0)
        return fail(message, size, "ode45 name");
    if (slvrSolverPkg::getSolverId("ode23") != 6) return fail(message, size, "ode23 id");
    if (slvrSolverPkg::getNumSolverParams("ode45") != 8) return fail(message, size, "params");
    if (slvrSolverPkg::getSolverParamInfo(12, "RelTol") == nullptr)
        return fail(message, size, "RelTol description");

    Decay sys;
    double hIni = 0.0, hMin = 0.0, hMax = 10.0, relTol = 1e-8, absTol = 1e-12;
    unsigned char autoAbsTol = 0;
    slvrParam params[] = {{"HIni", &hIni},     {"HMin", &hMin},     {"HMax", &hMax},
                          {"RelTol", &relTol}, {"AbsTol", &absTol}, {"AutoAbsTol", &autoAbsTol}};
    slvrParamInfo* list[6];
    for (int i = 0; i < 6; ++i) list[i] = &params[i];

    slvrError::set(0);
    if (slvrSolverPkg::createSolver("ode45", &sys, 0, nullptr) != nullptr)
        return fail(message, size, "creation without parameters");
    slvrSolver* solver = slvrSolverPkg::createSolver("ode45", &sys, 6, list);
    if (solver == nullptr) return fail(message, size, "creation");
    auto* ode = dynamic_cast<slvrVarStepODE*>(solver);
    if (ode == nullptr) return fail(message, size, "variable-step class");
    sys.stop = 2.0;
    bool first = true;
    for (int steps = 0; sys.time < 2.0; ++steps) {
        if (steps == 10000) return fail(message, size, "too many steps");
        if (ode->step(first) != 0) return fail(message, size, "step");
        first = false;
    }
    char text[slvrStaticDiagnostic::TEXT_BUFFER_SIZE];
    slvrSolverPkg::getSolverDiagnosticInfos(12)[9]->getValue(solver, text);
    slvrSolverPkg::destroySolver(solver);
    if (std::strcmp(text, "ode45 (Dormand-Prince)") != 0) return fail(message, size, "description");
    if (std::fabs(sys.eventTime - std::log(2.0)) > 1e-9) return fail(message, size, "event time");
    if (std::fabs(sys.x[0] - std::exp(-2.0)) > 1e-7) return fail(message, size, "end state");

    AlgLoopData data{};
    double J[1], QR[1];
    if (createAlgLoopData(&data, 1) != 0) return fail(message, size, "loop data");
    data.J = J;
    data.QR = QR;
    bool converged = false, stale = true;
    const int r = solveAlgLoopTR(&data, &linear, &converged, &stale);
    const double root = data.x[0];
    destroyAlgLoopData(&data);
    if (r != 0 || !converged || std::fabs(root - 2.0) > 1e-12) return fail(message, size, "loop");
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int odesolverClientRun(char* message,
                                                                         std::size_t size) {
    return run(message, size) ? 0 : 1;
}
