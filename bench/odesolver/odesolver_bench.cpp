// Non-stiff benchmark: the Arenstorf orbit and the Van der Pol oscillator (mu = 1), solved at
// RelTol 1e-3, 1e-6 and 1e-9 by ode45, ode23 and ode113, and by Boost.Odeint's controlled
// Dormand-Prince stepper on the same problems and tolerances. Each run reports steps, failed
// steps, derivative evaluations and the final error against a tight reference (Odeint's
// Runge-Kutta-Fehlberg 7(8) at 1e-14), with the time per solve.
#include <benchmark/benchmark.h>

#include <array>
#include <boost/numeric/odeint.hpp>
#include <cmath>
#include <map>
#include <string>

#include "odesolver/odesolver.h"

namespace {

using State = std::array<double, 4>;

struct Problem {
    // Also the key of the reference cache and part of the benchmark name, so it must differ
    // between problems.
    const char* name;
    // Number of components in use; a smaller problem leaves the rest of the four-element State at
    // zero.
    int n;
    State x0;
    double tEnd;
    // The right-hand side takes no time argument, which is why the callers below ignore the time
    // they are given.
    void (*f)(const double* x, double* dx);
};

void arenstorf(const double* x, double* dx) {
    const double mu = 0.012277471, mup = 1 - mu;
    // The distance squared to the power 1.5 is the distance cubed. At the start x[0] = 0.994 lies
    // only about 0.0063 from the body at mup, so d2 is near 2.5e-7 and the solvers need very short
    // steps there.
    const double d1 = std::pow((x[0] + mu) * (x[0] + mu) + x[1] * x[1], 1.5);
    const double d2 = std::pow((x[0] - mup) * (x[0] - mup) + x[1] * x[1], 1.5);
    dx[0] = x[2];
    dx[1] = x[3];
    dx[2] = x[0] + 2 * x[3] - mup * (x[0] + mu) / d1 - mu * (x[0] - mup) / d2;
    dx[3] = x[1] - 2 * x[2] - mup * x[1] / d1 - mu * x[1] / d2;
}

void vanDerPol(const double* x, double* dx) {
    dx[0] = x[1];
    dx[1] = (1 - x[0] * x[0]) * x[1] - x[0];
}

// The end time of the first problem is the period of the orbit, so its exact solution comes back
// to the start values.
const Problem kProblems[] = {
    {"arenstorf",
     4,
     {0.994, 0.0, 0.0, -2.00158510637908252240537862224},
     17.0652165601579625588917206249,
     &arenstorf},
    {"vanderpol", 2, {2.0, 0.0, 0.0, 0.0}, 20.0, &vanDerPol},
};

const double kTolerances[] = {1e-3, 1e-6, 1e-9};

using namespace boost::numeric::odeint;

// Tight reference solution at the end time, computed once per problem.
const State& reference(const Problem& p) {
    // Entries of a std::map stay in place when others are added, so the references handed out
    // remain valid.
    static std::map<std::string, State> cache;
    auto it = cache.find(p.name);
    if (it != cache.end()) return it->second;
    State x = p.x0;
    integrate_adaptive(
        make_controlled(1e-14, 1e-14, runge_kutta_fehlberg78<State>()),
        [&p](const State& s, State& d, double) {
            d.fill(0.0);  // a problem of fewer than four states leaves the rest still
            p.f(s.data(), d.data());
        },
        x, 0.0, p.tEnd, 1e-4);
    return cache.emplace(p.name, x).first->second;
}

double error(const Problem& p, const double* x) {
    const State& ref = reference(p);
    double e = 0.0;
    // The largest absolute difference over the n components in use, not scaled by their size.
    for (int i = 0; i < p.n; ++i) e = std::max(e, std::fabs(x[i] - ref[i]));
    return e;
}

// Gives a Problem the interface the solver works on. Time and state live here: the solver moves
// them through setTime and the pointer from getStates, and the benchmark reads them directly. The
// Problem is held by reference and must outlive the object.
class BenchSystem : public odesolver::slvrSysODE {
  public:
    explicit BenchSystem(const Problem& p) : problem(p) { reset(); }
    void reset() {
        time = 0.0;
        x = problem.x0;
        evaluations = 0;
        derivativeReset = true;
    }
    void setTime(double t) override { time = t; }
    double getTime() override { return time; }
    double getStopTime() override { return problem.tEnd; }
    // With no zero-crossing signals the directions may be null, and the two zero-crossing methods
    // below have nothing to fill in.
    int getNumZcSignals() override { return 0; }
    const int* getZcDirections() override { return nullptr; }
    bool needsZcSignalReset() override { return false; }
    int getNumStates() override { return problem.n; }
    double* getStates() override { return x.data(); }
    const bool* getStateHoldFlags() override { return hold; }
    int computeDerivatives(double* dx, double, const double* xs, bool) override {
        ++evaluations;
        // A null xs means the stored state; otherwise the derivative is taken at the trial state
        // passed in.
        problem.f(xs != nullptr ? xs : x.data(), dx);
        return 0;
    }
    int computeJacobian(double*, double, const double*, const double*, bool) override { return 0; }
    bool needsDerivativeReset() override {
        // Reads and clears the flag, so the solver sees true once after each reset and false from
        // then on.
        const bool r = derivativeReset;
        derivativeReset = false;
        return r;
    }
    int computeZcSignalsAt(double*, double, const double*, bool) override { return 0; }
    int handleZcEvents(int, const int*, double, double*, double, double*) override { return 0; }

