// ode23s: the modified Rosenbrock (2,3) pair, linearly implicit with one LU factorisation of
// W = I - h·d·J per attempt; J and the time derivative T are evaluated once per step.
#include <algorithm>
#include <cmath>
#include <utility>

#include "odesolver/builtin.h"
#include "odesolver/framework.h"
#include "odesolver/stiff.h"

namespace odesolver {

using namespace stiff;

namespace {

// About 0.2929. It scales h in the matrix and in the dfdt terms, and 1 - 2d, about 0.4142, is the
// divisor in interpolate.
const double rosenbrockD = 1.0 / (2.0 + std::sqrt(2.0));
const double rosenbrockE32 = 6.0 + std::sqrt(2.0);
int ode23sId = -1;

}  // namespace

// step calls begin once, then attempt until the verdict is accept or stop, with reject shrinking h
// in between. A retry reuses dx, jac and dfdt; the matrix factors and the stage vectors are
// recomputed for the new h.
class slvrODE23S : public slvrSteppedODE {
  public:
    slvrODE23S(slvrSysODE* sys, int paramCount, slvrParamInfo** params);
    ~slvrODE23S() override;

    int getId() override { return ode23sId; }
    int step(bool reinit) override;
    int interpolate(double* xOut, double tau) override;
    double* getCurrentDerivatives() override { return dx; }
    double* getNewDerivatives() override { return dxMid; }
    // T = ∂f/∂t at (t, x) by a forward difference in time.
    virtual int computeTimeDerivative();

  private:
    // One attempt at the step, as the error test sees it.
    struct Attempt {
        double err = 0.0;      // weighted error; infinite when the stages failed
        bool usable = true;    // every stage ran on finite values
        int failedStatus = 0;  // the failure the system let pass in an unusable attempt
    };

    // The start of a step: shared work, Jacobian and time derivative, the step size.
    int begin(bool reinit, double rtol);
    // The stages and the error estimate; the system's answer to a failed evaluation.
    int attempt(double rtol, Attempt& a);
    void reject(const Attempt& a, double rtol, double hmin);
    // The three stages; a failed evaluation goes to the system (its non-zero answer is
    // returned), and a stage with non-finite values leaves the attempt unusable.
    int stages(Attempt& a);
    double estimateError(double rtol);
    int initialStepSize(double rtol);
    int markEvaluation(int status, const double* result);
    void release();

