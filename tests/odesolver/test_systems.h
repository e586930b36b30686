// Test systems for the solver tests: an ODE system and a discrete system whose behaviour
// each test sets with small functions, and which record what the solvers asked of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "odesolver/odesolver.h"

namespace odesolver::testing {

class TestODE : public slvrSysODE {
  public:
    explicit TestODE(std::vector<double> x0) : x(std::move(x0)), hold(x.size(), false) {}

    // x' = derivative(t, x, dx); returns a status.
    std::function<int(double t, const double* x, double* dx)> derivative;
    std::function<int(double t, const double* x, double* s)> signals;
    std::vector<int> directions;
    std::function<int(int count, const int* idx, double tL, double* xL, double tR, double* xR)>
        onEvents;
    std::function<int(int code)> onError;
    // dF/dx (n × n, column-major); without it a forward difference of derivative is used.
    std::function<int(double t, const double* x, double* J)> jacobian;

    double time = 0.0;
    double stop = 0.0;
    std::vector<double> x;
    std::vector<char> hold;
    bool resetZc = true;          // answered once, then false
    bool resetDerivative = true;  // answered once, then false
    bool alwaysResetDerivative = false;

    int derivativeCalls = 0;
    int jacobianCalls = 0;
    std::vector<double> logTimes;
    std::vector<std::vector<double>> logStates;
    std::vector<double> projectionTimes;
    int projectionResult = 0;
    std::vector<int> errorCodes;
    std::vector<std::vector<int>> events;

    void setTime(double t) override { time = t; }
    double getTime() override { return time; }
    double getStopTime() override { return stop; }
    int getNumZcSignals() override { return static_cast<int>(directions.size()); }
    const int* getZcDirections() override { return directions.data(); }
    bool needsZcSignalReset() override { return take(resetZc); }
    int computeZeroCrossingSignals(slvrDynEqnSolver* solver, double* s, double t,
                                   bool intermediate) override {
        ++zcCalls;
        return slvrSysODE::computeZeroCrossingSignals(solver, s, t, intermediate);
    }
    int handleError(slvrSolver* solver, int code) override {
        errorCodes.push_back(code);
        return onError ? onError(code) : slvrSysODE::handleError(solver, code);
    }
    int logData(slvrSolver*, double t, bool refined) override {
        if (refined) {
            logTimes.push_back(t);
            logStates.push_back(x);
        }
        return 0;
    }
    int getNumStates() override { return static_cast<int>(x.size()); }
    double* getStates() override { return x.data(); }
    const bool* getStateHoldFlags() override { return reinterpret_cast<const bool*>(hold.data()); }
    int computeDerivatives(double* dx, double t, const double* xs, bool) override {
        ++derivativeCalls;
        return derivative(t, xs != nullptr ? xs : x.data(), dx);
    }
    int computeJacobian(double* J, double t, const double* xs, const double* dx, bool) override {
        ++jacobianCalls;
        const double* at = xs != nullptr ? xs : x.data();
        if (jacobian) return jacobian(t, at, J);
        const std::size_t n = x.size();
        std::vector<double> y(at, at + n), f(n);
        for (std::size_t j = 0; j < n; ++j) {
            const double d = 1e-7 * std::max(1.0, std::fabs(y[j]));
            y[j] += d;
            if (const int r = derivative(t, y.data(), f.data()); r != 0) return r;
            for (std::size_t i = 0; i < n; ++i) J[j * n + i] = (f[i] - dx[i]) / d;
            y[j] = at[j];
        }
        return 0;
    }
    int projectStates(double t, double*, bool, bool) override {
        projectionTimes.push_back(t);
        return projectionResult;
    }
    bool needsDerivativeReset() override { return alwaysResetDerivative || take(resetDerivative); }
    int computeZcSignalsAt(double* s, double t, const double* xs, bool) override {
        return signals(t, xs != nullptr ? xs : x.data(), s);
    }
    int handleZcEvents(int count, const int* idx, double tL, double* xL, double tR,
                       double* xR) override {
        events.emplace_back(idx, idx + count);
        eventTimes.push_back({tL, tR});
        resetZc = resetDerivative = true;
        return onEvents ? onEvents(count, idx, tL, xL, tR, xR) : 0;
    }

    int zcCalls = 0;
    std::vector<std::pair<double, double>> eventTimes;

  private:
    static bool take(bool& flag) {
        const bool v = flag;
        flag = false;
        return v;
    }
};

class TestDisc : public slvrSysDisc {
  public:
    std::function<int(double t, double* s)> signals;
    std::vector<int> directions;
    double time = 0.0;
    double stop = 0.0;
    bool resetZc = true;
    std::vector<double> logTimes;
    std::vector<std::vector<int>> events;
    std::vector<std::pair<double, double>> eventTimes;

