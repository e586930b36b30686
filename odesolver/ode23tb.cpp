// ode23tb: TR-BDF2, a trapezoidal stage to t + γh followed by a second-order backward
// differentiation stage to t + h; both share the iteration matrix I - d·h·J and the
// scaled-derivative Newton iteration of the trapezoidal solver.
#include <algorithm>
#include <cmath>
#include <utility>

#include "odesolver/builtin.h"
#include "odesolver/framework.h"
#include "odesolver/stiff.h"

namespace odesolver {

using namespace stiff;

namespace {

const double sqrt2 = std::sqrt(2.0);
// With this γ ≈ 0.5858 the BDF2 coefficient (1 - γ)/(2 - γ) equals γ/2 ≈ 0.2929, so one factored
// matrix can serve both stages.
const double tbGamma = 2.0 - sqrt2;
const double tbD = tbGamma / 2.0;
// Weight of z and of zStage in the second stage: 2·0.3536 + 0.2929 = 1, so a constant derivative
// is integrated exactly.
const double tbG = sqrt2 / 4.0;
// Predictor weights for zNew. With a constant derivative xStage - x is γ·z, and 2.914 + 5.328 -
// 12.364·0.5858 = 1 gives back z itself.
const double tbP31 = 1.5 + sqrt2;
const double tbP32 = 2.5 + 2.0 * sqrt2;
const double tbP33 = -(6.0 + 4.5 * sqrt2);
// The error weights, about -0.138, 0.333 and -0.195, sum to 0: three equal scaled derivatives
// yield no error.
const double tbE1 = (tbGamma - 1.0) / 3.0;
const double tbE2 = 1.0 / 3.0;
const double tbE3 = -tbGamma / 3.0;

int ode23tbId = -1;

}  // namespace

class slvrODE23TB : public slvrScaledNewtonODE {
  public:
    slvrODE23TB(slvrSysODE* sys, int paramCount, slvrParamInfo** params);
    ~slvrODE23TB() override;

    int getId() override { return ode23tbId; }
    int step(bool reinit) override;
    int interpolate(double* xOut, double tau) override;

  private:
    double estimateError();
    // The start of a step: shared work, a restart when asked for or after an event.
    int begin(bool reinit, double rtol);
    // The two stages, each a prediction and its corrector.
    int trapezoidalStage(double rtol, Attempt& a);
    int bdf2Stage(double rtol, Attempt& a);
    void chooseNextStep(double rtol, double hmin, double hmax);
    void release();

