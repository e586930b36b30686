// Explicit variable-step Runge-Kutta pairs: ode45 (Dormand-Prince 5(4)) and ode23
// (Bogacki-Shampine 3(2)). Both advance with the higher-order solution, reuse the end
// derivative as the next first stage and interpolate with their dense-output polynomials.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "odesolver/builtin.h"
#include "odesolver/framework.h"

namespace odesolver {

struct ExplicitPair {
    int stages;
    double exponent;
    double minShrink;  // smallest shrink factor after a first rejection
    double c[7];
    double a[7][6];
    double errorCoef[7];
    double dense[7][4];     // interpolation weights of s, s^2, s^3, s^4 per stage
    bool reciprocalRelTol;  // AbsTol/RelTol formed as AbsTol times 1/RelTol
};

constexpr ExplicitPair dormandPrince = {
    7,
    1.0 / 5,
    0.1,
    {0, 1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1, 1},
    {{},
     {1.0 / 5},
     {3.0 / 40, 9.0 / 40},
     {44.0 / 45, -56.0 / 15, 32.0 / 9},
     {19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729},
     {9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656},
     {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84}},
    {71.0 / 57600, 0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525, -1.0 / 40},
    {{1, -183.0 / 64, 37.0 / 12, -145.0 / 128},
     {0, 0, 0, 0},
     {0, 1500.0 / 371, -1000.0 / 159, 1000.0 / 371},
     {0, -125.0 / 32, 125.0 / 12, -375.0 / 64},
     {0, 9477.0 / 3392, -729.0 / 106, 25515.0 / 6784},
     {0, -11.0 / 7, 11.0 / 3, -55.0 / 28},
     {0, 3.0 / 2, -4, 5.0 / 2}},
    true};

constexpr ExplicitPair bogackiShampine = {
    4,
    1.0 / 3,
    0.5,
    {0, 1.0 / 2, 3.0 / 4, 1},
    {{}, {1.0 / 2}, {0, 3.0 / 4}, {2.0 / 9, 1.0 / 3, 4.0 / 9}},
    {-5.0 / 72, 1.0 / 12, 1.0 / 9, -1.0 / 8},
    {{1, -4.0 / 3, 5.0 / 9, 0}, {0, 1, -2.0 / 3, 0}, {0, 4.0 / 3, -8.0 / 9, 0}, {0, -1, 1, 0}},
    false};

class slvrExplicitRK : public slvrSteppedODE {
  public:
    slvrExplicitRK(slvrSysODE* sys, int paramCount, slvrParamInfo** params,
                   const ExplicitPair& pair);
    ~slvrExplicitRK() override;

    int step(bool reinit) override;
    int interpolate(double* xOut, double tau) override;
    double* getCurrentDerivatives() override { return k[0]; }
    double* getNewDerivatives() override { return k[last]; }

  private:
    // The stages after the first; a failed evaluation goes to the system. Returns the status
    // that ends the step, else 0 with *usable false when a stage gave non-finite values
    // (*failedStatus names the failure).
    int computeStages(bool* usable, int* failedStatus);
    double estimateError(double rtol);
    double initialStepSize(double rtol);
    void release();

    const ExplicitPair& pair;
    const int last;
    double* k[7] = {};
};

slvrExplicitRK::slvrExplicitRK(slvrSysODE* sys, int paramCount, slvrParamInfo** params,
                               const ExplicitPair& p)
    : slvrSteppedODE(sys, paramCount, params), pair(p), last(p.stages - 1) {
    try {
        x = allocVector(n);
        xNew = allocVector(n);
        for (int j = 0; j < pair.stages; ++j) k[j] = allocVector(n);
    } catch (slvrException&) {
        release();
        throw;
    }
}

slvrExplicitRK::~slvrExplicitRK() {
    release();
}

void slvrExplicitRK::release() {
    freeVector(x);
    freeVector(xNew);
    for (double*& v : k) freeVector(v);
}

int slvrExplicitRK::step(bool reinit) {
    const double rtol = *RelTol;
    int r = beginStep(reinit, rtol, AbsTol, &t, x, k[0]);
    if (r != 0) return r;
    // A one-step pair needs only its first stage anew after an event.
    AfterEvent after = AfterEvent::none;
    if ((r = resumeAfterEvent(k[0], &after)) != 0) return r;
    if (h == -1.0) {
        h = *HIni;
        if (h == 0.0) h = initialStepSize(rtol);
    }
    h = limitStep(t, h);
    const double hmin = *HMin;
    const double inf = slvrConstants::INF;

    // A failed trial leaves the system's states where the step started.
    auto fail = [&](int code) {
        copyVector(states, x, n);
        return code;
    };
    for (;;) {
        const int fails = NumFailedSteps;
        // A stage failure the system lets pass runs the trial to its end with the derivatives
        // it returned; the error test decides. Non-finite states or derivatives make the
        // trial unusable: an infinite error, so the step shrinks.
        bool usable = true;
        int failedStatus = 0;
        const int rs = computeStages(&usable, &failedStatus);
        if (rs != 0) return fail(rs);
        const double e = usable ? estimateError(rtol) : inf;
        if (e <= rtol) break;
        if (h <= hmin) {
            const int r2 = system->handleError(this, SLVR_ERR_TOLERANCE_AT_HMIN);
            if (r2 != 0) return fail(r2);
            // An unusable trial is never taken as a solution.
            if (!usable) return fail(failedStatus);
            NumFailedSteps = fails + 1;
            break;
        }
        FailedStepSize = h;
        NumFailedSteps = fails + 1;
        if (e == inf || fails > 0) {
            h *= 0.5;
        } else {
            const double q = 0.8 * zutil::utFdlibm_pow(rtol / e, pair.exponent);
            h = q >= pair.minShrink ? q * h : pair.minShrink * h;
        }
        if (h < hmin) h = hmin;
    }

    tNew = t + h;
    if (projectionOn() && (r = system->projectStates(tNew, nullptr, false, true)) != 0) return r;
    copyVector(xNew, states, n);
    if ((r = endStep(t, &tNew, xNew, true)) != 0) return r;

    if (!eventLocated() && NumFailedSteps == 0)
        h /= std::max(1.25 * zutil::utFdlibm_pow(MaxError / rtol, pair.exponent), 0.2);
    h = capByDetector(h);

    system->setTime(tNew);
    std::swap(x, xNew);
    std::swap(k[0], k[last]);
    t = tNew;
    return 0;
}

int slvrExplicitRK::computeStages(bool* usable, int* failedStatus) {
    for (int j = 1; j < pair.stages; ++j) {
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int l = 0; l < j; ++l)
                if (pair.a[j][l] != 0.0) sum += pair.a[j][l] * k[l][i];
            states[i] = x[i] + h * sum;
        }
        if (j == last) {
            const int bad = firstNonFinite(states, n);
            if (bad >= 0) {
                NonFiniteStateIndex = bad;
                MaxError = slvrConstants::INF;
                MaxErrorStateIndex = bad;
                slvrError::set(SLVR_ERR_NONFINITE);
                *usable = false;
                *failedStatus = SLVR_ERR_NONFINITE;
                return system->handleError(this, SLVR_ERR_NONFINITE);
            }
        }
        const int r = system->computeDerivatives(k[j], t + pair.c[j] * h, states, true);
        if (r != 0) {
            *failedStatus = r;
            if (const int r2 = absorbEvaluationFailure(r, k[j], usable); r2 != 0) return r2;
            if (!*usable) return 0;
        }
    }
    return 0;
}

