// ode23t: the trapezoidal rule with a simplified Newton iteration in scaled derivatives
// z = h·f. Every restart begins with one backward-Euler step, whose midpoint completes the
// three-point history the trapezoidal predictor and error estimate need.
#include <algorithm>
#include <cmath>
#include <utility>

#include "odesolver/builtin.h"
#include "odesolver/framework.h"
#include "odesolver/stiff.h"

namespace odesolver {

using namespace stiff;

namespace {
int ode23tId = -1;
// Beyond this h·|λ| the rule maps a stiff mode to minus itself to within 4e-8 per step: a
// deviation from the slow manifold, invisible below a component's absolute tolerance, lives
// on, and as the Jacobian's modes turn from step to step it leaks into the slow components.
// On long stiff tails (Robertson past t = 1e10, where the steps grow past the slow
// components' own time scale) that drives them across zero, from where the problem's own
// solution blows up. Such steps alternate with backward Euler, which damps, at an unchanged h.
constexpr double kVeryStiff = 1e8;
}  // namespace

class slvrODE23T : public slvrScaledNewtonODE {
  public:
    slvrODE23T(slvrSysODE* sys, int paramCount, slvrParamInfo** params);
    ~slvrODE23T() override;

    int getId() override { return ode23tId; }
    int step(bool reinit) override;
    int interpolate(double* xOut, double tau) override;

  private:
    int restart(double rtol, bool fresh);
    void useBackwardEuler();
    void useTrapezoidal();
    // max over i of |DD2(i)|·wt(i) over the history points.
    double secondDifference() const;
    double estimateError(double tn);
    // The start of a step: shared work, a restart when asked for or after an event.
    int begin(bool reinit, double rtol);
    // The predictor into the system's states and zNew: the step start for backward Euler,
    // else the quadratic through the history.
    void predict(double tn);
    // A corrector that did not converge: new Jacobian, smaller step or, at the third failure
    // of a trapezoidal step, back to backward Euler.
    int newtonFailure(double rtol, double hmin, double hmax, int* retriesAtHMin);
    // The new point and the history times it brings.
    int accept();
    // The new point becomes the current one; the history buffers rotate.
    void advance(bool wasBackwardEuler);
    void chooseNextStep(bool wasBackwardEuler, double rtol, double hmin, double hmax);
    // Back to backward Euler with a step size from the second divided difference.
    void fallBackToBackwardEuler(double rtol, double hmin, double hmax);
    // After a trapezoidal step: whether a component's scaled derivative oscillates undamped,
    // so that the interpolant misses the curvature of the last three points by more than ten
    // times the tolerance.
    bool undampedOscillation(double rtol) const;
    // Whether a trapezoidal step of size hStep has hStep·|J(i,i)| beyond kVeryStiff for some
    // free component.
    bool veryStiff(double hStep) const;
    // Whether a free component decays towards zero on a time scale |x/x'| shorter than the
    // step (z·x < 0, |z| > |x|). The rule's amplification of that decay, (1 - h/2τ)/(1 + h/2τ),
    // is then below 1/3 and turns negative at h = 2τ, carrying the component across zero where
    // it never goes; a component below its absolute tolerance does so unseen by the error test.
    bool outpacesDecay() const;
    void release();

