// Shared pieces of the implicit solvers: the iteration matrix I - c·J and its LU factors,
// weighted maximum norms, and the simplified Newton iteration in scaled derivatives that the
// trapezoidal and TR-BDF2 solvers share.
#pragma once

#include <algorithm>
#include <functional>

#include "odesolver/framework.h"

namespace odesolver::stiff {

// m = I - c·jac (n × n, column-major), factorised in place; LAPACK's info.
int factorIterationMatrix(double* m, const double* jac, double c, int n, int* pivots);
// b = M⁻¹·b with the factors of factorIterationMatrix.
void solveIterationMatrix(const double* m, const int* pivots, double* b, int n);
// out = v + jac·u.
void addJacobianTimes(double* out, const double* v, const double* jac, const double* u, int n);

inline bool isHeld(const bool* hold, int i) {
    return hold != nullptr && hold[i];
}

// max over i of |v(i)|·wt(i); index gets the first maximising index (0 when all are 0).
double weightedMax(const double* v, const double* wt, int n, int* index);

// How one iteration of a simplified Newton iteration ends. The tests are those every implicit
// solver shares: the floor, the contraction-rate estimate of the remaining error, the
// divergence and too-slow tests. Two rules keep an iterate that has not converged from
// passing: a rate remembered from earlier iterations ends the iteration after its first
// correction only as far as `remembered` trusts it (below); and with a Jacobian evaluated at
// an earlier step, an iteration contracting more slowly than 0.2 per sweep ends with refresh,
// so that the Jacobian is evaluated afresh rather than an iterate biased by a stale one
// accepted (the trapezoidal solver repeats the attempt with it; the others count a Newton
// failure). For the one-step solvers, which keep their iteration matrix over many steps, an
// iteration that ends at the roundoff floor still measures its rate, and the remembered rate
// is scaled up by how much larger the first correction is than the one it was measured on:
// where it is at roundoff the problem is linear at this scale, and a linear or nearly linear
// problem then takes one evaluation per stage, as it needs.
// refresh: the iteration met the tolerance with a stale Jacobian contracting too slowly; it
// is to be repeated with a new Jacobian, and has not failed.
enum class NewtonVerdict { converged, failed, again, refresh };
// Which first corrections a remembered rate may end the iteration after.
enum class RememberedRate {
    // A correction within the tolerance (the NDF solver): a larger one says the prediction
    // was poor, and the remembered rate was measured on smaller corrections.
    withinTolerance,
    // Also one beyond it where the scaled rate is at roundoff (the one-step solvers).
    withinToleranceOrLinear,
    // Only one where the scaled rate is at roundoff: where the formula carries an iteration
    // error on undamped (the trapezoidal rule), an iterate on a nonlinear problem must be
    // vouched for by a rate measured on it, not by one of an earlier step, Jacobian or
    // formula.
    linearOnly,
};
struct NewtonRate {
    double rate = 0.0;
    bool known = false;  // rate was measured by an earlier iteration
    double from = 0.0;   // the size of the correction it was last measured from
    void measure(double newnrm, double oldnrm) {
        rate = std::max(0.9 * rate, newnrm / oldnrm);
        known = true;
        from = oldnrm;
    }
};
NewtonVerdict judgeNewtonIteration(int iter, int maxIter, double newnrm, double oldnrm,
                                   double floor, double relTol, bool jacCurrent, NewtonRate& r,
                                   RememberedRate remembered);

// The step's view of the scaled-derivative Newton iteration: ζ is solved in
// ζ = h·f(τ, y) with y = base + coef·ζ, starting from the prediction in the system's states.
struct ScaledNewton {
    slvrSysODE* system;
    int n;
    double* states;
    const bool* hold;
    double* del;
    const double* wt;
    const double* iterMatrix;
    const int* pivots;
    double relTol;
    NewtonRate* rate;
    int* limitingIndex;
    int* nonFiniteIndex;
    bool* staleJacobian;  // set when the iteration ends with NewtonVerdict::refresh
    bool jacCurrent;      // the Jacobian was evaluated within this step
    RememberedRate remembered;
    // A failed derivative evaluation: the system's answer (0 goes on with the returned
    // derivatives when they are usable). Without it a non-finite result makes the iterate
    // unusable and any other failure is returned.
    std::function<int(int status, const double* result, bool* usable)> absorb;
};

// 0 with converged set; or 0 with *failedStatus the failed evaluation that left the iterate
// unusable (converged false); or the status that ends the step.
int scaledNewton(const ScaledNewton& c, double tau, double h, double coef, double* zeta,
                 bool* converged, int* failedStatus);

// Newton failures at HMin that the system lets pass are retried at most this often per step:
// with the same step size and Jacobian the retry cannot succeed, so more would never end.
constexpr int maxRetriesAtHMin = 3;

// max over i of |v(i)| / max(|x(i)|, absTol(i)/rtol), the scaled size of the initial-step rules.
double scaledMax(const double* v, const double* x, const double* absTol, double rtol, int n);

// The two-stage initial step of the implicit solvers: h = 1/rh within [HMin, HMax], first for
// rh = a·scaledMax(dx), then for rh = b·sqrt(0.5·scaledMax) of the second derivative
// (f(t + δ) - f)/δ + J·dx. fBuf and scratch are work vectors; the derivative status is
// returned.
struct InitialStep {
    slvrSysODE* system;
    int n;
    double t;
    const double* x;
    const double* dx;
    const double* jac;
    const double* absTol;
    double rtol, hmin, hmax;
    double* fBuf;
    double* scratch;
};
int initialStepSize(const InitialStep& s, double a, double b, double* h);

// Copies x or xNew when tau is exactly their time; whether it did.
inline bool copyAtEndpoint(double* target, double tau, double t, const double* x, double tNew,
                           const double* xNew, int n) {
    const double* from = tau == t ? x : tau == tNew ? xNew : nullptr;
    if (from == nullptr) return false;
    if (target != from) copyVector(target, from, n);
    return true;
}

// Registration of a variable-step solver: the shared list, its description and sequence
// and, when newton is given, the "NewtonLimitingStateIndex" diagnostic.
void infoDescribed(int id, const char* description, int sequence,
                   slvrDynamicDiagnostic::Getter newton);

template <class Solver>
constexpr slvrDynamicDiagnostic::Getter newtonLimitingStateIndex =
    readDiagnostic<Solver, &Solver::newtonLimitingIndex>;

}  // namespace odesolver::stiff

