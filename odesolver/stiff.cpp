#include "odesolver/stiff.h"

#include <algorithm>
#include <cmath>

#include "platform/linalg/zlinalg.h"

namespace odesolver::stiff {

using platform::linalg::zlDgetrf;
using platform::linalg::zlDgetrs;

int factorIterationMatrix(double* m, const double* jac, double c, int n, int* pivots) {
    if (n == 0) return 0;
    const int nn = n * n;
    for (int i = 0; i < nn; ++i) m[i] = -c * jac[i];
    for (int i = 0; i < n; ++i) m[i * n + i] += 1.0;
    return zlDgetrf(n, n, m, n, pivots);
}

void solveIterationMatrix(const double* m, const int* pivots, double* b, int n) {
    if (n == 0) return;
    zlDgetrs('N', n, 1, m, n, pivots, b, n);
}

void addJacobianTimes(double* out, const double* v, const double* jac, const double* u, int n) {
    for (int i = 0; i < n; ++i) out[i] = v[i];
    for (int j = 0; j < n; ++j) {
        const double uj = u[j];
        if (uj == 0.0) continue;
        const double* col = jac + static_cast<std::ptrdiff_t>(j) * n;
        for (int i = 0; i < n; ++i) out[i] += col[i] * uj;
    }
}

double weightedMax(const double* v, const double* wt, int n, int* index) {
    double m = 0.0;
    int at = 0;
    for (int i = 0; i < n; ++i) {
        double e = std::fabs(v[i]) * wt[i];
        // A NaN entry must never look small.
        if (std::isnan(e)) e = slvrConstants::INF;
        if (e > m) {
            m = e;
            at = i;
        }
    }
    if (index != nullptr) *index = at;
    return m;
}

namespace {
// A contraction rate this small is the roundoff of an exact Jacobian on a linear problem.
constexpr double kLinearRate = 1e-6;
}  // namespace

NewtonVerdict judgeNewtonIteration(int iter, int maxIter, double newnrm, double oldnrm,
                                   double floor, double relTol, bool jacCurrent, NewtonRate& r,
                                   RememberedRate remembered) {
    const bool oneStep = remembered != RememberedRate::withinTolerance;
    if (newnrm <= floor) {
        // A correction down at roundoff still measures the contraction: on a linear or nearly
        // linear problem it is how the iteration converges, and the rate it shows lets the
        // next iterations end after one correction.
        if (oneStep && iter > 1 && oldnrm > 0.0) r.measure(newnrm, oldnrm);
        return NewtonVerdict::converged;
    }
    if (iter == 1) {
        if (!r.known) {
            r.rate = 0.0;
        } else {
            // The remembered rate was measured on corrections of size r.from. Where the
            // problem is nonlinear the rate grows with the correction, so a larger first
            // correction scales it up; a first correction is trusted where even the scaled
            // rate shows the problem linear at this scale, or, as far as `remembered` allows,
            // where it is itself within the tolerance.
            const double rate = oneStep ? r.rate * std::max(1.0, newnrm / r.from) : r.rate;
            const bool linear = oneStep && rate <= kLinearRate;
            const bool small = remembered != RememberedRate::linearOnly && newnrm <= relTol;
            if ((linear || small) && newnrm * rate / (1.0 - rate) <= 0.05 * relTol)
                return NewtonVerdict::converged;
        }
        return NewtonVerdict::again;
    }
    if (newnrm > 0.9 * oldnrm) return NewtonVerdict::failed;
    r.measure(newnrm, oldnrm);
    const double errit = newnrm * r.rate / (1.0 - r.rate);
    if (errit <= 0.5 * relTol)
        return !jacCurrent && r.rate > 0.2 ? NewtonVerdict::refresh : NewtonVerdict::converged;
    if (iter == maxIter) return NewtonVerdict::failed;
    if (std::pow(r.rate, maxIter - iter) * errit > 0.5 * relTol) return NewtonVerdict::failed;
    return NewtonVerdict::again;
}

int scaledNewton(const ScaledNewton& c, double tau, double h, double coef, double* zeta,
                 bool* converged, int* failedStatus) {
    *converged = false;
    *failedStatus = 0;
    double* y = c.states;
    double* del = c.del;
    double floor = 0.0;
    for (int i = 0; i < c.n; ++i)
        if (!isHeld(c.hold, i)) floor = std::max(floor, std::fabs(y[i]) * c.wt[i]);
    floor *= 100.0 * slvrConstants::EPS;
    double oldnrm = -1.0;
    for (int iter = 1; iter <= 5; ++iter) {
        if (const int r = c.system->computeDerivatives(del, tau, nullptr, true); r != 0) {
            bool usable = false;
            if (c.absorb) {
                if (const int r2 = c.absorb(r, del, &usable); r2 != 0) return r2;
            } else if (r != SLVR_ERR_NONFINITE) {
                return r;
            } else if (*c.nonFiniteIndex == -1) {
                *c.nonFiniteIndex = firstNonFinite(del, c.n);
            }
            if (!usable) {
                *failedStatus = r;
                return 0;
            }
        }
        for (int i = 0; i < c.n; ++i) del[i] = h * del[i] - zeta[i];
        solveIterationMatrix(c.iterMatrix, c.pivots, del, c.n);
        double newnrm = 0.0;
        int at = 0;
        for (int i = 0; i < c.n; ++i) {
            if (isHeld(c.hold, i)) {
                del[i] = 0.0;
                continue;
            }
            zeta[i] += del[i];
            y[i] += coef * del[i];
        }
        for (int i = 0; i < c.n; ++i) {
            double e = std::fabs(del[i]) * std::min(c.wt[i], 1.0 / std::fabs(y[i]));
            if (std::isnan(e)) e = slvrConstants::INF;
            if (e > newnrm) {
                newnrm = e;
                at = i;
            }
        }
        *c.limitingIndex = at;
        // A diverged iterate cannot converge.
        if (!std::isfinite(newnrm)) return 0;
        const NewtonVerdict v = judgeNewtonIteration(iter, 5, newnrm, oldnrm, floor, c.relTol,
                                                     c.jacCurrent, *c.rate, c.remembered);
        if (v != NewtonVerdict::again) {
            *converged = v == NewtonVerdict::converged;
            *c.staleJacobian = v == NewtonVerdict::refresh;
            return 0;
        }
        oldnrm = newnrm;
    }
    return 0;
}

double scaledMax(const double* v, const double* x, const double* absTol, double rtol, int n) {
    double m = 0.0;
    for (int i = 0; i < n; ++i)
        m = std::max(m, std::fabs(v[i]) / std::max(std::fabs(x[i]), absTol[i] / rtol));
    return m;
}

int initialStepSize(const InitialStep& s, double a, double b, double* h) {
    auto fromRate = [&s](double rh) {
        const double size = rh * s.hmax > 1.0 ? 1.0 / rh : s.hmax;
        return std::max(size, s.hmin);
    };
    *h = fromRate(a * scaledMax(s.dx, s.x, s.absTol, s.rtol, s.n));
    double delta =
        std::min(slvrConstants::SQRT_EPS * std::max(std::fabs(s.t), std::fabs(s.t + *h)), *h);
    delta = (s.t + delta) - s.t;
    const int r = s.system->computeDerivatives(s.fBuf, s.t + delta, nullptr, true);
    if (r != 0) return r;
    for (int i = 0; i < s.n; ++i) s.scratch[i] = (s.fBuf[i] - s.dx[i]) / delta;
    addJacobianTimes(s.fBuf, s.scratch, s.jac, s.dx, s.n);
    *h = fromRate(b * std::sqrt(0.5 * scaledMax(s.fBuf, s.x, s.absTol, s.rtol, s.n)));
    return 0;
}

void infoDescribed(int id, const char* description, int sequence,
                   slvrDynamicDiagnostic::Getter newton) {
    infoVarStep(id);
    addStaticText(id, "Description", description);
    addStaticInt(id, "BuiltinSequence", sequence);
    if (newton != nullptr)
        slvrSolverPkg::addSolverDiagnostic(
            id, newDescription<slvrDynamicDiagnostic>("NewtonLimitingStateIndex", newton));
}

}  // namespace odesolver::stiff

