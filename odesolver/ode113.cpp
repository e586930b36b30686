// ode113: variable-order (1 to 12) Adams-Bashforth-Moulton in PECE form, kept as modified
// divided differences so that the step size may change at every step.
#include <algorithm>
#include <cmath>
#include <utility>

#include "odesolver/builtin.h"
#include "odesolver/framework.h"
#include "odesolver/stiff.h"

namespace odesolver {

namespace {

constexpr int kMaxAdamsOrder = 12;
constexpr int kPhiColumns = kMaxAdamsOrder + 2;

// 1-based (entry 0 unused).
constexpr double two[] = {0, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};
constexpr double gStar[] = {0,      0.5,     0.0833,  0.0417,  0.0264,  0.0188,  0.0143,
                            0.0114, 0.00936, 0.00789, 0.00679, 0.00592, 0.00524, 0.00468};

int ode113Id = -1;

}  // namespace

class slvrODE113 : public slvrSteppedODE {
  public:
    slvrODE113(slvrSysODE* sys, int paramCount, slvrParamInfo** params);
    ~slvrODE113() override;

    int getId() override { return ode113Id; }
    int step(bool reinit) override;
    int interpolate(double* xOut, double tau) override;
    double* getNewDerivatives() override { return dxNew; }

  private:
    double* phiCol(int j) { return phi + static_cast<std::ptrdiff_t>(j - 1) * n; }
    // max over i of |(a + b)(i)|·wt(i); b may be null.
    double weightedSum(const double* a, const double* b) const;
    // One attempt at the step, as the error test and the next step's choice see it.
    struct Attempt {
        double err = 0.0;      // weighted error; infinite when the attempt has no solution
        int failedStatus = 0;  // a non-finite derivative the system let pass
        int knew = 0;          // order the estimates suggest after a rejection
        double erk = 0.0;      // error estimates at orders k and k - 1
        double erkm1 = 0.0;
    };

    // The start of a step: shared work, then a restart when asked for or after an event.
    int begin(bool reinit, double rtol);
    // fresh: the step size is chosen anew, as on the first step.
    void restart(double rtol, bool fresh);
    void computeCoefficients();
    // The predictor into the system's states (intoStates), with the differences scaled to h.
    void predict(bool intoStates = true);
    // Takes back the prediction's update of the differences (h the attempt's step size).
    void undoPrediction();
    // The corrector's update of the differences with the derivative dxNew at the new point.
    void updateDifferences();
    // After a step cut at an event: the differences back to where the step started, and
    // then, at the next step, those of a step of cutLength to the event time. false when the
    // cut step is too short to build on.
    void undoStep();
    bool redoStepToEvent();
    // Evaluates at the prediction; the system's answer to a failed evaluation.
    int estimateError(Attempt& a);
    void reject(const Attempt& a, int failures, double rtol, double hmin);
    // The corrector, the new derivative and the updated differences.
    int correct();
    void chooseNextStep(const Attempt& a, double rtol);
    void release();