    // Solution, scaled derivative h·f and time of the inner point t + γh. They outlive the stage
    // because the second stage, the error estimate and interpolate read them.
    double* xStage = nullptr;
    double* zStage = nullptr;
    double tStage = 0.0;
};

slvrODE23TB::slvrODE23TB(slvrSysODE* sys, int paramCount, slvrParamInfo** params)
    : slvrScaledNewtonODE(sys, paramCount, params) {
    // A constructor that throws never reaches its own destructor, so a vector already allocated
    // must be freed here.
    try {
        xStage = allocVector(n);
        zStage = allocVector(n);
    } catch (slvrException&) {
        release();
        throw;
    }
}

slvrODE23TB::~slvrODE23TB() {
    release();
}

void slvrODE23TB::release() {
    freeVector(xStage);
    freeVector(zStage);
}

// The filtered estimate M⁻¹·e, never taken below a sixteenth of the unfiltered one.
double slvrODE23TB::estimateError() {
    for (int i = 0; i < n; ++i) {
        // The weight shrinks to the reciprocal of the larger magnitude met in the step; a state at
        // 0 gives infinity and leaves the weight as it was.
        wt[i] = std::min(wt[i], 1.0 / std::fabs(states[i]));
        del[i] = tbE1 * z[i] + tbE2 * zStage[i] + tbE3 * zNew[i];
    }
    int i0 = 0, i1 = 0;
    const double m0 = weightedMax(del, wt, n, &i0);
    solveIterationMatrix(iterMatrix, pivots, del, n);
    const double m1 = weightedMax(del, wt, n, &i1);
    // With m0 = 0.016 and m1 = 0.0005 the floor 0.001 is reported, together with the state index
    // that belongs to m0.
    if (m1 <= m0 / 16.0) {
        MaxError = m0 / 16.0;
        MaxErrorStateIndex = i0;
    } else {
        MaxError = m1;
        MaxErrorStateIndex = i1;
    }
    return MaxError;
}

int slvrODE23TB::begin(bool reinit, double rtol) {
    int r = beginStep(reinit, rtol, AbsTol, &t, x, dx);
    if (r != 0) return r;
    AfterEvent after = AfterEvent::none;
    // Must precede any use of dx below, since a step cut at an event leaves the derivative of its
    // uncut end there.
    if ((r = resumeAfterEvent(dx, &after)) != 0) return r;
    const bool jumped = after == AfterEvent::jumped;
    if (reinit || after != AfterEvent::none) {
        // After a jump the last step size says nothing about the new solution.
        if (h == -1.0 || jumped) {
            // For rtol = 1e-3 this is 1.43 / 0.1 = 14.3.
            const double a = 1.43 / std::pow(rtol, 1.0 / 3.0);
            if ((r = freshRestart(rtol, a, a)) != 0) return r;
            needNewJac = false;
            jacCurrent = true;
            needNewLU = true;
        }
        // A held state does not move: its scaled derivative stays 0.
        for (int i = 0; i < n; ++i) z[i] = isHeld(holdFlags, i) ? 0.0 : h * dx[i];
    }
    const double hl = limitStep(t, h);
    // z already contains the factor h, so a new size goes through scaleStep instead of a plain
    // assignment to h.
    if (hl != h) scaleStep(hl);
    return 0;
}

int slvrODE23TB::trapezoidalStage(double rtol, Attempt& a) {
    tStage = t + tbGamma * h;
    for (int i = 0; i < n; ++i) {
        // The trapezoidal formula x + d·(z + zStage) with the guess zStage = z, since 2d = γ.
        if (!isHeld(holdFlags, i)) states[i] = x[i] + tbGamma * z[i];
        zStage[i] = z[i];
    }
    const int r = correct(tStage, tbD, zStage, rtol, true, a);
    if (!a.evaluationFailed) copyVector(xStage, states, n);
    return r;
}

int slvrODE23TB::bdf2Stage(double rtol, Attempt& a) {
    // Tightens the weights by the inner solution before the second corrector uses them: |xStage| =
    // 4 caps a weight at 0.25.
    for (int i = 0; i < n; ++i) wt[i] = std::min(wt[i], 1.0 / std::fabs(xStage[i]));
    tNew = t + h;
    for (int i = 0; i < n; ++i) {
        if (isHeld(holdFlags, i)) {
            // Left to the formula, zNew = (p31 + p32)·z would grow without end.
            zNew[i] = 0.0;
            continue;
        }
        zNew[i] = tbP31 * z[i] + tbP32 * zStage[i] + tbP33 * (xStage[i] - x[i]);
        states[i] = x[i] + tbG * (z[i] + zStage[i]) + tbD * zNew[i];
    }
    return correct(tNew, tbD, zNew, rtol, false, a);
}

void slvrODE23TB::chooseNextStep(double rtol, double hmin, double hmax) {
    if (eventLocated()) {
        // The next step starts with z = h·f at the event; only the matrix must follow h.
        if (const double capped = capByDetector(h); capped != h) {
            h = capped;
            needNewLU = true;
        }
    } else if (NumFailedSteps == 0) {
        // After a failed attempt h stays as the retries left it. This runs before the swap in
        // step, while zNew still holds the new derivative.
        adaptStep(zNew, rtol, hmin, hmax, 1.0 / 3.0);
    }
}

int slvrODE23TB::step(bool reinit) {
    const double rtol = *RelTol;
    int r = begin(reinit, rtol);
    if (r != 0) return r;
    const double hmin = *HMin, hmax = *HMax;
    int retriesAtHMin = 0;
    for (;;) {
        if ((r = prepareAttempt(rtol, tbD)) != 0) return abandon(r);
        Attempt a;
        if ((r = trapezoidalStage(rtol, a)) != 0) return abandon(r);
        // The second stage builds on xStage and zStage, so it runs only once the first has
        // converged.
        if (a.converged && (r = bdf2Stage(rtol, a)) != 0) return abandon(r);
        if (!a.converged && !a.evaluationFailed) {
            bool shrink = false;
            if ((r = newtonFailed(hmin, &retriesAtHMin, &shrink)) != 0) return abandon(r);
            // No error estimate exists here, so the cut is fixed: h = 0.01 with hmin = 0.004
            // becomes 0.004, not 0.003.
            if (shrink) scaleStep(std::max(0.3 * h, hmin));
            continue;
        }
        if (a.converged) a.err = estimateError();
        const Verdict v = judgeAttempt(a.err, rtol, h, hmin, a.failedStatus, &r);
        if (v == Verdict::stop) return abandon(r);
        if (v == Verdict::accept) break;
        reject(a.err, rtol, hmin, 1.0 / 3.0);
    }

    tNew = t + h;
    if (projectionOn() && (r = system->projectStates(tNew, nullptr, true, false)) != 0) return r;
    // Copied after the projection so that endStep and the next step start from the projected
    // states.
    copyVector(xNew, states, n);
    // endStep can move tNew and xNew back to a located event, so t and x are taken over only
    // afterwards.
    if ((r = endStep(t, &tNew, xNew, true)) != 0) return r;
    chooseNextStep(rtol, hmin, hmax);
    std::swap(x, xNew);
    std::swap(z, zNew);
    t = tNew;
    // The Jacobian was evaluated no later than the step just finished, so it no longer counts as
    // current at the new point.
    jacCurrent = false;
    system->setTime(tNew);
    return 0;
}

int slvrODE23TB::interpolate(double* xOut, double tau) {
    double* target = xOut != nullptr ? xOut : states;
    if (copyAtEndpoint(target, tau, t, x, tNew, xNew, n)) return 0;
    // Quadratic through the start, inner and end points. For t = 0, h = 1, tau = 0.5 the weights
    // are about 0.073, 1.030 and -0.104, with sum 1. It needs t and tNew to differ, which holds
    // during endStep; once step has set t = tNew, only the endpoint copy above applies.
    const double l0 = (tau - tStage) * (tau - tNew) / ((t - tStage) * (t - tNew));
    const double l1 = (tau - t) * (tau - tNew) / ((tStage - t) * (tStage - tNew));
    const double l2 = (tau - t) * (tau - tStage) / ((tNew - t) * (tNew - tStage));
    for (int i = 0; i < n; ++i)
        target[i] = isHeld(holdFlags, i) ? x[i] : l0 * x[i] + l1 * xStage[i] + l2 * xNew[i];
    if (projectionOn()) return system->projectStates(tau, target, true, false);
    return 0;
}

namespace {
void infoOde23tb(int id) {
    infoDescribed(id, "ode23tb (stiff/TR-BDF2)", 7, newtonLimitingStateIndex<slvrODE23TB>);
}
}  // namespace

constinit const BuiltinSolver builtinOde23tb = {"ode23tb", &createBuiltin<slvrODE23TB, slvrSysODE>,
                                                &infoOde23tb, &ode23tbId};

}  // namespace odesolver
