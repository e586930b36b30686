// Newton iteration cost of the one-step stiff solvers: derivative evaluations of ode23t and
// ode23tb on a harmonic oscillator with 40 zero crossings (x'' = -x to t = 40·pi, an event
// handler that goes on from the bracket's right end) and on the linear Prothero-Robinson
// problem (x' = -1e6·(x - sin t) + cos t to t = 10), at RelTol 1e-3 and 1e-6. Beside each
// count stand the figures of the library before the stricter Newton rule ("previous") and
// with it ("stricter"), measured on the same problems: a linear or nearly linear problem
// needs one evaluation per stage, and the counts are back at the previous ones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "odesolver/odesolver.h"

namespace {

using namespace odesolver;

class Problem : public slvrSysODE {
  public:
    explicit Problem(bool oscillator) : oscillator_(oscillator) { reset(); }
    void reset() {
        x_ = oscillator_ ? std::vector<double>{1.0, 0.0} : std::vector<double>{0.0};
        time_ = 0.0;
        evaluations = events = 0;
        resetSignals_ = resetDerivatives_ = true;
    }
    double stopTime() const { return oscillator_ ? 40.0 * M_PI : 10.0; }

    long evaluations = 0;
    int events = 0;

    void setTime(double t) override { time_ = t; }
    double getTime() override { return time_; }
    double getStopTime() override { return stopTime(); }
    int getNumZcSignals() override { return oscillator_ ? 1 : 0; }
    const int* getZcDirections() override { return &direction_; }
    bool needsZcSignalReset() override { return take(resetSignals_); }
    int getNumStates() override { return static_cast<int>(x_.size()); }
    double* getStates() override { return x_.data(); }
    const bool* getStateHoldFlags() override { return nullptr; }
    bool needsDerivativeReset() override { return take(resetDerivatives_); }
    int computeDerivatives(double* dx, double t, const double* xs, bool) override {
        ++evaluations;
        const double* y = xs != nullptr ? xs : x_.data();
        if (oscillator_) {
            dx[0] = y[1];
            dx[1] = -y[0];
        } else {
            dx[0] = -1e6 * (y[0] - std::sin(t)) + std::cos(t);
        }
        return 0;
    }
    int computeJacobian(double* J, double, const double*, const double*, bool) override {
        if (oscillator_) {
            J[0] = 0.0, J[1] = -1.0, J[2] = 1.0, J[3] = 0.0;
        } else {
            J[0] = -1e6;
        }
        return 0;
    }
    int computeZcSignalsAt(double* s, double, const double* xs, bool) override {
        s[0] = (xs != nullptr ? xs : x_.data())[0];
        return 0;
    }
    int handleZcEvents(int, const int*, double, double* xL, double, double* xR) override {
        ++events;
        for (std::size_t i = 0; i < x_.size(); ++i) xL[i] = xR[i];
        resetSignals_ = resetDerivatives_ = true;
        return 0;
    }

  private:
    static bool take(bool& flag) {
        const bool v = flag;
        flag = false;
        return v;
    }
    bool oscillator_;
    std::vector<double> x_;
    double time_ = 0.0;
    int direction_ = 0;
    bool resetSignals_ = true;
    bool resetDerivatives_ = true;
};

struct Case {
    const char* solver;
    bool oscillator;
    double rtol;
    double previous;  // evaluations before the stricter Newton rule
    double stricter;  // evaluations with it
};

constexpr Case kCases[] = {
    {"ode23t", true, 1e-3, 1877, 2596},  {"ode23t", true, 1e-6, 13806, 24904},
    {"ode23t", false, 1e-3, 79, 116},    {"ode23t", false, 1e-6, 539, 1008},
    {"ode23tb", true, 1e-3, 2241, 3718}, {"ode23tb", true, 1e-6, 20689, 38862},
    {"ode23tb", false, 1e-3, 57, 86},    {"ode23tb", false, 1e-6, 438, 642},
};

void BM_newton(benchmark::State& state, const Case* c) {
    Problem sys(c->oscillator);
    const int n = sys.getNumStates();
    double hIni = 0.0, hMin = 0.0, hMax = sys.stopTime(), rtol = c->rtol;
    // The oscillator's AbsTol is a thousandth of RelTol, Prothero-Robinson's equals it.
    std::vector<double> absTol(n, c->oscillator ? 1e-3 * rtol : rtol);
    std::vector<unsigned char> autoAbsTol(n, 0);
    int refine = 1, maxOrder = 5;
    unsigned char project = 0;
    slvrParam params[] = {{"HIni", &hIni},
                          {"DoStateProjection", &project},
                          {"HMin", &hMin},
                          {"HMax", &hMax},
                          {"RelTol", &rtol},
                          {"AbsTol", absTol.data()},
                          {"AutoAbsTol", autoAbsTol.data()},
                          {"Refine", &refine},
                          {"MaxOrder", &maxOrder}};
    slvrParamInfo* list[std::size(params)];
    for (std::size_t i = 0; i < std::size(params); ++i) list[i] = &params[i];
    long steps = 0;
    for (auto _ : state) {
        sys.reset();
        hMin = 0.0;
        slvrSolver* solver =
            slvrSolverPkg::createSolver(c->solver, &sys, static_cast<int>(std::size(list)), list);
        auto* ode = static_cast<slvrDynEqnSolver*>(solver);
        steps = 0;
        for (bool first = true; sys.getTime() < sys.stopTime(); first = false, ++steps)
            if (ode->step(first) != 0) {
                state.SkipWithError("step failed");
                break;
            }
        slvrSolverPkg::destroySolver(solver);
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["events"] = sys.events;
    state.counters["fevals"] = static_cast<double>(sys.evaluations);
    state.counters["fevals_previous"] = c->previous;
    state.counters["fevals_stricter"] = c->stricter;
}

int registerAll() {
    for (const Case& c : kCases) {
        const std::string name = std::string(c.solver) + "/" +
                                 (c.oscillator ? "oscillator40" : "protherorobinson") +
                                 (c.rtol > 1e-4 ? "/rtol=1e-03" : "/rtol=1e-06");
        benchmark::RegisterBenchmark(name.c_str(), BM_newton, &c)->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