double slvrExplicitRK::estimateError(double rtol) {
    const double rrtol = 1.0 / rtol;
    double worst = 0.0;
    int worstIndex = 0;
    for (int i = 0; i < n; ++i) {
        const double tolScale = pair.reciprocalRelTol ? AbsTol[i] * rrtol : AbsTol[i] / rtol;
        const double scale = std::max(std::max(std::fabs(x[i]), std::fabs(states[i])), tolScale);
        double sum = 0.0;
        for (int j = 0; j < pair.stages; ++j)
            if (pair.errorCoef[j] != 0.0) sum += pair.errorCoef[j] * k[j][i];
        double ei = std::fabs(sum) / scale;
        // A NaN estimate (non-finite derivatives) must not pass the tolerance test.
        if (std::isnan(ei)) ei = slvrConstants::INF;
        if (ei > worst) {
            worst = ei;
            worstIndex = i;
        }
    }
    MaxError = h * worst;
    MaxErrorStateIndex = worstIndex;
    return MaxError;
}

double slvrExplicitRK::initialStepSize(double rtol) {
    double rh = 0.0;
    for (int i = 0; i < n; ++i)
        rh = std::max(rh, std::fabs(k[0][i]) / std::max(std::fabs(states[i]), AbsTol[i] / rtol));
    rh /= 0.8 * zutil::utFdlibm_pow(rtol, pair.exponent);
    double h0 = *HMax;
    if (rh * *HMax > 1.0) h0 = 1.0 / rh;
    return std::max(h0, *HMin);
}

int slvrExplicitRK::interpolate(double* xOut, double tau) {
    double* target = xOut != nullptr ? xOut : states;
    if (tau == t) {
        if (target != x) copyVector(target, x, n);
        return 0;
    }
    if (tau == tNew) {
        if (target != xNew) copyVector(target, xNew, n);
        return 0;
    }
    const double s = (tau - t) / h;
    double w[7];
    for (int j = 0; j < pair.stages; ++j) {
        const double* b = pair.dense[j];
        w[j] = s * (b[0] + s * (b[1] + s * (b[2] + s * b[3])));
    }
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < pair.stages; ++j)
            if (w[j] != 0.0) sum += w[j] * k[j][i];
        target[i] = x[i] + h * sum;
    }
    if (projectionOn()) return system->projectStates(tau, target, true, false);
    return 0;
}

template <const ExplicitPair& Pair>
class slvrExplicitMethod : public slvrExplicitRK {
  public:
    slvrExplicitMethod(slvrSysODE* sys, int paramCount, slvrParamInfo** params)
        : slvrExplicitRK(sys, paramCount, params, Pair) {}
    int getId() override { return registeredId; }
    static int registeredId;
};

template <const ExplicitPair& Pair>
int slvrExplicitMethod<Pair>::registeredId = -1;

using slvrODE45 = slvrExplicitMethod<dormandPrince>;
using slvrODE23 = slvrExplicitMethod<bogackiShampine>;

namespace {
void infoOde45(int id) {
    infoVarStep(id);
    addStaticText(id, "Description", "ode45 (Dormand-Prince)");
    addStaticInt(id, "BuiltinSequence", 1);
}

void infoOde23(int id) {
    infoVarStep(id);
    addStaticText(id, "Description", "ode23 (Bogacki-Shampine)");
    addStaticInt(id, "BuiltinSequence", 2);
}
}  // namespace

constinit const BuiltinSolver builtinOde45 = {"ode45", &createBuiltin<slvrODE45, slvrSysODE>,
                                              &infoOde45, &slvrODE45::registeredId};
constinit const BuiltinSolver builtinOde23 = {"ode23", &createBuiltin<slvrODE23, slvrSysODE>,
                                              &infoOde23, &slvrODE23::registeredId};

}  // namespace odesolver