    double tPrev1 = 0.0;
    double* xPrev1 = nullptr;
    double tPrev2 = 0.0;
    double* xPrev2 = nullptr;
    double errExponent = 0.0;
    double iterCoef = 0.0;
    bool backwardEuler = false;
    int newtonFailures = 0;
};

slvrODE23T::slvrODE23T(slvrSysODE* sys, int paramCount, slvrParamInfo** params)
    : slvrScaledNewtonODE(sys, paramCount, params) {
    // The rule carries an iteration error on in z undamped, step after step.
    rememberedRate = RememberedRate::linearOnly;
    try {
        xPrev1 = allocVector(n);
        xPrev2 = allocVector(n);
    } catch (slvrException&) {
        release();
        throw;
    }
}

slvrODE23T::~slvrODE23T() {
    release();
}

void slvrODE23T::release() {
    freeVector(xPrev1);
    freeVector(xPrev2);
}

void slvrODE23T::useBackwardEuler() {
    errExponent = 0.5;
    iterCoef = 1.0;
    backwardEuler = true;
}

void slvrODE23T::useTrapezoidal() {
    errExponent = 1.0 / 3.0;
    iterCoef = 0.5;
    backwardEuler = false;
}

double slvrODE23T::secondDifference() const {
    const double t0 = tPrev2, t1 = tPrev1, t2 = t;
    const double c0 = 1.0 / ((t0 - t1) * (t0 - t2));
    const double c1 = 1.0 / ((t1 - t0) * (t1 - t2));
    const double c2 = 1.0 / ((t2 - t0) * (t2 - t1));
    double m = 0.0;
    for (int i = 0; i < n; ++i) {
        double e = std::fabs(c0 * xPrev2[i] + c1 * xPrev1[i] + c2 * x[i]) * wt[i];
        if (std::isnan(e)) e = slvrConstants::INF;
        m = std::max(m, e);
    }
    return m;
}

int slvrODE23T::restart(double rtol, bool fresh) {
    // After a jump the history is of another solution: it tells nothing about the step size.
    if (h == -1.0 || fresh) {
        const int r = freshRestart(rtol, 1.0 / (0.7 * std::sqrt(rtol)), 1.43 / std::sqrt(rtol));
        if (r != 0) return r;
        needNewLU = true;
    } else {
        jacCurrent = false;
        const double h0 = h;
        const double r = 1.43 * std::sqrt(secondDifference() / rtol);
        if (r * h > 1.0) h = 1.0 / r;
        h = std::max(h, *HMin);
        h = std::min(h, *HMax);
        // The backward-Euler matrix I - h·J differs from the trapezoidal one.
        if (h != h0 || !backwardEuler) needNewLU = true;
    }
    useBackwardEuler();
    for (int i = 0; i < n; ++i) z[i] = h * dx[i];
    return 0;
}

// After a converged iteration, with the new solution in the system's states.
double slvrODE23T::estimateError(double tn) {
    for (int i = 0; i < n; ++i) wt[i] = std::min(wt[i], 1.0 / std::fabs(states[i]));
    if (backwardEuler) {
        for (int i = 0; i < n; ++i) scratch[i] = zNew[i] - z[i];
        MaxError = 0.5 * weightedMax(scratch, wt, n, &MaxErrorStateIndex);
        return MaxError;
    }
    const double ts[4] = {tPrev2, tPrev1, t, tn};
    double c[4];
    for (int j = 0; j < 4; ++j) {
        double p = 1.0;
        for (int l = 0; l < 4; ++l)
            if (l != j) p *= ts[j] - ts[l];
        c[j] = 1.0 / p;
    }
    for (int i = 0; i < n; ++i)
        scratch[i] = c[0] * xPrev2[i] + c[1] * xPrev1[i] + c[2] * x[i] + c[3] * states[i];
    MaxError = 0.5 * h * h * h * weightedMax(scratch, wt, n, &MaxErrorStateIndex);
    return MaxError;
}

int slvrODE23T::begin(bool reinit, double rtol) {
    int r = beginStep(reinit, rtol, AbsTol, &t, x, dx);
    if (r != 0) return r;
    AfterEvent after = AfterEvent::none;
    if ((r = resumeAfterEvent(dx, &after)) != 0) return r;
    const bool jumped = after == AfterEvent::jumped;
    // After a jump the history is of another solution. A step only cut at an event leaves a
    // history that still fits, unless its last interval is too short to extrapolate from;
    // the scaled derivative then belongs to the event time.
    const bool shortCut =
        after == AfterEvent::cut && !backwardEuler && !(t - tPrev1 >= 1e-3 * (tPrev1 - tPrev2));
    if (reinit || jumped || shortCut) {
        if ((r = restart(rtol, jumped)) != 0) return r;
    } else if (after == AfterEvent::cut) {
        for (int i = 0; i < n; ++i) z[i] = h * dx[i];
    }
    const double hl = limitStep(t, h);
    if (hl != h) scaleStep(hl);
    newtonFailures = 0;
    return 0;
}

void slvrODE23T::predict(double tn) {
    if (backwardEuler) {
        for (int i = 0; i < n; ++i) {
            zNew[i] = z[i];
            if (!isHeld(holdFlags, i)) states[i] = x[i] + z[i];
        }
        return;
    }
    // Quadratic through the history points, evaluated at tn.
    const double l0 = (tn - tPrev1) * (tn - t) / ((tPrev2 - tPrev1) * (tPrev2 - t));
    const double l1 = (tn - tPrev2) * (tn - t) / ((tPrev1 - tPrev2) * (tPrev1 - t));
    const double l2 = (tn - tPrev2) * (tn - tPrev1) / ((t - tPrev2) * (t - tPrev1));
    for (int i = 0; i < n; ++i) {
        if (!isHeld(holdFlags, i)) states[i] = l0 * xPrev2[i] + l1 * xPrev1[i] + l2 * x[i];
        zNew[i] = 2.0 * (states[i] - x[i]) - z[i];
    }
}

int slvrODE23T::newtonFailure(double rtol, double hmin, double hmax, int* retriesAtHMin) {
    ++newtonFailures;
    bool shrink = false;
    const int r = newtonFailed(hmin, retriesAtHMin, &shrink);
    if (r != 0 || !shrink) return r;
    if (newtonFailures == 3 && !backwardEuler) {
        fallBackToBackwardEuler(rtol, hmin, hmax);
    } else {
        scaleStep(std::max(0.3 * h, hmin));
    }
    return 0;
}

void slvrODE23T::fallBackToBackwardEuler(double rtol, double hmin, double hmax) {
    useBackwardEuler();
    const double q = h * std::sqrt(secondDifference() / rtol);
    scaleStep(std::max(h * std::min(hmax / h, 0.7 / q), hmin));
}

bool slvrODE23T::veryStiff(double hStep) const {
    for (int i = 0; i < n; ++i)
        if (!isHeld(holdFlags, i) &&
            hStep * std::fabs(jac[static_cast<std::ptrdiff_t>(i) * n + i]) > kVeryStiff)
            return true;
    return false;
}

bool slvrODE23T::outpacesDecay() const {
    for (int i = 0; i < n; ++i)
        if (!isHeld(holdFlags, i) && z[i] * x[i] < 0.0 && std::fabs(z[i]) > std::fabs(x[i]))
            return true;
    return false;
}

bool slvrODE23T::undampedOscillation(double rtol) const {
    // Over a trapezoidal step z + zNew = 2·(xNew - x), so the cubic interpolant departs from
    // the chord by s·(1 - s)·(z - zNew)/2, which for a smooth solution is the curvature term
    // -s·(1 - s)·h²·x''/2. A stiff component the rule does not damp keeps z alternating in
    // sign even where its state barely moves: then z - zNew is far from -h²·x'' as the last
    // three points give it, and the dense output would swing by that much.
    const double c0 = 1.0 / ((tPrev2 - tPrev1) * (tPrev2 - t));
    const double c1 = 1.0 / ((tPrev1 - tPrev2) * (tPrev1 - t));
    const double c2 = 1.0 / ((t - tPrev2) * (t - tPrev1));
    const double h2 = h * h;
    for (int i = 0; i < n; ++i) {
        if (isHeld(holdFlags, i)) continue;
        const double dd2 = c0 * xPrev2[i] + c1 * xPrev1[i] + c2 * x[i];
        const double swing = std::fabs(zNew[i] - z[i] + 2.0 * h2 * dd2) / 8.0;
        if (swing * wt[i] > 10.0 * rtol) return true;
    }
    return false;
}

int slvrODE23T::accept() {
    tNew = t + h;
    int r = 0;
    if (projectionOn() && (r = system->projectStates(tNew, nullptr, true, false)) != 0) return r;
    copyVector(xNew, states, n);
    if (backwardEuler) {
        // The step's midpoint completes the three-point history.
        tPrev2 = t;
        tPrev1 = t + 0.5 * (tNew - t);
        copyVector(del, states, n);
        r = interpolate(xPrev1, tPrev1);
        copyVector(states, del, n);
    } else {
        tPrev2 = tPrev1;
        tPrev1 = t;
    }
    return r;
}

void slvrODE23T::advance(bool wasBackwardEuler) {
    // The history rotates: the oldest buffer takes the next step's solution.
    double* spare = xPrev2;
    if (wasBackwardEuler) {
        xPrev2 = x;
    } else {
        xPrev2 = xPrev1;
        xPrev1 = x;
    }
    x = xNew;
    xNew = spare;
    t = tNew;
    std::swap(z, zNew);
    jacCurrent = false;
}

void slvrODE23T::chooseNextStep(bool wasBackwardEuler, double rtol, double hmin, double hmax) {
    if (eventLocated()) {
        if (const double capped = capByDetector(h); capped != h) scaleStep(capped);
    } else if (wasBackwardEuler && veryStiff(2.0 * h)) {
        if (outpacesDecay()) {
            // The rule would carry a component across zero that decays towards it: backward
            // Euler goes on, with its own step-size rule.
            if (NumFailedSteps == 0) adaptStep(z, rtol, hmin, hmax, errExponent);
        } else {
            // Doubling h, as after a restart, would double h·|λ| of modes the rule already
            // leaves undamped and carry slow ones past their own time scale.
            useTrapezoidal();
            needNewLU = true;
        }
    } else if (wasBackwardEuler) {
        // I - 0.5·(2h)·J is the backward-Euler matrix: the factors stay valid.
        useTrapezoidal();
        for (int i = 0; i < n; ++i) z[i] *= 2.0;
        h *= 2.0;
    } else {
        // The trapezoidal rule does not damp very stiff components: one backward-Euler step
        // does, before their oscillation spoils the dense output and feeds back into the slow
        // components.
        const bool damp = undampedOscillation(rtol);
        if (NumFailedSteps == 0) adaptStep(z, rtol, hmin, hmax, errExponent);
        if (damp) {
            fallBackToBackwardEuler(rtol, hmin, hmax);
        } else if (veryStiff(h)) {
            // Where the rule no longer damps the stiff components at all, every other step
            // is a backward-Euler step, which does.
            useBackwardEuler();
            needNewLU = true;
        }
    }
}

int slvrODE23T::step(bool reinit) {
    const double rtol = *RelTol;
    int r = begin(reinit, rtol);
    if (r != 0) return r;
    const double hmin = *HMin, hmax = *HMax;
    int retriesAtHMin = 0;
    for (;;) {
        if ((r = prepareAttempt(rtol, iterCoef)) != 0) return abandon(r);
        const double tn = t + h;
        predict(tn);
        Attempt a;
        if ((r = correct(tn, iterCoef, zNew, rtol, true, a)) != 0) return abandon(r);
        if (!a.converged && !a.evaluationFailed) {
            // A stale Jacobian is renewed without counting a failure: counted, it would hold
            // h back and send the step to backward Euler, and on long stiff tails (E5) drive
            // it down to HMin.
            if (refreshJacobian()) continue;
            if ((r = newtonFailure(rtol, hmin, hmax, &retriesAtHMin)) != 0) return abandon(r);
            continue;
        }
        if (a.converged) a.err = estimateError(tn);
        const Verdict v = judgeAttempt(a.err, rtol, h, hmin, a.failedStatus, &r);
        if (v == Verdict::stop) return abandon(r);
        if (v == Verdict::accept) break;
        reject(a.err, rtol, hmin, errExponent);
    }
    const bool wasBackwardEuler = backwardEuler;
    if ((r = accept()) != 0) return r;
    if ((r = endStep(t, &tNew, xNew, true)) != 0) return r;
    advance(wasBackwardEuler);
    chooseNextStep(wasBackwardEuler, rtol, hmin, hmax);
    system->setTime(tNew);
    return 0;
}

int slvrODE23T::interpolate(double* xOut, double tau) {
    double* target = xOut != nullptr ? xOut : states;
    if (copyAtEndpoint(target, tau, t, x, tNew, xNew, n)) return 0;
    const double s = (tau - t) / h;
    const double s2 = s * s, s3 = s2 * s;
    for (int i = 0; i < n; ++i) {
        if (isHeld(holdFlags, i)) {
            target[i] = x[i];
            continue;
        }
        const double d = zNew[i] - z[i];
        const double l = xNew[i] - x[i] - z[i];
        target[i] = x[i] + s * z[i] + s2 * (3.0 * l - d) + s3 * (d - 2.0 * l);
    }
    if (projectionOn()) return system->projectStates(tau, target, true, false);
    return 0;
}

namespace {
void infoOde23t(int id) {
    infoDescribed(id, "ode23t (mod. stiff/Trapezoidal)", 6, newtonLimitingStateIndex<slvrODE23T>);
}
}  // namespace

constinit const BuiltinSolver builtinOde23t = {"ode23t", &createBuiltin<slvrODE23T, slvrSysODE>,
                                               &infoOde23t, &ode23tId};

}  // namespace odesolver
