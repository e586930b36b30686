// ode15s: variable-order (1 to MaxOrder ≤ 5) numerical differentiation formulas in
// backward-difference form, with a simplified Newton iteration on I - h·γ⁻¹·J. The Jacobian
// is kept across steps and refreshed only when the iteration fails without a current one.
#include <algorithm>
#include <cmath>
#include <utility>

#include "odesolver/builtin.h"
#include "odesolver/framework.h"
#include "odesolver/stiff.h"

namespace odesolver {

using namespace stiff;

namespace {

constexpr int kMaxNdfOrder = 5;
constexpr int kDifColumns = kMaxNdfOrder + 2;

// Indexed by order 1..5 (entry 0 unused).
constexpr double ndfG[] = {0, 1, 1.5, 11.0 / 6, 25.0 / 12, 137.0 / 60};
constexpr double ndfInvGa[] = {
    0, 0.8438818565400844, 0.6, 0.5039772202296456, 0.4608737397983677, 0.43795620437956206};
constexpr double ndfErrConst[] = {
    0, 0.315, 0.16666666666666666, 0.09911666666666666, 0.11354166666666667, 0.16666666666666666};
// ndfDifU(i, j), 1-based, by columns.
constexpr double ndfDifU[5][5] = {
    {-1, 0, 0, 0, 0}, {-2, 1, 0, 0, 0}, {-3, 3, -1, 0, 0}, {-4, 6, -4, 1, 0}, {-5, 10, -10, 5, -1}};

int ode15sId = -1;

}  // namespace

class slvrODE15S : public slvrSteppedODE {
  public:
    slvrODE15S(slvrSysODE* sys, int paramCount, slvrParamInfo** params);
    ~slvrODE15S() override;

    int getId() override { return ode15sId; }
    int step(bool reinit) override;
    int interpolate(double* xOut, double tau) override;
    double* getCurrentDerivatives() override { return dx; }
    double* getNewDerivatives() override { return dxNew; }

    int newtonLimitingIndex = -1;

  private:
    double* col(int j) { return dif + static_cast<std::ptrdiff_t>(j - 1) * n; }
    int orderLimit() const { return std::clamp(*maxOrder, 1, kMaxNdfOrder); }
    double norm(const double* v, int* index) const { return weightedMax(v, wt, n, index); }
    // fresh: Jacobian and step size anew, as on the first step.
    int restart(double rtol, bool fresh);
    void rescale();
    // After a step cut at an event at s = sigma (in steps, from the uncut end): the
    // differences become those of the same interpolant based at the event time.
    void shiftDifferences(double sigma);
    int refactor(double c);
    // 0 with converged set, or with *failedStatus the failure that left the iterate with
    // non-finite values; else the status that ends the step (the system's answer).
    int newton(double rtol, bool* converged, int* failedStatus);

    // One attempt at the step, as the error test sees it.
    struct Attempt {
        double err = 0.0;      // weighted error; infinite when the attempt has no solution
        int failedStatus = 0;  // a non-finite iterate the system let pass
    };

    // The start of a step: shared work, a restart when asked for or after an event, the
    // differences scaled to the step size.
    int begin(bool reinit, double rtol);
    // The predictor and the known part of the corrector, from the differences.
    void predict();
    // Prediction and Newton iteration until the corrector converges or is left unusable
    // (*failedStatus). answered: the status is the system's answer (to a failed evaluation or
    // a Newton failure at HMin), which the step returns unchanged.
    int correct(double rtol, double hmin, bool* answered, int* failedStatus);
    // The error of a converged corrector (infinite for an unusable one), or status.
    int estimateError(int status, int failedStatus, Attempt& a);
    void reject(const Attempt& a, int failures, double rtol, double hmin);
    // The new point and the differences updated with it.
    int accept();
    void chooseNextStep(double rtol);
    void release();