    void setTime(double t) override { time = t; }
    double getTime() override { return time; }
    double getStopTime() override { return stop; }
    int getNumZcSignals() override { return static_cast<int>(directions.size()); }
    const int* getZcDirections() override { return directions.data(); }
    bool needsZcSignalReset() override {
        const bool v = resetZc;
        resetZc = false;
        return v;
    }
    int logData(slvrSolver*, double t, bool) override {
        logTimes.push_back(t);
        return 0;
    }
    int computeZcSignalsAt(double* s, double t, bool) override { return signals(t, s); }
    int handleZcEvents(int count, const int* idx, double tL, double tR) override {
        events.emplace_back(idx, idx + count);
        eventTimes.push_back({tL, tR});
        resetZc = true;
        return 0;
    }
};

inline constexpr const char* kVariableStepSolvers[] = {"ode45",  "ode23",  "ode113", "ode15s",
                                                       "ode23s", "ode23t", "ode23tb"};

// Van der Pol's oscillator x'' = mu·(1 - x²)·x' - x as a first-order system, with its Jacobian.
inline void vanDerPol(TestODE& ode, double mu) {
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

// Mass-action kinetics: each reaction runs at k times the product of its reactants (none for
// a source) and turns them into its products; repeated indices count twice.
struct Reaction {
    double k;
    std::vector<int> reactants;
    std::vector<int> products;
};

inline void massAction(TestODE& ode, std::vector<Reaction> network) {
    const auto rate = [](const Reaction& r, const double* y, int skip) {
        double v = r.k;
        for (int p = 0; p < static_cast<int>(r.reactants.size()); ++p)
            if (p != skip) v *= y[r.reactants[p]];
        return v;
    };
    const int n = static_cast<int>(ode.x.size());
    ode.derivative = [network, rate, n](double, const double* y, double* d) {
        std::fill(d, d + n, 0.0);
        for (const Reaction& r : network) {
            const double v = rate(r, y, -1);
            for (int i : r.reactants) d[i] -= v;
            for (int i : r.products) d[i] += v;
        }
        return 0;
    };
    ode.jacobian = [network, rate, n](double, const double* y, double* J) {
        std::fill(J, J + n * n, 0.0);
        for (const Reaction& r : network)
            for (int p = 0; p < static_cast<int>(r.reactants.size()); ++p) {
                double* column = J + r.reactants[p] * n;
                const double v = rate(r, y, p);
                for (int i : r.reactants) column[i] -= v;
                for (int i : r.products) column[i] += v;
            }
        return 0;
    };
}

inline void hiresReactions(TestODE& ode) {
    massAction(ode, {{1.71, {0}, {1}},
                     {0.43, {1}, {0}},
                     {8.32, {2}, {0}},
                     {0.0007, {}, {0}},
                     {8.32, {1}, {3}},
                     {1.71, {2}, {3}},
                     {0.43, {3}, {2}},
                     {0.035, {4}, {2}},
                     {0.69, {3}, {5}},
                     {1.71, {4}, {5}},
                     {0.43, {5}, {4}},
                     {280.0, {5, 7}, {6}},
                     {0.43, {6}, {4, 7}},
                     {0.69, {6}, {5, 7}},
                     {0.69, {6}, {7}}});
}

// Robertson's reaction: three species, rates 0.04, 1e4 and 3e7, with its Jacobian.
inline void robertson(TestODE& ode) {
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

// Parameter objects over owned storage, in the order added.
class Params {
  public:
    Params& add(const char* name, void* value) {
        params_.emplace_back(name, value);
        return *this;
    }
    int count() const { return static_cast<int>(params_.size()); }
    slvrParamInfo** list() {
        pointers_.clear();
        for (auto& p : params_) pointers_.push_back(&p);
        return pointers_.data();
    }

  private:
    std::vector<slvrParam> params_;
    std::vector<slvrParamInfo*> pointers_;
};

// The settings of a variable-step solver, with storage the parameters point at.
struct VarStepSettings {
    explicit VarStepSettings(int n, double relTol = 1e-6, double absTol = 1e-10)
        : rtol(relTol), absTols(n, absTol), autoAbsTol(n, 0) {}
    double hIni = 0.0, hMin = 0.0, hMax = 1e300, rtol;
    std::vector<double> absTols;
    std::vector<unsigned char> autoAbsTol;
    int refine = 1;
    unsigned char project = 0;
    Params params() {
        Params p;
        p.add("HIni", &hIni)
            .add("DoStateProjection", &project)
            .add("HMin", &hMin)
            .add("HMax", &hMax)
            .add("RelTol", &rtol)
            .add("AbsTol", absTols.data())
            .add("AutoAbsTol", autoAbsTol.data())
            .add("Refine", &refine);
        return p;
    }
};

// The settings of the solvers that also read "MaxOrder".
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

template <class T>
T diagnostic(slvrSolver* solver, const char* name) {
    const int id = solver->getId();
    slvrDiagnosticInfo** d = slvrSolverPkg::getSolverDiagnosticInfos(id);
    for (int i = 0; i < slvrSolverPkg::getNumSolverDiagnostics(id); ++i)
        if (std::string(d[i]->getName()) == name) {
            T value{};
            d[i]->getValue(solver, &value);
            return value;
        }
    return T{};
}

// Owns a created solver.
struct SolverHandle {
    slvrSolver* solver = nullptr;
    SolverHandle(const char* name, slvrSysEqn* system, Params& p)
        : solver(slvrSolverPkg::createSolver(name, system, p.count(), p.list())) {}
    ~SolverHandle() { slvrSolverPkg::destroySolver(solver); }
    SolverHandle(const SolverHandle&) = delete;
    SolverHandle& operator=(const SolverHandle&) = delete;
    slvrDynEqnSolver* operator->() const { return static_cast<slvrDynEqnSolver*>(solver); }
    slvrVarStepODE* varStep() const { return dynamic_cast<slvrVarStepODE*>(solver); }
};

}  // namespace odesolver::testing