    double* dxNew = nullptr;
    double* phi = nullptr;
    double* phiNext = nullptr;
    double* wt = nullptr;
    // 1-based coefficient arrays.
    double* psi = nullptr;
    double* alpha = nullptr;
    double* beta = nullptr;
    double* sigma = nullptr;
    double* w = nullptr;
    double* g = nullptr;
    double* v = nullptr;
    int k = 1;
    int kLast = 0;
    bool phase1 = true;
    int ns = 0;
    double hLast = 0.0;
    double cutLength = 0.0;  // of the last step, cut at an event
};

slvrODE113::slvrODE113(slvrSysODE* sys, int paramCount, slvrParamInfo** params)
    : slvrSteppedODE(sys, paramCount, params) {
    try {
        x = allocVector(n);
        xNew = allocVector(n);
        dxNew = allocVector(n);
        phi = allocVector(n * kPhiColumns);
        phiNext = allocVector(n);
        wt = allocVector(n);
        psi = allocVector(kMaxAdamsOrder + 1);
        alpha = allocVector(kMaxAdamsOrder + 1);
        beta = allocVector(kMaxAdamsOrder + 1);
        sigma = allocVector(kMaxAdamsOrder + 2);
        w = allocVector(kMaxAdamsOrder + 2);
        g = allocVector(kMaxAdamsOrder + 2);
        v = allocVector(kMaxAdamsOrder + 1);
    } catch (slvrException&) {
        release();
        throw;
    }
}

slvrODE113::~slvrODE113() {
    release();
}

void slvrODE113::release() {
    for (double** p :
         {&x, &xNew, &dxNew, &phi, &phiNext, &wt, &psi, &alpha, &beta, &sigma, &w, &g, &v})
        freeVector(*p);
}

double slvrODE113::weightedSum(const double* a, const double* b) const {
    double m = 0.0;
    for (int i = 0; i < n; ++i) {
        double e = std::fabs(b != nullptr ? a[i] + b[i] : a[i]) * wt[i];
        if (std::isnan(e)) e = slvrConstants::INF;
        m = std::max(m, e);
    }
    return m;
}

void slvrODE113::restart(double rtol, bool fresh) {
    if (h == -1.0 || fresh) {
        h = h == -1.0 ? *HIni : 0.0;
        if (h == 0.0) {
            const double rh =
                stiff::scaledMax(dxNew, states, AbsTol, rtol, n) / (0.25 * std::sqrt(rtol));
            h = rh * *HMax > 1.0 ? 1.0 / rh : *HMax;
            h = std::max(h, *HMin);
        }
    } else if (kLast > 1) {
        const double q = std::sqrt(0.5 * sigma[2] * weightedSum(phiCol(2), phiNext) * hLast / rtol);
        if (q * h > hLast) h = std::max(hLast / q, *HMin);
    }
    k = 1;
    for (int i = 0; i < n * kPhiColumns; ++i) phi[i] = 0.0;
    copyVector(phi, dxNew, n);
    for (int i = 0; i <= kMaxAdamsOrder; ++i) psi[i] = alpha[i] = beta[i] = v[i] = 0.0;
    for (int i = 0; i <= kMaxAdamsOrder + 1; ++i) sigma[i] = w[i] = g[i] = 0.0;
    sigma[1] = 1.0;
    g[1] = 1.0;
    g[2] = 0.5;
    hLast = 0.0;
    kLast = 0;
    phase1 = true;
    ns = 0;
}

void slvrODE113::computeCoefficients() {
    beta[ns] = 1.0;
    alpha[ns] = 1.0 / ns;
    double s = h * ns;
    sigma[ns + 1] = 1.0;
    for (int i = ns + 1; i <= k; ++i) {
        const double p = psi[i - 1];
        psi[i - 1] = s;
        beta[i] = beta[i - 1] * psi[i - 1] / p;
        s = p + h;
        alpha[i] = h / s;
        sigma[i + 1] = i * alpha[i] * sigma[i];
    }
    psi[k] = s;
    if (ns == 1) {
        for (int j = 1; j <= k; ++j) v[j] = w[j] = 1.0 / (j * (j + 1));
    } else {
        if (k > kLast) {
            v[k] = 1.0 / (k * (k + 1));
            for (int j = 1; j <= ns - 2; ++j) v[k - j] -= alpha[j + 1] * v[k - j + 1];
        }
        for (int j = 1; j <= k + 1 - ns; ++j) {
            v[j] -= alpha[ns] * v[j + 1];
            w[j] = v[j];
        }
        g[ns + 1] = w[1];
    }
    for (int i = ns + 2; i <= k + 1; ++i) {
        for (int j = 1; j <= k + 2 - i; ++j) w[j] -= alpha[i - 1] * w[j + 1];
        g[i] = w[1];
    }
}

int slvrODE113::begin(bool reinit, double rtol) {
    int r = beginStep(reinit, rtol, AbsTol, &t, x, dxNew);
    if (r != 0) return r;
    AfterEvent after = AfterEvent::none;
    if ((r = resumeAfterEvent(dxNew, &after)) != 0) return r;
    // After a jump the differences belong to another solution: start again from order 1. A
    // step only cut at an event is taken again to the event, with the derivative there.
    if (reinit || after == AfterEvent::jumped || (after == AfterEvent::cut && !redoStepToEvent()))
        restart(rtol, after == AfterEvent::jumped);
    h = limitStep(t, h);
    for (int i = 0; i < n; ++i) wt[i] = 1.0 / std::max(std::fabs(x[i]), AbsTol[i] / rtol);
    return 0;
}

void slvrODE113::predict(bool intoStates) {
    if (h != hLast) ns = 0;
    if (kLast >= ns) ++ns;
    if (k >= ns) computeCoefficients();
    for (int i = ns + 1; i <= k; ++i) {
        double* c = phiCol(i);
        for (int l = 0; l < n; ++l) c[l] *= beta[i];
    }
    copyVector(phiCol(k + 2), phiCol(k + 1), n);
    for (int l = 0; l < n; ++l) {
        phiCol(k + 1)[l] = 0.0;
        if (intoStates) states[l] = 0.0;
    }
    for (int i = k; i >= 1; --i) {
        double* c = phiCol(i);
        const double* c1 = phiCol(i + 1);
        for (int l = 0; l < n; ++l) {
            if (intoStates) states[l] += g[i] * c[l];
            c[l] += c1[l];
        }
    }
    if (intoStates)
        for (int l = 0; l < n; ++l) states[l] = x[l] + h * states[l];
}

void slvrODE113::undoPrediction() {
    for (int i = 1; i <= k; ++i) {
        double* c = phiCol(i);
        const double* c1 = phiCol(i + 1);
        for (int l = 0; l < n; ++l) c[l] = (c[l] - c1[l]) / beta[i];
    }
    for (int i = 1; i <= k - 1; ++i) psi[i] = psi[i + 1] - h;
}

void slvrODE113::updateDifferences() {
    hLast = h;
    kLast = k;
    double* ck1 = phiCol(k + 1);
    double* ck2 = phiCol(k + 2);
    const double* c1 = phiCol(1);
    for (int l = 0; l < n; ++l) {
        ck1[l] = dxNew[l] - c1[l];
        ck2[l] = ck1[l] - ck2[l];
    }
    for (int i = 1; i <= k; ++i) {
        double* c = phiCol(i);
        for (int l = 0; l < n; ++l) c[l] += ck1[l];
    }
}

void slvrODE113::undoStep() {
    double* ck1 = phiCol(k + 1);
    double* ck2 = phiCol(k + 2);
    for (int i = 1; i <= k; ++i) {
        double* c = phiCol(i);
        for (int l = 0; l < n; ++l) c[l] -= ck1[l];
    }
    for (int l = 0; l < n; ++l) {
        ck2[l] = ck1[l] - ck2[l];
        ck1[l] = 0.0;
    }
    undoPrediction();
    copyVector(ck1, ck2, n);
}

bool slvrODE113::redoStepToEvent() {
    // From a tiny piece of a step the next steps would extrapolate the differences over a
    // thousand times its length: better start afresh.
    if (!(cutLength >= 1e-3 * hLast)) return false;
    const double hNext = h;
    h = cutLength;
    ns = 0;
    predict(false);
    updateDifferences();
    h = hNext;
    return true;
}

int slvrODE113::estimateError(Attempt& a) {
    a = Attempt{};
    a.knew = k;
    const double inf = slvrConstants::INF;
    const int s = system->computeDerivatives(dxNew, t + h, nullptr, true);
    const double* p1 = phiCol(1);
    if (s != 0) {
        // A failure the system lets pass goes on with the derivative the evaluation returned,
        // and the error test decides; a non-finite one counts as an infinite error.
        bool usable = true;
        if (const int r = absorbEvaluationFailure(s, dxNew, &usable); r != 0) return r;
        if (!usable) {
            a.err = inf;
            a.failedStatus = s;
            return 0;
        }
    }
    double emax = 0.0;
    int at = 0;
    for (int l = 0; l < n; ++l) {
        phiNext[l] = dxNew[l] - p1[l];
        double e = std::fabs(phiNext[l]) * wt[l];
        if (std::isnan(e)) e = inf;
        if (e > emax) {
            emax = e;
            at = l;
        }
    }
    MaxErrorStateIndex = at;
    a.err = h * (g[k] - g[k + 1]) * emax;
    MaxError = a.err;
    a.erk = gStar[k] * h * sigma[k + 1] * emax;
    if (k >= 2) a.erkm1 = gStar[k - 1] * sigma[k] * h * weightedSum(phiCol(k), phiNext);
    double erkm2 = 0.0;
    if (k >= 3) erkm2 = gStar[k - 2] * sigma[k - 1] * h * weightedSum(phiCol(k - 1), phiNext);
    if (k == 2 && a.erkm1 <= 0.5 * a.erk) a.knew = 1;
    if (k > 2 && a.erkm1 <= a.erk && erkm2 <= a.erk) a.knew = k - 1;
    return 0;
}

void slvrODE113::reject(const Attempt& a, int failures, double rtol, double hmin) {
    ++NumFailedSteps;
    FailedStepSize = h;
    phase1 = false;
    undoPrediction();
    double ratio = 0.5;
    if (a.err != slvrConstants::INF) {
        k = failures >= 3 ? 1 : a.knew;
        if (failures >= 4) ratio = std::min(0.5, std::sqrt(0.5 * rtol / a.erk));
    }
    h = std::max(ratio * h, hmin);
}

int slvrODE113::correct() {
    const double gk1 = h * g[k + 1];
    for (int l = 0; l < n; ++l) states[l] += gk1 * phiNext[l];
    tNew = t + h;
    int r = 0;
    if (projectionOn() && (r = system->projectStates(tNew, nullptr, true, false)) != 0) return r;
    copyVector(xNew, states, n);
    if ((r = system->computeDerivatives(dxNew, tNew, xNew, true)) != 0) return r;
    updateDifferences();
    return 0;
}

void slvrODE113::chooseNextStep(const Attempt& a, double rtol) {
    if (a.knew == k - 1 || k == kMaxAdamsOrder) phase1 = false;
    if (phase1) {
        ++k;
        h *= 2.0;
        return;
    }
    double erq;
    if (a.knew == k - 1) {
        --k;
        erq = a.erkm1;
    } else if (ns < k + 1) {
        erq = a.erk;
    } else {
        const double erkp1 = gStar[k + 1] * h * weightedSum(phiCol(k + 2), nullptr);
        if (k == 1) {
            if (erkp1 < 0.5 * a.erk) {
                k = 2;
                erq = erkp1;
            } else {
                erq = a.erk;
            }
        } else if (a.erkm1 <= a.erk && a.erkm1 <= erkp1) {
            --k;
            erq = a.erkm1;
        } else if (k < kMaxAdamsOrder && erkp1 < a.erk) {
            ++k;
            erq = erkp1;
        } else {
            erq = a.erk;
        }
    }
    if (0.5 * rtol >= erq * two[k + 1]) {
        h *= 2.0;
    } else if (erq > 0.5 * rtol) {
        const double ratio = std::pow(0.5 * rtol / erq, 1.0 / (k + 1));
        h *= std::max(0.5, std::min(0.9, ratio));
    }
}

int slvrODE113::step(bool reinit) {
    const double rtol = *RelTol;
    int r = begin(reinit, rtol);
    if (r != 0) return r;
    const double hmin = *HMin;
    Attempt a;
    for (int failures = 0;; ++failures) {
        predict();
        if ((r = estimateError(a)) != 0) return abandon(r);
        const Verdict v = judgeAttempt(a.err, rtol, h, hmin, a.failedStatus, &r);
        if (v == Verdict::stop) return abandon(r);
        if (v == Verdict::accept) break;
        reject(a, failures + 1, rtol, hmin);
    }
    // A failure after the error test leaves the step undone: the system's states and time
    // stay at the step start, and the differences with them.
    if ((r = correct()) != 0) {
        undoPrediction();
        return abandon(r);
    }
    if ((r = endStep(t, &tNew, xNew, false)) != 0) {
        undoStep();
        return abandon(r);
    }
    if (pendingEvent() == AfterEvent::cut) {
        undoStep();
        cutLength = tNew - t;
    }
    if (!eventLocated()) chooseNextStep(a, rtol);
    h = capByDetector(h);

    system->setTime(tNew);
    std::swap(x, xNew);
    t = tNew;
    return 0;
}

int slvrODE113::interpolate(double* xOut, double tau) {
    double* target = xOut != nullptr ? xOut : states;
    if (stiff::copyAtEndpoint(target, tau, t, x, tNew, xNew, n)) return 0;
    const double hi = tau - tNew;
    const int ki = kLast + 1;
    for (int j = 1; j <= kMaxAdamsOrder + 1; ++j) w[j] = 1.0 / j;
    const double* p1 = phiCol(1);
    for (int l = 0; l < n; ++l) target[l] = xNew[l] + hi * p1[l];
    double term = 0.0;
    for (int j = 2; j <= ki; ++j) {
        const double gamma = (hi + term) / psi[j - 1];
        const double eta = hi / psi[j - 1];
        for (int i = 1; i <= ki + 1 - j; ++i) w[i] = gamma * w[i] - eta * w[i + 1];
        const double* c = phiCol(j);
        const double f = hi * w[1];
        for (int l = 0; l < n; ++l) target[l] += f * c[l];
        term = psi[j - 1];
    }
    if (projectionOn()) return system->projectStates(tau, target, true, false);
    return 0;
}

namespace {
void infoOde113(int id) {
    stiff::infoDescribed(id, "ode113 (Adams)", 3, nullptr);
}
}  // namespace

constinit const BuiltinSolver builtinOde113 = {"ode113", &createBuiltin<slvrODE113, slvrSysODE>,
                                               &infoOde113, &ode113Id};

}  // namespace odesolver