    int* maxOrder = nullptr;
    double* dx = nullptr;
    double* dxNew = nullptr;
    double* dif = nullptr;
    double* difNext = nullptr;
    double* histTerm = nullptr;
    double* del = nullptr;
    double* xPred = nullptr;
    double* wt = nullptr;
    double* newtonWt = nullptr;
    double* scratch = nullptr;
    int* pivots = nullptr;
    double* jac = nullptr;
    double* iterMatrix = nullptr;
    double hLast = 0.0;
    NewtonRate rate;
    int k = 1;
    int kLast = 1;
    bool jacCurrent = false;
    int stepsAtH = 0;
    double hInvGak = 0.0;
    double oldNorm = 0.0;
};

slvrODE15S::slvrODE15S(slvrSysODE* sys, int paramCount, slvrParamInfo** params)
    : slvrSteppedODE(sys, paramCount, params) {
    for (int i = 0; params != nullptr && i < paramCount; ++i) {
        slvrParamInfo* p = params[i];
        if (p == nullptr || !paramIs(p, "MaxOrder")) continue;
        maxOrder = static_cast<int*>(p->getValue());
        if (maxOrder == nullptr) {
            slvrError::set(SLVR_ERR_PARAM);
            break;
        }
    }
    // The difference table and the coefficient tables hold five orders.
    if (slvrError::get() == 0 && maxOrder != nullptr && (*maxOrder < 1 || *maxOrder > kMaxNdfOrder))
        slvrError::set(SLVR_ERR_PARAM);
    if (slvrError::get() != 0 || maxOrder == nullptr) {
        if (slvrError::get() == 0) slvrError::set(SLVR_ERR_PARAM);
        throw slvrInvParamException();
    }
    try {
        x = allocVector(n);
        dx = allocVector(n);
        xNew = allocVector(n);
        dxNew = allocVector(n);
        dif = allocVector(n * kDifColumns);
        difNext = allocVector(n);
        histTerm = allocVector(n);
        del = allocVector(n);
        xPred = allocVector(n);
        wt = allocVector(n);
        newtonWt = allocVector(n);
        scratch = allocVector(n);
        pivots = allocIntVector(n);
        jac = allocVector(n * n);
        iterMatrix = allocVector(n * n);
    } catch (slvrException&) {
        release();
        throw;
    }
}

slvrODE15S::~slvrODE15S() {
    release();
}

void slvrODE15S::release() {
    for (double** v : {&x, &dx, &xNew, &dxNew, &dif, &difNext, &histTerm, &del, &xPred, &wt,
                       &newtonWt, &scratch, &jac, &iterMatrix})
        freeVector(*v);
    freeVector(pivots);
}

int slvrODE15S::refactor(double c) {
    return factorIterationMatrix(iterMatrix, jac, c, n, pivots);
}

void slvrODE15S::rescale() {
    const double rho = h / hLast;
    double ru[kMaxNdfOrder][kMaxNdfOrder] = {};  // (R·U)(i, j)
    double r[kMaxNdfOrder][kMaxNdfOrder];
    for (int j = 1; j <= k; ++j) {
        double prod = 1.0;
        for (int i = 1; i <= k; ++i) {
            prod *= (i - 1 - j * rho) / i;
            r[i - 1][j - 1] = prod;
        }
    }
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            double s = 0.0;
            for (int m = 0; m < k; ++m) s += r[i][m] * ndfDifU[j][m];
            ru[i][j] = s;
        }
    for (int row = 0; row < n; ++row) {
        double old[kMaxNdfOrder];
        for (int i = 0; i < k; ++i) old[i] = dif[i * n + row];
        for (int j = 0; j < k; ++j) {
            double s = 0.0;
            for (int i = 0; i < k; ++i) s += old[i] * ru[i][j];
            dif[j * n + row] = s;
        }
    }
    hInvGak = ndfInvGa[k] * h;
    stepsAtH = 0;
    refactor(hInvGak);
    rate.known = false;
}

void slvrODE15S::shiftDifferences(double sigma) {
    // The interpolant is xNew + Σ_l dif(:,l)·B_l(s) with B_l(s) = Π_{m<l} (s + m)/l! and
    // s = (τ - tNew)/h; the i-th backward difference of its values at s = σ, σ - 1, ... σ - i
    // is Σ_l dif(:,l)·M(l, i), M(l, i) = Σ_j (-1)^j·C(i, j)·B_l(σ - j), zero for l < i.
    double m[kMaxNdfOrder + 1][kMaxNdfOrder + 1] = {};
    for (int l = 1; l <= k; ++l)
        for (int i = 1; i <= l; ++i) {
            double sum = 0.0, binomial = 1.0;
            for (int j = 0; j <= i; ++j) {
                double b = 1.0;
                for (int p = 0; p < l; ++p) b *= (sigma - j + p) / (p + 1);
                sum += (j % 2 == 0 ? binomial : -binomial) * b;
                binomial = binomial * (i - j) / (j + 1);
            }
            m[l][i] = sum;
        }
    // Column i takes columns i to k only, so it can be overwritten in order.
    for (int i = 1; i <= k; ++i) {
        double* ci = col(i);
        for (int row = 0; row < n; ++row) {
            double v = 0.0;
            for (int l = i; l <= k; ++l) v += col(l)[row] * m[l][i];
            ci[row] = v;
        }
    }
    // Higher differences of the shifted polynomial vanish; order changes wait for new ones.
    for (int j = k + 1; j <= kDifColumns; ++j)
        for (int row = 0; row < n; ++row) col(j)[row] = 0.0;
    stepsAtH = 0;
}