namespace odesolver {

// Common ground of the one-step solvers that iterate on scaled derivatives z = h·f (the
// trapezoidal and TR-BDF2 solvers): their vectors, Jacobian and iteration matrix upkeep, the
// Newton failure and error-test rules they share.
class slvrScaledNewtonODE : public slvrSteppedODE {
  public:
    ~slvrScaledNewtonODE() override;
    double* getCurrentDerivatives() override { return dx; }

    int newtonLimitingIndex = -1;

  protected:
    slvrScaledNewtonODE(slvrSysODE* sys, int paramCount, slvrParamInfo** params);

    // A restart from nothing: Jacobian at the start point, h from HIni on the first step or
    // else from the initial-step rule.
    int freshRestart(double rtol, double a, double b);
    // The start of every attempt: error weights from the step start, then I - coef·h·J
    // rebuilt when asked to, with a new Jacobian first when asked to.
    int prepareAttempt(double rtol, double coef);
    // h becomes hNew; z follows and the iteration matrix must be rebuilt.
    void scaleStep(double hNew);
    int newton(double tau, double coef, double* zeta, double rtol, bool reportToSystem,
               bool* converged, int* failedStatus);

    // One attempt at the step: how its Newton iterations ended and, once they converged,
    // its error.
    struct Attempt {
        bool converged = false;
        bool evaluationFailed = false;    // a derivative evaluation failed, not the iteration
        double err = slvrConstants::INF;  // infinite while there is no solution
        int failedStatus = 0;             // the failure that left the iterate unusable
    };
    // One stage's corrector: the Newton iteration for zeta at tau. A failed evaluation goes
    // to the system (reportToSystem), whose 0 lets the iteration go on with the derivatives
    // returned; non-finite ones leave the attempt unusable, with an infinite error. Without
    // reportToSystem non-finite derivatives are an infinite error and any other failure is
    // returned. The returned status ends the step.
    int correct(double tau, double coef, double* zeta, double rtol, bool reportToSystem,
                Attempt& a);
    // Bookkeeping of an iteration that did not converge. Returns a status to end the step
    // with, or 0 with *shrink telling whether h must still be reduced.
    int newtonFailed(double hmin, int* retriesAtHMin, bool* shrink);
    // An iteration that only asked for a new Jacobian (NewtonVerdict::refresh): the attempt is
    // repeated with one, and nothing counts as failed.
    bool refreshJacobian() {
        if (!staleJacobian) return false;
        staleJacobian = false;
        needNewJac = true;
        return true;
    }
    // A rejected attempt: h shrinks by the method's rule, by half for an infinite error.
    void reject(double err, double rtol, double hmin, double exponent);
    // After a step without failures: h follows the error when the change is worth a new
    // iteration matrix (more than 20 %, at most fivefold either way, never above HMax); the
    // next step's scaled derivative zNext follows h.
    void adaptStep(double* zNext, double rtol, double hmin, double hmax, double exponent);

    double* z = nullptr;
    double* zNew = nullptr;
    double* dx = nullptr;
    double* wt = nullptr;
    double* scratch = nullptr;
    double* del = nullptr;
    int* pivots = nullptr;
    double* jac = nullptr;
    double* iterMatrix = nullptr;
    stiff::NewtonRate rate;
    stiff::RememberedRate rememberedRate = stiff::RememberedRate::withinToleranceOrLinear;
    bool jacCurrent = false;
    bool needNewJac = false;
    bool needNewLU = false;
    bool staleJacobian = false;

  private:
    void release();
};

}  // namespace odesolver