    const Problem& problem;
    double time = 0.0;
    State x{};
    long evaluations = 0;
    bool derivativeReset = true;
    bool hold[4] = {false, false, false, false};
};

void BM_odesolver(benchmark::State& state, const char* solverName, const Problem* problem,
                  double rtol) {
    BenchSystem sys(*problem);
    double hIni = 0.0, hMin = 0.0, hMax = problem->tEnd, relTol = rtol;
    std::array<double, 4> absTol;
    // The absolute tolerance is a thousandth of the relative one, 1e-9 for 1e-6, the same pair
    // that the Odeint benchmark passes.
    absTol.fill(rtol * 1e-3);
    std::array<unsigned char, 4> autoAbsTol{};
    // The entries hold addresses of the locals above, so those must live as long as the solver.
    // The size of list, its loop and the count given to createSolver must all match the six
    // entries.
    odesolver::slvrParam params[] = {{"HIni", &hIni},           {"HMin", &hMin},
                                     {"HMax", &hMax},           {"RelTol", &relTol},
                                     {"AbsTol", absTol.data()}, {"AutoAbsTol", autoAbsTol.data()}};
    odesolver::slvrParamInfo* list[6];
    for (int i = 0; i < 6; ++i) list[i] = &params[i];
    long steps = 0, failed = 0;
    for (auto _ : state) {
        sys.reset();
        // The solver gets the address of hMin, so setting it again gives each new solver the same
        // start value.
        hMin = 0.0;
        odesolver::slvrSolver* solver =
            odesolver::slvrSolverPkg::createSolver(solverName, &sys, 6, list);
        auto* ode = static_cast<odesolver::slvrDynEqnSolver*>(solver);
        odesolver::slvrDiagnosticInfo* failedDiag =
            odesolver::slvrSolverPkg::getSolverDiagnosticInfos(solverName)[5];
        // Cleared for each solve, as sys.reset() does with the evaluations, so the counters
        // describe the last solve and not the sum over the iterations.
        steps = failed = 0;
        // Only the first call of step gets true. The loop watches sys.time, which moves forward
        // only when the solver calls setTime.
        for (bool first = true; sys.time < problem->tEnd; first = false) {
            if (ode->step(first) != 0) {
                state.SkipWithError("step failed");
                break;
            }
            int f = 0;
            failedDiag->getValue(solver, &f);
            failed += f;
            ++steps;
        }
        // Reached after a failed step too, since the break leaves only the inner loop. Creating
        // and destroying the solver both count in the time per solve.
        odesolver::slvrSolverPkg::destroySolver(solver);
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["fevals"] = static_cast<double>(sys.evaluations);
    // Computed after the timing loop, so the costly reference solution does not enter the measured
    // time.
    state.counters["error"] = error(*problem, sys.x.data());
}

void BM_odeint_dopri5(benchmark::State& state, const Problem* problem, double rtol) {
    State x{};
    long evaluations = 0;
    size_t steps = 0;
    // The lambda captures by reference, so the count arrives here even if Odeint copies the
    // function object.
    auto f = [&](const State& s, State& d, double) {
        ++evaluations;
        d.fill(0.0);
        problem->f(s.data(), d.data());
    };
    for (auto _ : state) {
        x = problem->x0;
        evaluations = 0;
        steps = integrate_adaptive(make_controlled(rtol * 1e-3, rtol, runge_kutta_dopri5<State>()),
                                   f, x, 0.0, problem->tEnd, 1e-4);
    }
    // Odeint does not count rejections: each trial costs six new evaluations after the first.
    const double trials = static_cast<double>(evaluations - 1) / 6.0;
    state.counters["steps"] = static_cast<double>(steps);
    // For example, 601 evaluations are 100 trials, and with 90 accepted steps 10 failed. The lower
    // bound of zero keeps the estimate from going negative.
    state.counters["failed"] = std::max(0.0, trials - static_cast<double>(steps));
    state.counters["fevals"] = static_cast<double>(evaluations);
    state.counters["error"] = error(*problem, x.data());
}

int registerAll() {
    // The loop takes p by reference, so the pointer registered below leads into kProblems and is
    // still valid when the benchmarks run after this function has returned.
    for (const Problem& p : kProblems) {
        for (double tol : kTolerances) {
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, "%s/rtol=%.0e", p.name, tol);
            for (const char* solver : {"ode45", "ode23", "ode113"})
                benchmark::RegisterBenchmark((std::string(solver) + "/" + suffix).c_str(),
                                             BM_odesolver, solver, &p, tol);
            benchmark::RegisterBenchmark((std::string("odeint_dopri5/") + suffix).c_str(),
                                         BM_odeint_dopri5, &p, tol);
        }
    }
    return 0;
}

// Initializing this constant runs the registration before main, and kProblems and kTolerances
// stand above it in the file, so they are ready by then.
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