int slvrODE15S::newton(double rtol, bool* converged, int* failedStatus) {
    *converged = false;
    *failedStatus = 0;
    double floor = 0.0;
    for (int i = 0; i < n; ++i) {
        difNext[i] = 0.0;
        const double size = std::max(std::fabs(x[i]), std::fabs(xPred[i]));
        wt[i] = 1.0 / std::max(size, AbsTol[i] / rtol);
        // Below its absolute tolerance a state's size and sign are beyond the error test, yet a
        // rate proportional to it can carry an iteration error in it far: Robertson's y1, a
        // hundredth of its tolerance on the long tail, drifts negative and the true dynamics
        // then blow up with every step passing. Such a state is solved to its own relative
        // precision, down to a millionth of its tolerance.
        newtonWt[i] = size < AbsTol[i] ? 1.0 / std::max(size, 1e-6 * AbsTol[i]) : wt[i];
        if (!isHeld(holdFlags, i)) floor = std::max(floor, std::fabs(xPred[i]) * wt[i]);
    }
    floor *= 100.0 * slvrConstants::EPS;
    for (int iter = 1; iter <= 4; ++iter) {
        // A failure the system lets pass goes on with the derivatives returned.
        if (const int r = system->computeDerivatives(del, t + h, nullptr, true); r != 0) {
            bool usable = false;
            if (const int r2 = absorbEvaluationFailure(r, del, &usable); r2 != 0) return r2;
            if (!usable) {
                *failedStatus = r;
                return 0;
            }
        }
        for (int i = 0; i < n; ++i) del[i] = hInvGak * del[i] - (histTerm[i] + difNext[i]);
        solveIterationMatrix(iterMatrix, pivots, del, n);
        for (int i = 0; i < n; ++i)
            if (isHeld(holdFlags, i)) del[i] = 0.0;
        const double newnrm = weightedMax(del, newtonWt, n, &newtonLimitingIndex);
        for (int i = 0; i < n; ++i) {
            difNext[i] += del[i];
            states[i] = xPred[i] + difNext[i];
        }
        const int bad = firstNonFinite(states, n);
        if (bad >= 0) {
            NonFiniteStateIndex = bad;
            slvrError::set(SLVR_ERR_NONFINITE);
            *failedStatus = SLVR_ERR_NONFINITE;
            return system->handleError(this, SLVR_ERR_NONFINITE);
        }
        const NewtonVerdict v =
            judgeNewtonIteration(iter, 4, newnrm, oldNorm, floor, rtol, jacCurrent, rate,
                                 RememberedRate::withinTolerance);
        if (v != NewtonVerdict::again) {
            *converged = v == NewtonVerdict::converged;
            return 0;
        }
        oldNorm = newnrm;
    }
    return 0;
}

void slvrODE15S::predict() {
    for (int i = 0; i < n; ++i) {
        double hist = 0.0, sum = 0.0;
        for (int j = 1; j <= k; ++j) {
            const double d = dif[(j - 1) * n + i];
            hist += ndfG[j] * d;
            sum += d;
        }
        histTerm[i] = ndfInvGa[k] * hist;
        xPred[i] = x[i] + sum;
        states[i] = xPred[i];
    }
}

// 0 once the corrector converged, or after a Newton failure at HMin that the system let
// pass (the attempt then goes on with its iterate); a status otherwise. A failed iteration is
// tried again from a new prediction: with a smaller step, or with a new Jacobian.
int slvrODE15S::correct(double rtol, double hmin, bool* answered, int* failedStatus) {
    *answered = false;
    for (;;) {
        predict();
        bool converged = false;
        const int r = newton(rtol, &converged, failedStatus);
        *answered = r != 0;
        if (r != 0 || converged || *failedStatus != 0) return r;
        if (h <= hmin && jacCurrent) {
            *answered = true;
            return system->handleError(this, SLVR_ERR_NEWTON_AT_HMIN);
        }
        if (h > hmin && (jacCurrent || (rate.known && rate.rate <= 0.2))) {
            hLast = h;
            h = std::max(0.3 * h, hmin);
            rescale();
            continue;
        }
        copyVector(states, x, n);
        int r2 = system->computeDerivatives(dx, t, nullptr, true);
        if (r2 == 0) r2 = system->computeJacobian(jac, t, nullptr, dx, false);
        if (r2 != 0) return r2;
        jacCurrent = true;
        refactor(hInvGak);
        rate.known = false;
    }
}