    double* dx = nullptr;
    // Shared buffer: computeTimeDerivative, initialStepSize and stages each overwrite it, so its
    // content does not survive from one to the next.
    double* dxMid = nullptr;
    double* dxNew = nullptr;
    double* k1 = nullptr;
    double* k2 = nullptr;
    double* k3 = nullptr;
    double* dfdt = nullptr;
    int* pivots = nullptr;
    double* jac = nullptr;
    double* iterMatrix = nullptr;
};

slvrODE23S::slvrODE23S(slvrSysODE* sys, int paramCount, slvrParamInfo** params)
    : slvrSteppedODE(sys, paramCount, params) {
    try {
        x = allocVector(n);
        dx = allocVector(n);
        xNew = allocVector(n);
        dxMid = allocVector(n);
        dxNew = allocVector(n);
        k1 = allocVector(n);
        k2 = allocVector(n);
        k3 = allocVector(n);
        dfdt = allocVector(n);
        pivots = allocIntVector(n);
        jac = allocVector(n * n);
        iterMatrix = allocVector(n * n);
    } catch (slvrException&) {
        // A constructor that throws never reaches its own destructor, so the buffers allocated so
        // far are freed here.
        release();
        throw;
    }
}

slvrODE23S::~slvrODE23S() {
    release();
}

void slvrODE23S::release() {
    // The swaps in step only exchange pointers within this list, so each buffer is still freed
    // once.
    for (double** v : {&x, &dx, &xNew, &dxMid, &dxNew, &k1, &k2, &k3, &dfdt, &jac, &iterMatrix})
        freeVector(*v);
    freeVector(pivots);
}

int slvrODE23S::markEvaluation(int status, const double* result) {
    // An index already recorded is kept; the status passes through unchanged.
    if (status == SLVR_ERR_NONFINITE && NonFiniteStateIndex == -1)
        NonFiniteStateIndex = firstNonFinite(result, n);
    return status;
}

// Needs h already set and dx evaluated at t. The increment scales with the larger of |t| and |t +
// h|, so it does not vanish at t = 0, and it never exceeds h.
int slvrODE23S::computeTimeDerivative() {
    double delta = std::min(slvrConstants::SQRT_EPS * std::max(std::fabs(t), std::fabs(t + h)), h);
    // Rounds delta to the distance t really moves in floating point, so the quotient below divides
    // by the increment actually used.
    delta = (t + delta) - t;
    const int r = system->computeDerivatives(dxMid, t + delta, nullptr, true);
    if (r != 0) return r;
    for (int i = 0; i < n; ++i) dfdt[i] = (dxMid[i] - dx[i]) / delta;
    return 0;
}

int slvrODE23S::stages(Attempt& a) {
    // An evaluation failure the system lets pass goes on with what the evaluation returned.
    const auto absorb = [this, &a](int status, const double* result) {
        a.failedStatus = status;
        return absorbEvaluationFailure(status, result, &a.usable);
    };
    const double hd = h * rosenbrockD;
    // The matrix depends on h, so every attempt factors it anew; all three stages then share these
    // factors.
    factorIterationMatrix(iterMatrix, jac, hd, n, pivots);
    // k1 first holds the right-hand side and is then solved in place; k2 and k3 work the same way.
    for (int i = 0; i < n; ++i) k1[i] = dx[i] + hd * dfdt[i];
    solveIterationMatrix(iterMatrix, pivots, k1, n);
    for (int i = 0; i < n; ++i) states[i] = isHeld(holdFlags, i) ? x[i] : x[i] + 0.5 * h * k1[i];
    int r = system->computeDerivatives(dxMid, t + 0.5 * h, states, true);
    // A non-zero answer ends the step. A zero answer with an unusable attempt also leaves early,
    // and attempt then sets the error to infinity.
    if (r != 0 && ((r = absorb(r, dxMid)) != 0 || !a.usable)) return r;
    for (int i = 0; i < n; ++i) k2[i] = dxMid[i] - k1[i];
    solveIterationMatrix(iterMatrix, pivots, k2, n);
    for (int i = 0; i < n; ++i) {
        if (isHeld(holdFlags, i)) {
            states[i] = x[i];
        } else {
            // The solve gave the difference k2 - k1; adding k1 yields the slope that carries x to
            // the new solution.
            k2[i] += k1[i];
            states[i] = x[i] + h * k2[i];
        }
    }
    // Checked before the system is evaluated at the new point. estimateError will not run for this
    // attempt, so the error fields are filled here.
    const int bad = firstNonFinite(states, n);
    if (bad >= 0) {
        NonFiniteStateIndex = bad;
        slvrError::set(SLVR_ERR_NONFINITE);
        a.usable = false;
        a.failedStatus = SLVR_ERR_NONFINITE;
        MaxError = slvrConstants::INF;
        MaxErrorStateIndex = bad;
        return system->handleError(this, SLVR_ERR_NONFINITE);
    }
    // Evaluated at the new solution itself, which lets step swap dxNew into dx as the next step's
    // starting derivative.
    r = system->computeDerivatives(dxNew, t + h, states, true);
    if (r != 0 && ((r = absorb(r, dxNew)) != 0 || !a.usable)) return r;
    for (int i = 0; i < n; ++i)
        k3[i] =
            dxNew[i] - rosenbrockE32 * (k2[i] - dxMid[i]) - 2.0 * (k1[i] - dx[i]) + hd * dfdt[i];
    solveIterationMatrix(iterMatrix, pivots, k3, n);
    return 0;
}

double slvrODE23S::estimateError(double rtol) {
    double worst = 0.0;
    int at = 0;
    for (int i = 0; i < n; ++i) {
        if (isHeld(holdFlags, i)) continue;
        // The floor makes the test absolute for small components: with rtol 1e-3 and AbsTol 1e-6
        // it is 1e-3, so an error of 1e-6 counts as 1e-3, exactly rtol.
        const double scale = std::max({std::fabs(x[i]), std::fabs(states[i]), AbsTol[i] / rtol});
        double e = std::fabs(k1[i] - 2.0 * k2[i] + k3[i]) / scale;
        // A NaN would fail the comparison below and go unnoticed; as infinity it becomes the worst
        // error.
        if (std::isnan(e)) e = slvrConstants::INF;
        if (e > worst) {
            worst = e;
            at = i;
        }
    }
    MaxErrorStateIndex = at;
    MaxError = (h / 6.0) * worst;
    return MaxError;
}

int slvrODE23S::initialStepSize(double rtol) {
    const double hmax = *HMax, hmin = *HMin;
    const double scale = 0.8 * std::pow(rtol, 1.0 / 3.0);
    double rh = scaledMax(dx, x, AbsTol, rtol, n) / scale;
    // rh is a reciprocal step size. Testing the product caps h at hmax and avoids dividing by a
    // zero rh: with hmax = 1, rh = 50 gives 0.02 and rh = 0.5 gives 1.
    h = rh * hmax > 1.0 ? 1.0 / rh : hmax;
    h = std::max(h, hmin);
    // The time derivative needs an h for its increment, hence the provisional size above; the
    // second estimate then replaces it.
    const int r = computeTimeDerivative();
    if (r != 0) return r;
    addJacobianTimes(dxMid, dfdt, jac, dx, n);
    rh = std::sqrt(0.5 * scaledMax(dxMid, x, AbsTol, rtol, n)) / scale;
    h = rh * hmax > 1.0 ? 1.0 / rh : hmax;
    h = std::max(h, hmin);
    return 0;
}

int slvrODE23S::begin(bool reinit, double rtol) {
    int r = beginStep(reinit, rtol, AbsTol, &t, x, dx);
    if (r != 0) return r;
    AfterEvent after = AfterEvent::none;
    if ((r = resumeAfterEvent(dx, &after)) != 0) return r;
    if ((r = system->computeJacobian(jac, t, nullptr, dx, false)) != 0) return r;
    // After a jump the last step size says nothing about the new solution.
    if (h == -1.0 || after == AfterEvent::jumped) {
        // -1 means no step size yet, so HIni is tried first; a zero HIni or a jump leads to the
        // estimate, which needs dx and jac from above.
        h = h == -1.0 ? *HIni : 0.0;
        if (h == 0.0 && (r = initialStepSize(rtol)) != 0) return r;
    }
    h = limitStep(t, h);
    // Runs even after initialStepSize has done it, because h may have changed since and the
    // increment depends on h.
    return computeTimeDerivative();
}

int slvrODE23S::attempt(double rtol, Attempt& a) {
    a = Attempt{};
    const int s = stages(a);
    if (s != 0) return s;
    if (a.usable) {
        a.err = estimateError(rtol);
        // A failure may have been absorbed while the attempt stayed usable; its status must not
        // reach the verdict.
        a.failedStatus = 0;
    } else {
        a.err = slvrConstants::INF;
    }
    return 0;
}

// With rtol 1e-3 and an error of 8e-3 the cube root is 0.5, so h shrinks to 0.4 of its size. One
// cut goes no lower than a tenth, and an infinite error halves h instead.
void slvrODE23S::reject(const Attempt& a, double rtol, double hmin) {
    FailedStepSize = h;
    ++NumFailedSteps;
    if (a.err == slvrConstants::INF)
        h *= 0.5;
    else
        h *= std::max(0.1, 0.8 * std::pow(rtol / a.err, 1.0 / 3.0));
    h = std::max(h, hmin);
}

int slvrODE23S::step(bool reinit) {
    const double rtol = *RelTol;
    int r = begin(reinit, rtol);
    if (r != 0) return r;
    const double hmin = *HMin;
    for (Attempt a;;) {
        if ((r = attempt(rtol, a)) != 0) return abandon(r);
        const Verdict v = judgeAttempt(a.err, rtol, h, hmin, a.failedStatus, &r);
        if (v == Verdict::stop) return abandon(r);
        if (v == Verdict::accept) break;
        reject(a, rtol, hmin);
    }

    tNew = t + h;
    if (projectionOn()) {
        if ((r = system->projectStates(tNew, nullptr, false, false)) != 0) return r;
        // Projection may have moved the states, so the derivative from the last stage no longer
        // belongs to them.
        if ((r = system->computeDerivatives(dxNew, tNew, nullptr, true)) != 0)
            return markEvaluation(r, dxNew);
    }
    copyVector(xNew, states, n);
    // Until this returns, t, x, h, k1 and k2 must still describe the finished step, since
    // interpolate reads them; resizing h and swapping come afterwards.
    if ((r = endStep(t, &tNew, xNew, true)) != 0) return r;
    if (!eventLocated() && NumFailedSteps == 0)
        h /= std::max(1.25 * std::pow(MaxError / rtol, 1.0 / 3.0), 0.2);
    h = capByDetector(h);

    system->setTime(tNew);
    std::swap(x, xNew);
    // Pointers change places, so one obtained earlier from getCurrentDerivatives now refers to the
    // scratch buffer.
    std::swap(dx, dxNew);
    t = tNew;
    return 0;
}

int slvrODE23S::interpolate(double* xOut, double tau) {
    double* target = xOut != nullptr ? xOut : states;
    if (copyAtEndpoint(target, tau, t, x, tNew, xNew, n)) return 0;
    // The weights sum to s. At s = 0 both vanish, at s = 1 they are 0 and 1, which gives x + h·k2,
    // and at s = 0.5 they are about 0.604 and -0.104.
    const double s = (tau - t) / h;
    const double d2 = 1.0 - 2.0 * rosenbrockD;
    const double w1 = s * (1.0 - s) / d2;
    const double w2 = s * (s - 2.0 * rosenbrockD) / d2;
    for (int i = 0; i < n; ++i)
        target[i] = isHeld(holdFlags, i) ? x[i] : x[i] + h * (w1 * k1[i] + w2 * k2[i]);
    if (projectionOn()) return system->projectStates(tau, target, true, false);
    return 0;
}

namespace {
void infoOde23s(int id) {
    infoDescribed(id, "ode23s (stiff/Mod. Rosenbrock)", 5, nullptr);
}
}  // namespace

// constinit forces initialisation at compile time, so the entry is ready before any dynamic
// initialiser runs.
constinit const BuiltinSolver builtinOde23s = {"ode23s", &createBuiltin<slvrODE23S, slvrSysODE>,
                                               &infoOde23s, &ode23sId};

}  // namespace odesolver