namespace odesolver {

using namespace stiff;

slvrScaledNewtonODE::slvrScaledNewtonODE(slvrSysODE* sys, int paramCount, slvrParamInfo** params)
    : slvrSteppedODE(sys, paramCount, params) {
    try {
        x = allocVector(n);
        xNew = allocVector(n);
        z = allocVector(n);
        zNew = allocVector(n);
        dx = allocVector(n);
        wt = allocVector(n);
        scratch = allocVector(n);
        del = allocVector(n);
        pivots = allocIntVector(n);
        jac = allocVector(n * n);
        iterMatrix = allocVector(n * n);
    } catch (slvrException&) {
        release();
        throw;
    }
}

slvrScaledNewtonODE::~slvrScaledNewtonODE() {
    release();
}

void slvrScaledNewtonODE::release() {
    for (double** v : {&x, &xNew, &z, &zNew, &dx, &wt, &scratch, &del, &jac, &iterMatrix})
        freeVector(*v);
    freeVector(pivots);
}

int slvrScaledNewtonODE::freshRestart(double rtol, double a, double b) {
    const int r = system->computeJacobian(jac, t, nullptr, dx, false);
    if (r != 0) return r;
    if (h == -1.0) newtonLimitingIndex = -1;
    h = h == -1.0 ? *HIni : 0.0;
    if (h != 0.0) return 0;
    const InitialStep s{system, n, t, x, dx, jac, AbsTol, rtol, *HMin, *HMax, del, scratch};
    return initialStepSize(s, a, b, &h);
}

int slvrScaledNewtonODE::prepareAttempt(double rtol, double coef) {
    for (int i = 0; i < n; ++i) wt[i] = 1.0 / std::max(std::fabs(x[i]), AbsTol[i] / rtol);
    if (needNewJac) {
        copyVector(states, x, n);
        int r = system->computeDerivatives(dx, t, nullptr, true);
        if (r == 0) r = system->computeJacobian(jac, t, nullptr, dx, false);
        if (r != 0) return r;
        needNewJac = false;
        jacCurrent = true;
    } else if (!needNewLU) {
        return 0;
    }
    factorIterationMatrix(iterMatrix, jac, coef * h, n, pivots);
    rate = NewtonRate{};
    needNewLU = false;
    return 0;
}

void slvrScaledNewtonODE::scaleStep(double hNew) {
    const double ratio = hNew / h;
    for (int i = 0; i < n; ++i) z[i] *= ratio;
    h = hNew;
    needNewLU = true;
}

int slvrScaledNewtonODE::newton(double tau, double coef, double* zeta, double rtol,
                                bool reportToSystem, bool* converged, int* failedStatus) {
    ScaledNewton c{system,
                   n,
                   states,
                   holdFlags,
                   del,
                   wt,
                   iterMatrix,
                   pivots,
                   rtol,
                   &rate,
                   &newtonLimitingIndex,
                   &NonFiniteStateIndex,
                   &staleJacobian,
                   jacCurrent,
                   rememberedRate,
                   {}};
    if (reportToSystem)
        c.absorb = [this](int status, const double* result, bool* usable) {
            return absorbEvaluationFailure(status, result, usable);
        };
    return scaledNewton(c, tau, h, coef, zeta, converged, failedStatus);
}

int slvrScaledNewtonODE::newtonFailed(double hmin, int* retriesAtHMin, bool* shrink) {
    staleJacobian = false;
    ++NumFailedSteps;
    FailedStepSize = h;
    *shrink = jacCurrent;
    if (!jacCurrent) {
        needNewJac = true;
        return 0;
    }
    if (h > hmin) return 0;
    const int r = system->handleError(this, SLVR_ERR_NEWTON_AT_HMIN);
    if (r != 0) return r;
    if (++*retriesAtHMin > maxRetriesAtHMin) {
        slvrError::set(SLVR_ERR_NEWTON_AT_HMIN);
        copyVector(states, x, n);
        return SLVR_ERR_NEWTON_AT_HMIN;
    }
    return 0;
}

int slvrScaledNewtonODE::correct(double tau, double coef, double* zeta, double rtol,
                                 bool reportToSystem, Attempt& a) {
    a = Attempt{};
    int failed = 0;
    const int s = newton(tau, coef, zeta, rtol, reportToSystem, &a.converged, &failed);
    if (s != 0 || failed == 0) return s;
    // Non-finite values leave no solution to test: an infinite error.
    a.converged = false;
    a.evaluationFailed = true;
    a.failedStatus = failed;
    MaxError = slvrConstants::INF;
    if (NonFiniteStateIndex >= 0) MaxErrorStateIndex = NonFiniteStateIndex;
    return 0;
}

void slvrScaledNewtonODE::reject(double err, double rtol, double hmin, double exponent) {
    ++NumFailedSteps;
    FailedStepSize = h;
    const double ratio =
        err == slvrConstants::INF ? 0.5 : std::max(0.1, 0.7 * std::pow(rtol / err, exponent));
    scaleStep(std::max(ratio * h, hmin));
}

void slvrScaledNewtonODE::adaptStep(double* zNext, double rtol, double hmin, double hmax,
                                    double exponent) {
    double ratio = std::min(hmax / h, 0.7 / std::pow(MaxError / rtol, exponent));
    ratio = std::clamp(ratio, 0.2, 5.0);
    if (std::fabs(ratio - 1.0) <= 0.2) return;
    for (int i = 0; i < n; ++i) zNext[i] *= ratio;
    h = std::max(ratio * h, hmin);
    needNewLU = true;
}

}  // namespace odesolver