int slvrODE15S::restart(double rtol, bool fresh) {
    if (h == -1.0 || fresh) {
        if (h == -1.0) newtonLimitingIndex = -1;
        const int r = system->computeJacobian(jac, t, nullptr, dx, false);
        if (r != 0) return r;
        jacCurrent = true;
        h = h == -1.0 ? *HIni : 0.0;
        if (h == 0.0) {
            const InitialStep s{system, n,    t,     x,     dx,    jac,
                                AbsTol, rtol, *HMin, *HMax, dxNew, scratch};
            const int r2 =
                initialStepSize(s, 1.0 / (0.8 * std::sqrt(rtol)), 1.25 / std::sqrt(rtol), &h);
            if (r2 != 0) return r2;
        }
        refactor(ndfInvGa[1] * h);
    } else {
        jacCurrent = false;
        if (kLast > 1) {
            double m = 0.0;
            for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(dif[n + i]) * wt[i]);
            const double q = std::sqrt(0.315 * m / rtol);
            if (q * h > hLast) h = hLast / q;
        }
        if (!(kLast == 1 && h == hLast)) refactor(ndfInvGa[1] * h);
    }
    k = kLast = 1;
    hLast = h;
    for (int i = 0; i < n * kDifColumns; ++i) dif[i] = 0.0;
    // A held state gets no difference: its prediction, and so the state, stays where it is.
    for (int i = 0; i < n; ++i) dif[i] = isHeld(holdFlags, i) ? 0.0 : h * dx[i];
    stepsAtH = 0;
    rate.known = false;
    hInvGak = ndfInvGa[1] * h;
    return 0;
}

int slvrODE15S::begin(bool reinit, double rtol) {
    int r = beginStep(reinit, rtol, AbsTol, &t, x, dx);
    if (r != 0) return r;
    AfterEvent after = AfterEvent::none;
    if ((r = resumeAfterEvent(dx, &after)) != 0) return r;
    // After a jump the differences belong to another solution: start again from order 1.
    const bool jumped = after == AfterEvent::jumped;
    if ((reinit || jumped) && (r = restart(rtol, jumped)) != 0) return r;
    k = std::min(k, orderLimit());
    h = limitStep(t, h);
    if (h != hLast || k != kLast) rescale();
    return 0;
}

int slvrODE15S::estimateError(int status, int failedStatus, Attempt& a) {
    a = Attempt{};
    if (status == 0 && failedStatus == 0) {
        a.err = ndfErrConst[k] * norm(difNext, &MaxErrorStateIndex);
        MaxError = a.err;
        return 0;
    }
    // An iterate left with non-finite values has no error to test: an infinite one.
    if (failedStatus != 0) {
        if (NonFiniteStateIndex >= 0) MaxErrorStateIndex = NonFiniteStateIndex;
        a.err = slvrConstants::INF;
        a.failedStatus = failedStatus;
        MaxError = a.err;
        return 0;
    }
    return status;
}

void slvrODE15S::reject(const Attempt& a, int failures, double rtol, double hmin) {
    FailedStepSize = h;
    hLast = h;
    ++NumFailedSteps;
    if (a.err != slvrConstants::INF && failures == 1) {
        // The first failure may also lower the order when that allows a larger step.
        const double hopt = h * std::max(0.1, 0.833 * std::pow(rtol / a.err, 1.0 / (k + 1)));
        h = hopt;
        if (k > 1) {
            for (int i = 0; i < n; ++i) scratch[i] = col(k)[i] + difNext[i];
            const double errkm1 = ndfErrConst[k - 1] * norm(scratch, nullptr);
            const double hkm1 = hLast * std::max(0.1, 0.769 * std::pow(rtol / errkm1, 1.0 / k));
            if (hkm1 > hopt) {
                --k;
                h = std::min(hkm1, hLast);
            }
        }
    } else {
        h *= 0.5;
    }
    h = std::max(h, hmin);
    rescale();
}

