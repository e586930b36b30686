// Stiff benchmark: Robertson's reaction (to t = 4e10), Van der Pol with mu = 1000, HIRES and a
// Prothero-Robinson problem at RelTol 1e-3 and 1e-6, and, as a chemist runs them, Robertson
// with AbsTol [1e-6 1e-10 1e-6], HMax 4e9 and output only at 0.4, 40, 4e5 and 4e10, and the
// 20-species air-pollution model with a vector AbsTol, at RelTol 1e-3 and 1e-4. Solved by
// ode15s, ode23s, ode23t and ode23tb and by SUNDIALS CVODE's BDF method with its dense direct
// solver on the same problems, tolerances, step limits, output times and analytic Jacobians.
// Each run reports steps, failed steps, derivative evaluations, Jacobians, LU factorisations,
// the largest error at the output times against a tight reference (CVODE at RelTol 1e-12) as
// a multiple of the tolerance, and the time per solve.
#include <benchmark/benchmark.h>
#include <cvode/cvode.h>
#include <dlfcn.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "odesolver/odesolver.h"

// Counts the LU factorisations the solver library asks LAPACK for: this definition takes
// the library's calls and hands them on to LAPACK's own.
static long luCount = 0;
extern "C" void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv,
                        int* info) {
    using Fn = void (*)(const int*, const int*, double*, const int*, int*, int*);
    // RTLD_NEXT skips this definition and finds the next one in the search order, which is
    // LAPACK's; a plain call to dgetrf_ here would call itself. The lookup runs once, on the first
    // factorisation, and the pointer is kept.
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "dgetrf_"));
    ++luCount;
    real(m, n, a, lda, ipiv, info);
}

namespace {

// Sizes each State and the hold flags. The pollution model fills all 20 places, so a larger
// problem needs this raised first.
constexpr int kMaxStates = 20;
using State = std::array<double, kMaxStates>;

// Outputs has one row per stop and the solve loops index it without a check, so no problem may
// list more than 4 output times; robertsonabstol uses all 4.
constexpr int kMaxOutputs = 4;

// One test case. The entries of kProblems are filled by position, so a new field belongs at the
// end, with a default, or the values after it shift. The functions must write every entry of dx
// and J, zeros included, because callers hand them raw arrays.
struct Problem {
    const char* name;
    int n;
    State x0;
    double tEnd;
    double absTolScale;  // AbsTol = absTolScale·RelTol for every state, unless absTol is given
    void (*f)(double t, const double* x, double* dx);
    void (*jac)(double t, const double* x, double* J);  // column-major
    std::vector<double> tolerances = {1e-3, 1e-6};
    State absTol{};                    // per state when absTolScale is 0
    double hMax = 0.0;                 // 0: the whole interval
    std::vector<double> outputs = {};  // the times the solve stops at; tEnd when empty

    // With a scale the tolerance follows RelTol: hires at RelTol 1e-3 gets 1e-4·1e-3 = 1e-7. With
    // scale 0 the listed vector is used as it stands and rtol has no effect.
    double absTolOf(int i, double rtol) const {
        return absTolScale > 0.0 ? absTolScale * rtol : absTol[i];
    }
    // Gives 4e9 for robertsonabstol, and tEnd = 60 for pollution, whose hMax is 0.
    double maxStep() const { return hMax > 0.0 ? hMax : tEnd; }
    // The solver runs and the reference all take their stops from here, so row k of one Outputs
    // belongs to the same time as row k of another.
    std::vector<double> stops() const {
        return outputs.empty() ? std::vector<double>{tEnd} : outputs;
    }
};
using Outputs = std::array<State, kMaxOutputs>;

// The three rates add up to zero, so in exact arithmetic y[0] + y[1] + y[2] stays at its starting
// value 1. At the start just the first reaction runs: d = (-0.04, 0.04, 0).
void robertson(double, const double* y, double* d) {
    d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    d[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
    d[2] = 3e7 * y[1] * y[1];
}
// J[3·j + i] is the derivative of d[i] by y[j], so each line below is one column. Because the
// rates cancel, each column sums to zero too, which is a quick check after a change.
void robertsonJac(double, const double* y, double* J) {
    J[0] = -0.04, J[1] = 0.04, J[2] = 0.0;
    J[3] = 1e4 * y[2], J[4] = -1e4 * y[2] - 6e7 * y[1], J[5] = 6e7 * y[1];
    J[6] = 1e4 * y[1], J[7] = -1e4 * y[1], J[8] = 0.0;
}

constexpr double kMu = 1000.0;
void vanDerPol(double, const double* y, double* d) {
    d[0] = y[1];
    d[1] = kMu * (1 - y[0] * y[0]) * y[1] - y[0];
}
// At the start y = (2, 0), so column 0 is (0, -1) and column 1 is (1, 1000·(1 - 4)) = (1, -3000):
// the fast decay against a slow drift is what makes the problem stiff.
void vanDerPolJac(double, const double* y, double* J) {
    J[0] = 0.0, J[1] = -2 * kMu * y[0] * y[1] - 1;
    J[2] = 1.0, J[3] = kMu * (1 - y[0] * y[0]);
}

void hires(double, const double* y, double* d) {
    d[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
    d[1] = 1.71 * y[0] - 8.75 * y[1];
    d[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
    d[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
    d[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
    d[5] = -280 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
    d[6] = 280 * y[5] * y[7] - 1.81 * y[6];
    // Has to come after d[6] is set. The two cancel, so y[6] + y[7] keeps its starting value
    // 0.0057.
    d[7] = -d[6];
}
void hiresJac(double, const double* y, double* J) {
    // Just the nonzero entries are set below, so the rest of the 8 by 8 matrix has to be cleared
    // first.
    std::fill(J, J + 64, 0.0);
    auto at = [J](int i, int j) -> double& { return J[j * 8 + i]; };
    at(0, 0) = -1.71, at(0, 1) = 0.43, at(0, 2) = 8.32;
    at(1, 0) = 1.71, at(1, 1) = -8.75;
    at(2, 2) = -10.03, at(2, 3) = 0.43, at(2, 4) = 0.035;
    at(3, 1) = 8.32, at(3, 2) = 1.71, at(3, 3) = -1.12;
    at(4, 4) = -1.745, at(4, 5) = 0.43, at(4, 6) = 0.43;
    // The product 280·y[5]·y[7] is differentiated by each factor in turn. At the start y[7] =
    // 0.0057, so this diagonal entry is -0.43 - 1.596 = -2.026. Row 6 has the product with the
    // opposite sign, and row 7 is row 6 negated.
    at(5, 3) = 0.69, at(5, 4) = 1.71, at(5, 5) = -0.43 - 280 * y[7], at(5, 6) = 0.69;
    at(5, 7) = -280 * y[5];
    at(6, 5) = 280 * y[7], at(6, 6) = -1.81, at(6, 7) = 280 * y[5];
    at(7, 5) = -280 * y[7], at(7, 6) = 1.81, at(7, 7) = -280 * y[5];
}

// x' = λ(x - sin t) + cos t with λ = -1e6: the solution through x(0) = 0 is sin t.
constexpr double kLambda = -1e6;
// On the exact solution the first term vanishes and the slope is cos t. An error of 1e-6 in y
// already adds -1 to the slope, so the state is pulled back at once and an explicit method would
// need tiny steps.
void protheroRobinson(double t, const double* y, double* d) {
    d[0] = kLambda * (y[0] - std::sin(t)) + std::cos(t);
}
void protheroRobinsonJac(double, const double*, double* J) {
    J[0] = kLambda;
}

// The air-pollution model: 20 species, 25 mass-action reactions (species numbered from 0).
struct Reaction {
    // Multiplied by the amounts of the listed reactants to give the reaction's rate.
    double k;
    int reactants[2];  // -1 for none
    // A species listed twice is made twice, as each entry adds the full rate.
    int products[3];   // -1 for none
};
constexpr Reaction kPollution[] = {
    {0.35, {0, -1}, {1, 2, -1}},      {26.6, {1, 3}, {0, -1, -1}},
    {1.23e4, {4, 1}, {0, 5, -1}},     {8.6e-4, {6, -1}, {4, 4, 7}},
    {8.2e-4, {6, -1}, {7, -1, -1}},   {1.5e4, {6, 5}, {4, 7, -1}},
    {1.3e-4, {8, -1}, {4, 7, 9}},     {2.4e4, {8, 5}, {10, -1, -1}},
    {1.65e4, {10, 1}, {0, 9, 11}},    {9e3, {10, 0}, {12, -1, -1}},
    {0.022, {12, -1}, {0, 10, -1}},   {1.2e4, {9, 1}, {0, 13, -1}},
    {1.88, {13, -1}, {4, 6, -1}},     {1.63e4, {0, 5}, {14, -1, -1}},
    {4.8e6, {2, -1}, {3, -1, -1}},    {3.5e-4, {3, -1}, {15, -1, -1}},
    {0.0175, {3, -1}, {2, -1, -1}},   {1e8, {15, -1}, {5, 5, -1}},
    {4.44e11, {15, -1}, {2, -1, -1}}, {1240.0, {16, 5}, {4, 17, -1}},
    {2.1, {18, -1}, {1, -1, -1}},     {5.78, {18, -1}, {0, 2, -1}},
    {0.0474, {0, 3}, {18, -1, -1}},   {1780.0, {18, 0}, {19, -1, -1}},
    {3.12, {19, -1}, {0, 18, -1}},
};
constexpr int kPollutionSpecies = 20;

// The rate is k times the reactants' amounts. A skip of 0 or 1 leaves that factor out, which gives
// the derivative by that reactant: for k = 1.5e4 and reactants {6, 5}, skip 0 returns 1.5e4·y[5].
// A skip of -1 matches no position and gives the full rate.
double rateOf(const Reaction& r, const double* y, int skip) {
    double v = r.k;
    for (int p = 0; p < 2; ++p)
        if (r.reactants[p] >= 0 && p != skip) v *= y[r.reactants[p]];
    return v;
}
void pollution(double, const double* y, double* d) {
    std::fill(d, d + kPollutionSpecies, 0.0);
    for (const Reaction& r : kPollution) {
        // For the reaction 6 -> 4 + 4 + 7 with k = 8.6e-4 and the starting y[6] = 0.1, v is
        // 8.6e-5: species 6 loses v, species 7 gains v and species 4 gains 2v = 1.72e-4.
        const double v = rateOf(r, y, -1);
        for (int i : r.reactants)
            if (i >= 0) d[i] -= v;
        for (int i : r.products)
            if (i >= 0) d[i] += v;
    }
}
// Built from the same table as pollution(), so a changed reaction changes the rates and the
// Jacobian together.
void pollutionJac(double, const double* y, double* J) {
    std::fill(J, J + kPollutionSpecies * kPollutionSpecies, 0.0);
    for (const Reaction& r : kPollution)
        for (int p = 0; p < 2; ++p) {
            if (r.reactants[p] < 0) continue;
            // A column belongs to the species differentiated by, so this reactant's rate
            // derivative touches one column, in the rows of all species the reaction uses or
            // makes. The contributions are summed, since many reactions share a species.
            double* column = J + r.reactants[p] * kPollutionSpecies;
            const double v = rateOf(r, y, p);
            for (int i : r.reactants)
                if (i >= 0) column[i] -= v;
            for (int i : r.products)
                if (i >= 0) column[i] += v;
        }
}

// The names must be unique, since they form the benchmark names and are the key under which
// reference() keeps its solution. An entry with scale 0 must list a positive AbsTol for each of
// its states, or the error measure could divide by zero.
const Problem kProblems[] = {
    {"robertson", 3, {1.0, 0.0, 0.0}, 4e10, 1e-6, &robertson, &robertsonJac},
    {"vanderpol1000", 2, {2.0, 0.0}, 3000.0, 1.0, &vanDerPol, &vanDerPolJac},
    {"hires", 8, {1.0, 0, 0, 0, 0, 0, 0, 0.0057}, 321.8122, 1e-4, &hires, &hiresJac},
    {"protherorobinson", 1, {0.0}, 10.0, 1.0, &protheroRobinson, &protheroRobinsonJac},
    {"robertsonabstol",
     3,
     {1.0, 0.0, 0.0},
     4e10,
     0.0,
     &robertson,
     &robertsonJac,
     {1e-3, 1e-4},
     {1e-6, 1e-10, 1e-6},
     4e9,
     {0.4, 40.0, 4e5, 4e10}},
    {"pollution",
     kPollutionSpecies,
     {0, 0.2, 0, 0.04, 0, 0, 0.1, 0.3, 0.01, 0, 0, 0, 0, 0, 0, 0, 0.007, 0, 0, 0},
     60.0,
     0.0,
     &pollution,
     &pollutionJac,
     {1e-3, 1e-4},
     {1e-6,  1e-6, 1e-10, 1e-6, 1e-10, 1e-10, 1e-6, 1e-6, 1e-6,  1e-10,
      1e-10, 1e-6, 1e-6,  1e-6, 1e-6,  1e-14, 1e-6, 1e-6, 1e-10, 1e-6},
     0.0,
     {1.0, 10.0, 60.0}},
};

// One solve's work, gathered differently for the two libraries but meant to be compared column by
// column.
struct Counts {
    long steps = 0, failed = 0, fevals = 0, jacobians = 0, lus = 0;
};

// CVODE's BDF method with a dense direct linear solver.
class Cvode {
  public:
    // atolFactor scales the problem's AbsTol for the tight reference.
    Cvode(const Problem& p, double rtol, double atolFactor = 1.0) : problem(p) {
        // The vectors, matrix, solver and integrator are all created in this context, so it has to
        // be made first and freed last.
        SUNContext_Create(nullptr, &ctx);
        y = N_VNew_Serial(p.n, ctx);
        atolVec = N_VNew_Serial(p.n, ctx);
        for (int i = 0; i < p.n; ++i) {
            NV_Ith_S(y, i) = p.x0[i];
            NV_Ith_S(atolVec, i) = atolFactor * p.absTolOf(i, rtol);
        }
        mem = CVodeCreate(CV_BDF, ctx);
        CVodeInit(mem, &Cvode::rhs, 0.0, y);
        // The static callbacks get this pointer back as their data argument and reach the problem
        // through it. CVODE keeps the address, so the object must not be copied or moved.
        CVodeSetUserData(mem, this);
        CVodeSVtolerances(mem, rtol, atolVec);
        A = SUNDenseMatrix(p.n, p.n, ctx);
        ls = SUNLinSol_Dense(y, A, ctx);
        CVodeSetLinearSolver(mem, ls, A);
        CVodeSetJacFn(mem, &Cvode::jacobian);
        // CVODE's default limit is 500 steps per call, which a long stiff interval at a tight
        // tolerance can exceed.
        CVodeSetMaxNumSteps(mem, 10000000);
        CVodeSetMaxStep(mem, p.maxStep());
    }
    ~Cvode() {
        CVodeFree(&mem);
        SUNLinSolFree(ls);
        SUNMatDestroy(A);
        N_VDestroy(atolVec);
        N_VDestroy(y);
        SUNContext_Free(&ctx);
    }
    Cvode(const Cvode&) = delete;
    Cvode& operator=(const Cvode&) = delete;

    // Stops at each output time in turn, as the odesolver runs do.
    bool solve(Outputs& out, Counts* counts) {
        double t = 0.0;
        int flag = 0;
        const std::vector<double> stops = problem.stops();
        for (std::size_t k = 0; k < stops.size() && flag >= 0; ++k) {
            // Without a stop time CV_NORMAL steps past the output time and interpolates back. The
            // stop time makes the last step end exactly there, so the step pattern is comparable
            // with solvers that stop at each output.
            CVodeSetStopTime(mem, stops[k]);
            // Reaching the stop time returns a positive code, so success is flag >= 0 and not flag
            // == 0. A negative code ends the loop and makes solve() return false.
            flag = CVode(mem, stops[k], y, &t, CV_NORMAL);
            for (int i = 0; i < problem.n; ++i) out[k][i] = NV_Ith_S(y, i);
        }
        if (counts != nullptr) {
            long v = 0, w = 0;
            CVodeGetNumSteps(mem, &v);
            counts->steps = v;
            CVodeGetNumErrTestFails(mem, &v);
            CVodeGetNumNonlinSolvConvFails(mem, &w);
            // A step can be repeated because the error test failed or because the Newton iteration
            // did not converge; both count as failed steps.
            counts->failed = v + w;
            CVodeGetNumRhsEvals(mem, &v);
            // Evaluations made for difference-quotient Jacobians are counted apart from the
            // others. With the analytic Jacobian set in the constructor they add nothing, but the
            // sum stays right without it.
            CVodeGetNumLinRhsEvals(mem, &w);
            counts->fevals = v + w;
            CVodeGetNumJacEvals(mem, &v);
            counts->jacobians = v;
            // With a dense direct solver each linear setup factorises the Newton matrix once, so
            // setups stand for LU factorisations here.
            CVodeGetNumLinSolvSetups(mem, &v);
            counts->lus = v;
        }
        return flag >= 0;
    }

  private:
    static int rhs(double t, N_Vector y, N_Vector ydot, void* data) {
        static_cast<Cvode*>(data)->problem.f(t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
        return 0;
    }
    static int jacobian(double t, N_Vector y, N_Vector, SUNMatrix J, void* data, N_Vector, N_Vector,
                        N_Vector) {
        // A dense SUNMatrix stores its columns one after another without gaps, which is the layout
        // the problems' jac functions write, so no copy is needed.
        static_cast<Cvode*>(data)->problem.jac(t, N_VGetArrayPointer(y), SUNDenseMatrix_Data(J));
        return 0;
    }

    // Held by reference: the problem must outlive this object, as the entries of kProblems do.
    const Problem& problem;
    SUNContext ctx = nullptr;
    N_Vector y = nullptr;
    N_Vector atolVec = nullptr;
    void* mem = nullptr;
    SUNMatrix A = nullptr;
    SUNLinearSolver ls = nullptr;
};

// Solves each problem once and keeps the result by name, so both tolerances and all solvers are
// measured against the same numbers. A map never moves its entries, so the returned reference
// stays valid as more are added.
const Outputs& reference(const Problem& p) {
    static std::map<std::string, Outputs> cache;
    auto it = cache.find(p.name);
    if (it != cache.end()) return it->second;
    Outputs x{};
    // RelTol 1e-12 with AbsTol shrunk as far (scaled tolerances shrink with RelTol already).
    Cvode tight(p, 1e-12, p.absTolScale > 0.0 ? 1.0 : 1e-9);
    // For robertsonabstol the factor turns an AbsTol of 1e-6 into 1e-15, the same shrinkage as
    // RelTol from 1e-3 to 1e-12.
    tight.solve(x, nullptr);
    return cache.emplace(p.name, x).first->second;
}

// The largest error of any state at any output time as a multiple of its tolerance
// RelTol·|ref| + AbsTol; a solution that left the problem's region is many orders off.
double errorOverTolerance(const Problem& p, const Outputs& x, double rtol) {
    // The first call for a problem runs the tight solve. Callers come here after their timing
    // loop, so that cost stays out of the measured time.
    const Outputs& ref = reference(p);
    double e = 0.0;
    for (std::size_t k = 0; k < p.stops().size(); ++k)
        for (int i = 0; i < p.n; ++i) {
            // For example, with RelTol 1e-3, AbsTol 1e-3 and a reference of 2, the tolerance is
            // 0.003, so a result of 2.006 scores 2.
            const double d = std::fabs(x[k][i] - ref[k][i]) /
                             (rtol * std::fabs(ref[k][i]) + p.absTolOf(i, rtol));
            // std::max(e, NaN) would return e and hide the broken state, so a NaN is turned into
            // infinity.
            e = std::max(e, std::isnan(d) ? HUGE_VAL : d);
        }
    return e;
}

void report(benchmark::State& state, const Counts& c, double err) {
    state.counters["steps"] = static_cast<double>(c.steps);
    state.counters["failed"] = static_cast<double>(c.failed);
    state.counters["fevals"] = static_cast<double>(c.fevals);
    state.counters["jacs"] = static_cast<double>(c.jacobians);
    state.counters["LUs"] = static_cast<double>(c.lus);
    state.counters["err/tol"] = err;
}

// Presents a Problem to the odesolver library and counts the callbacks it makes. The solver works
// on the time and state held here, so after a step the benchmark reads both straight from this
// object.
class BenchSystem : public odesolver::slvrSysODE {
  public:
    explicit BenchSystem(const Problem& p) : problem(p) { reset(); }
    // Must run before each solve, as the previous one leaves its final time, state, stop and
    // counts behind.
    void reset() {
        time = 0.0;
        stop = problem.stops().front();
        x = problem.x0;
        counts = Counts{};
        derivativeReset = true;
    }
    void setTime(double t) override { time = t; }
    double getTime() override { return time; }
    double getStopTime() override { return stop; }
    int getNumZcSignals() override { return 0; }
    const int* getZcDirections() override { return nullptr; }
    bool needsZcSignalReset() override { return false; }
    int getNumStates() override { return problem.n; }
    double* getStates() override { return x.data(); }
    const bool* getStateHoldFlags() override { return hold; }
    int computeDerivatives(double* dx, double t, const double* xs, bool) override {
        ++counts.fevals;
        // A null xs means the current state.
        problem.f(t, xs != nullptr ? xs : x.data(), dx);
        return 0;
    }
    int computeJacobian(double* J, double t, const double* xs, const double*, bool) override {
        ++counts.jacobians;
        problem.jac(t, xs != nullptr ? xs : x.data(), J);
        return 0;
    }
    // Reading the flag clears it, so the solver is told of a reset once after each reset() and not
    // at later steps.
    bool needsDerivativeReset() override {
        const bool r = derivativeReset;
        derivativeReset = false;
        return r;
    }
    int computeZcSignalsAt(double*, double, const double*, bool) override { return 0; }
    int handleZcEvents(int, const int*, double, double*, double, double*) override { return 0; }

    const Problem& problem;
    double time = 0.0;
    double stop = 0.0;
    State x{};
    Counts counts;
    bool derivativeReset = true;
    bool hold[kMaxStates] = {};
};

void BM_odesolver(benchmark::State& state, const char* solverName, const Problem* problem,
                  double rtol) {
    BenchSystem sys(*problem);
    double hIni = 0.0, hMin = 0.0, hMax = problem->maxStep(), relTol = rtol;
    std::vector<double> absTol(problem->n);
    for (int i = 0; i < problem->n; ++i) absTol[i] = problem->absTolOf(i, rtol);
    std::vector<unsigned char> autoAbsTol(problem->n, 0);
    int maxOrder = 5;
    odesolver::slvrParam params[] = {{"HIni", &hIni},           {"HMin", &hMin},
                                     {"HMax", &hMax},           {"RelTol", &relTol},
                                     {"AbsTol", absTol.data()}, {"AutoAbsTol", autoAbsTol.data()},
                                     {"MaxOrder", &maxOrder}};
    // Must match the number of entries in params, as both the pointer list and createSolver rely
    // on it.
    constexpr int kParams = 7;
    odesolver::slvrParamInfo* list[kParams];
    for (int i = 0; i < kParams; ++i) list[i] = &params[i];
    odesolver::slvrDiagnosticInfo* failedDiag = nullptr;
    const int id = odesolver::slvrSolverPkg::getSolverId(solverName);
    odesolver::slvrDiagnosticInfo** diags = odesolver::slvrSolverPkg::getSolverDiagnosticInfos(id);
    // The diagnostic is found by name, since its position in the solver's list is not fixed here.
    for (int i = 0; i < odesolver::slvrSolverPkg::getNumSolverDiagnostics(id); ++i)
        if (std::string(diags[i]->getName()) == "NumFailedSteps") failedDiag = diags[i];
    Counts counts;
    Outputs outputs{};
    const std::vector<double> stops = problem->stops();
    for (auto _ : state) {
        sys.reset();
        // The parameters are passed by address, so this value is put back in case a solve has
        // written to it.
        hMin = 0.0;
        std::size_t next = 0;
        // The counter runs on across solves, so a solve's factorisations are the difference from
        // this value.
        const long lu0 = luCount;
        // Creating and destroying the solver is inside the timed loop, as building and freeing the
        // Cvode object is in BM_cvode_bdf, so the times compare like with like.
        odesolver::slvrSolver* solver =
            odesolver::slvrSolverPkg::createSolver(solverName, &sys, kParams, list);
        auto* ode = static_cast<odesolver::slvrDynEqnSolver*>(solver);
        long steps = 0, failed = 0;
        // One pass is one solver step, and step(true) is passed just for the first. Later stops
        // continue the same solve instead of starting a new one.
        for (bool first = true; next < stops.size(); first = false) {
            if (ode->step(first) != 0) {
                state.SkipWithError("step failed");
                break;
            }
            int f = 0;
            failedDiag->getValue(solver, &f);
            // The diagnostic is read after each step and summed over the solve.
            failed += f;
            ++steps;
            // For robertsonabstol, reaching 0.4 fills row 0 and moves the stop to 40; after 4e10
            // next becomes 4, which ends the loop without reading past the list.
            if (sys.time >= sys.stop) {
                outputs[next] = sys.x;
                if (++next < stops.size()) sys.stop = stops[next];
            }
        }
        odesolver::slvrSolverPkg::destroySolver(solver);
        counts = sys.counts;
        counts.steps = steps;
        counts.failed = failed;
        counts.lus = luCount - lu0;
    }
    // The counts and outputs are those of the last iteration; each solve starts from the same
    // state, so they are not averaged.
    report(state, counts, errorOverTolerance(*problem, outputs, rtol));
}

void BM_cvode_bdf(benchmark::State& state, const Problem* problem, double rtol) {
    Outputs x{};
    Counts counts;
    for (auto _ : state) {
        Cvode cvode(*problem, rtol);
        if (!cvode.solve(x, &counts)) state.SkipWithError("CVode failed");
    }
    report(state, counts, errorOverTolerance(*problem, x, rtol));
}

// Registers each problem and tolerance with the four odesolver methods and with CVODE, under names
// such as ode15s/hires/rtol=1e-03. The address of p is kept until the benchmark runs, so the loop
// has to go over the static table by reference.
int registerAll() {
    for (const Problem& p : kProblems) {
        for (double tol : p.tolerances) {
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, "%s/rtol=%.0e", p.name, tol);
            for (const char* solver : {"ode15s", "ode23s", "ode23t", "ode23tb"})
                benchmark::RegisterBenchmark((std::string(solver) + "/" + suffix).c_str(),
                                             BM_odesolver, solver, &p, tol)
                    ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("cvode_bdf/") + suffix).c_str(), BM_cvode_bdf,
                                         &p, tol)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

// Registration has to happen before main starts the benchmarks. Initialisers in one source file
// run from top to bottom, so this must stay below kProblems, which is built at run time because it
// holds vectors.
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