int slvrODE15S::accept() {
    tNew = t + h;
    if (projectionOn()) {
        const int r = system->projectStates(tNew, nullptr, true, false);
        if (r != 0) return r;
        for (int i = 0; i < n; ++i) difNext[i] = states[i] - xPred[i];
    }
    copyVector(xNew, states, n);
    hLast = h;
    kLast = k;
    jacCurrent = false;
    for (int i = 0; i < n; ++i) {
        col(k + 2)[i] = difNext[i] - col(k + 1)[i];
        col(k + 1)[i] = difNext[i];
    }
    for (int j = k; j >= 1; --j) {
        double* cj = col(j);
        const double* cj1 = col(j + 1);
        for (int i = 0; i < n; ++i) cj[i] += cj1[i];
    }
    return 0;
}

void slvrODE15S::chooseNextStep(double rtol) {
    const int maxK = orderLimit();
    stepsAtH = std::min(stepsAtH + 1, maxK + 2);
    if (stepsAtH < k + 2) return;
    double hopt = h / std::max(1.2 * std::pow(MaxError / rtol, 1.0 / (k + 1)), 0.1);
    int kopt = k;
    if (k > 1) {
        const double errkm1 = ndfErrConst[k - 1] * norm(col(k), nullptr);
        const double hkm1 = h / std::max(1.3 * std::pow(errkm1 / rtol, 1.0 / k), 0.1);
        if (hkm1 > hopt) {
            hopt = hkm1;
            kopt = k - 1;
        }
    }
    if (k < maxK) {
        const double errkp1 = ndfErrConst[k + 1] * norm(col(k + 2), nullptr);
        const double hkp1 = h / std::max(1.4 * std::pow(errkp1 / rtol, 1.0 / (k + 2)), 0.1);
        if (hkp1 > hopt) {
            hopt = hkp1;
            kopt = k + 1;
        }
    }
    if (hopt > h) {
        h = hopt;
        k = kopt;
    }
}

int slvrODE15S::step(bool reinit) {
    const double rtol = *RelTol;
    int r = begin(reinit, rtol);
    if (r != 0) return r;
    const double hmin = *HMin;
    for (int failures = 0;;) {
        Attempt a;
        bool answered = false;
        int failedStatus = 0;
        const int s = correct(rtol, hmin, &answered, &failedStatus);
        if (answered && s != 0) return abandon(s);
        if ((r = estimateError(s, failedStatus, a)) != 0) return abandon(r);
        const Verdict v = judgeAttempt(a.err, rtol, h, hmin, a.failedStatus, &r);
        if (v == Verdict::stop) return abandon(r);
        if (v == Verdict::accept) break;
        reject(a, ++failures, rtol, hmin);
    }
    if ((r = accept()) != 0) return r;
    const double tEnd = tNew;
    if ((r = endStep(t, &tNew, xNew, true)) != 0) return r;
    if (pendingEvent() == AfterEvent::cut) shiftDifferences((tNew - tEnd) / h);
    if (!eventLocated()) chooseNextStep(rtol);
    h = capByDetector(h);

    system->setTime(tNew);
    std::swap(x, xNew);
    std::swap(dx, dxNew);
    t = tNew;
    return 0;
}

int slvrODE15S::interpolate(double* xOut, double tau) {
    double* target = xOut != nullptr ? xOut : states;
    if (copyAtEndpoint(target, tau, t, x, tNew, xNew, n)) return 0;
    const double s = (tau - tNew) / h;
    double terms[kMaxNdfOrder + 1];
    double term = 1.0;
    for (int i = 1; i <= k; ++i) {
        term *= (s + i - 1) / i;
        terms[i] = term;
    }
    for (int row = 0; row < n; ++row) {
        double v = xNew[row];
        for (int i = 1; i <= k; ++i) v += terms[i] * dif[(i - 1) * n + row];
        target[row] = v;
    }
    if (projectionOn()) {
        const int r = system->projectStates(tau, target, true, false);
        if (r != 0) return r;
    }
    for (int i = 0; i < n; ++i)
        if (isHeld(holdFlags, i)) target[i] = x[i];
    return 0;
}

namespace {
void infoOde15s(int id) {
    infoDescribed(id, "ode15s (stiff/NDF)", 4, newtonLimitingStateIndex<slvrODE15S>);
    addParams(id, {"MaxOrder"});
}
}  // namespace

constinit const BuiltinSolver builtinOde15s = {"ode15s", &createBuiltin<slvrODE15S, slvrSysODE>,
                                               &infoOde15s, &ode15sId};

}  // namespace odesolver
