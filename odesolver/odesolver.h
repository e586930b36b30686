// odesolver: named ODE and algebraic-loop solvers for block-diagram simulation programs.
//
// The program implements a system (slvrSysODE or slvrSysDisc), describes its settings with
// slvrParamInfo objects pointing at its own storage, creates a solver by name through
// slvrSolverPkg, calls step once per major step and reads diagnostics between steps.
// Errors: a process-wide last-error code (slvrError), null or -1 from the factories, and the
// int status codes that step and the system callbacks return (0 success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#define ODESOLVER_API __attribute__((visibility("default")))

namespace odesolver {

class slvrSolver;
class slvrDynEqnSolver;
class slvrZeroCross;

// ---------------------------------------------------------------------------------------
// System side: abstract classes the calling program derives from.

class ODESOLVER_API slvrSysEqn {
  protected:
    slvrSysEqn();

  public:
    slvrSysEqn(const slvrSysEqn&);
    slvrSysEqn& operator=(const slvrSysEqn&);
    virtual int getNumEquations() const = 0;
    virtual ~slvrSysEqn();
};

class ODESOLVER_API slvrSysDynEqn : public slvrSysEqn {
  protected:
    slvrSysDynEqn();

  public:
    slvrSysDynEqn(const slvrSysDynEqn&);
    slvrSysDynEqn& operator=(const slvrSysDynEqn&);
    ~slvrSysDynEqn() override;
    virtual void setTime(double t) = 0;
    virtual double getTime() = 0;
    virtual double getStopTime() = 0;
    virtual int getNumZcSignals() = 0;
    // One entry per signal: > 0 rising crossings only, < 0 falling only, 0 both.
    virtual const int* getZcDirections() = 0;
    virtual bool needsZcSignalReset() = 0;
    virtual int computeZeroCrossingSignals(slvrDynEqnSolver* solver, double* signals, double t,
                                           bool intermediate) = 0;
    virtual int handleZeroCrossingEvents(slvrDynEqnSolver* solver, int count, const int* indices,
                                         double tLeft, double tRight) = 0;
    // Called when a step fails; 0 lets the solver go on, anything else ends the step with it.
    virtual int handleError(slvrSolver* solver, int code);
    virtual int logData(slvrSolver* solver, double t, bool refined);
};

// A system with continuous states.
class ODESOLVER_API slvrSysODE : public slvrSysDynEqn {
  protected:
    slvrSysODE();

  public:
    slvrSysODE(const slvrSysODE&);
    slvrSysODE& operator=(const slvrSysODE&);
    ~slvrSysODE() override;
    int getNumEquations() const override;
    // Interpolates the solver's states at t into the state vector, then evaluates the signals.
    int computeZeroCrossingSignals(slvrDynEqnSolver* solver, double* signals, double t,
                                   bool intermediate) override;
    int handleZeroCrossingEvents(slvrDynEqnSolver* solver, int count, const int* indices,
                                 double tLeft, double tRight) override;
    virtual int getNumStates() = 0;
    virtual double* getStates() = 0;
    virtual const bool* getStateHoldFlags() = 0;
    // x is null or the system's own state vector: both mean the states held there.
    virtual int computeDerivatives(double* dx, double t, const double* x, bool intermediate) = 0;
    virtual int computeJacobian(double* jacobian, double t, const double* x, const double* dx,
                                bool) = 0;
    virtual int projectStates(double t, double* x, bool interpolated, bool majorStep);
    virtual bool needsDerivativeReset() = 0;
    virtual int computeZcSignalsAt(double* signals, double t, const double* x,
                                   bool intermediate) = 0;
    virtual int handleZcEvents(int count, const int* indices, double tLeft, double* xLeft,
                               double tRight, double* xRight) = 0;
};

// A system without continuous states.
class ODESOLVER_API slvrSysDisc : public slvrSysDynEqn {
  protected:
    slvrSysDisc();

  public:
    slvrSysDisc(const slvrSysDisc&);
    slvrSysDisc& operator=(const slvrSysDisc&);
    ~slvrSysDisc() override;
    int getNumEquations() const override;
    int computeZeroCrossingSignals(slvrDynEqnSolver* solver, double* signals, double t,
                                   bool intermediate) override;
    int handleZeroCrossingEvents(slvrDynEqnSolver* solver, int count, const int* indices,
                                 double tLeft, double tRight) override;
    virtual int computeZcSignalsAt(double* signals, double t, bool intermediate) = 0;
    virtual int handleZcEvents(int count, const int* indices, double tLeft, double tRight) = 0;
};

// ---------------------------------------------------------------------------------------
// Parameters: a name and a pointer to the caller's storage, read at every use.
// Value types: double for HIni, HMin, HMax, RelTol; n doubles for AbsTol; n one-byte flags
// for AutoAbsTol; one byte for DoStateProjection; int for Refine and MaxOrder.

class ODESOLVER_API slvrParamInfo {
  public:
    slvrParamInfo();
    slvrParamInfo(const slvrParamInfo&);
    slvrParamInfo& operator=(const slvrParamInfo&);
    virtual const char* getName() = 0;
    virtual int setValue(void* value) = 0;
    virtual void* getValue() = 0;

  protected:
    ~slvrParamInfo();
};

class ODESOLVER_API slvrParam : public slvrParamInfo {
  public:
    slvrParam(const char* name, void* value = nullptr);
    slvrParam(const slvrParam&);
    slvrParam& operator=(const slvrParam&);
    const char* getName() override;
    int setValue(void* value) override;
    void* getValue() override;
    virtual ~slvrParam();

  private:
    const char* name_;  // not owned
    void* value_;       // not owned
};

// ---------------------------------------------------------------------------------------
// Diagnostics: solver facts and run-time figures, read with getValue(solver, out).

class ODESOLVER_API slvrDiagnosticInfo {
  public:
    slvrDiagnosticInfo();
    slvrDiagnosticInfo(const slvrDiagnosticInfo&);
    slvrDiagnosticInfo& operator=(const slvrDiagnosticInfo&);
    virtual const char* getName() = 0;
    virtual int getValue(const slvrSolver* solver, void* out) = 0;

  protected:
    ~slvrDiagnosticInfo();
};

class ODESOLVER_API slvrDiagnostic : public slvrDiagnosticInfo {
  protected:
    slvrDiagnostic();

  public:
    slvrDiagnostic(const slvrDiagnostic&);
    slvrDiagnostic& operator=(const slvrDiagnostic&);
    virtual ~slvrDiagnostic();
};

class ODESOLVER_API slvrStaticDiagnostic : public slvrDiagnostic {
  public:
    // Text values are copied into the caller's buffer, which must hold this many bytes;
    // longer texts are cut to fit, always with their terminating zero.
    static constexpr std::size_t TEXT_BUFFER_SIZE = 128;
    enum Kind { TEXT = 0, INTEGER = 1 };
    slvrStaticDiagnostic(const char* name, const char* text);
    slvrStaticDiagnostic(const char* name, int value);
    slvrStaticDiagnostic(const slvrStaticDiagnostic&);
    slvrStaticDiagnostic& operator=(const slvrStaticDiagnostic&);
    const char* getName() override;
    int getValue(const slvrSolver* solver, void* out) override;

  private:
    const char* name_;
    std::intptr_t value_;  // the text pointer or the integer
    int kind_;
};

class ODESOLVER_API slvrDynamicDiagnostic : public slvrDiagnostic {
  public:
    using Getter = int (*)(const slvrSolver* solver, void* out);
    slvrDynamicDiagnostic(const char* name, Getter getter);
    slvrDynamicDiagnostic(const slvrDynamicDiagnostic&);
    slvrDynamicDiagnostic& operator=(const slvrDynamicDiagnostic&);
    const char* getName() override;
    int getValue(const slvrSolver* solver, void* out) override;

  private:
    const char* name_;
    Getter getter_;
};

// ---------------------------------------------------------------------------------------
// Errors and constants.

// Last-error codes.
enum slvrErrorCode {
    SLVR_ERR_OUT_OF_MEMORY = 1,
    SLVR_ERR_NAME_EMPTY = 3,
    SLVR_ERR_CREATE_NULL = 4,
    SLVR_ERR_NAME_TAKEN = 5,
    SLVR_ERR_NO_SUCH_SOLVER = 6,
    SLVR_ERR_WRONG_SYSTEM = 7,
    SLVR_ERR_ZC_PARAM = 8,
    SLVR_ERR_PARAM = 11,
    SLVR_ERR_NONFINITE = 13,
    SLVR_ERR_TOLERANCE_AT_HMIN = 15,
    SLVR_ERR_NEWTON_AT_HMIN = 16,
};

// The process-wide last-error code. The library only sets it; slvrSolverPkg::createSolver
// starts each creation from 0.
class ODESOLVER_API slvrError {
  public:
    static int get();
    static void set(int code);
};

class ODESOLVER_API slvrException {
  public:
    virtual const char* getMessage();
};

class ODESOLVER_API slvrInvParamException : public slvrException {
  public:
    const char* getMessage() override;
};

class ODESOLVER_API slvrOutOfMemoryException : public slvrException {
  public:
    const char* getMessage() override;
};

struct ODESOLVER_API slvrConstants {
    static double EPS;
    static double SQRT_EPS;
    static double REAL_MIN;
    static double INF;
    static double MINUS_INF;
    static int INVALID_ID;
};

// ---------------------------------------------------------------------------------------
// Solvers.

class ODESOLVER_API slvrSolver {
  protected:
    slvrSolver();

  public:
    slvrSolver(const slvrSolver&);
    slvrSolver& operator=(const slvrSolver&);
    virtual int getId() = 0;
    // The registry name of getId's id.
    virtual const char* getName();
    virtual ~slvrSolver();

    // Solver objects live in the library's zero-filled storage.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
};

class ODESOLVER_API slvrDynEqnSolver : public slvrSolver {
  protected:
    slvrDynEqnSolver();

  public:
    slvrDynEqnSolver(const slvrDynEqnSolver&);
    slvrDynEqnSolver& operator=(const slvrDynEqnSolver&);
    ~slvrDynEqnSolver() override;
    // One major step; reinit after the program changed the system's time or states itself.
    virtual int step(bool reinit) = 0;
};

class ODESOLVER_API slvrODESolver : public slvrDynEqnSolver {
  protected:
    // Reads "HIni" (required) and "DoStateProjection"; throws slvrInvParamException.
    slvrODESolver(slvrSysODE* system, int paramCount, slvrParamInfo** params);

  public:
    slvrODESolver(const slvrODESolver&);
    slvrODESolver& operator=(const slvrODESolver&);
    ~slvrODESolver() override;
    // States at t into x; a null x means the system's state vector.
    virtual int interpolate(double* x, double t) = 0;

  protected:
    bool projectionOn() const { return DoStateProjection != nullptr && *DoStateProjection != 0; }

    slvrSysODE* system;
    int n;
    double* states;
    const bool* holdFlags;
    double* HIni;
    const unsigned char* DoStateProjection;
};

// Base of the variable-step ODE solvers: tolerances, step-size limits, diagnostics, the
// start and end of every major step (tolerance scaling, HMin floor, zero-crossing location,
// refined output) and the step trace.
class ODESOLVER_API slvrVarStepODE : public slvrODESolver {
  protected:
    // Reads "HMin", "HMax", "RelTol", "AbsTol", "AutoAbsTol" (all required) and "Refine".
    slvrVarStepODE(slvrSysODE* system, int paramCount, slvrParamInfo** params);

  public:
    slvrVarStepODE(const slvrVarStepODE&) = delete;
    slvrVarStepODE& operator=(const slvrVarStepODE&) = delete;
    ~slvrVarStepODE() override;
    virtual int beginStep(bool reinit, double relTol, double* absTol, double* t0, double* x0,
                          double* dx0);
    // The step size to try from t: h within [HMin, HMax], or exactly the distance to the stop
    // time when that is close; always positive.
    virtual double limitStep(double t, double h);
    virtual int endStep(double t0, double* t1, double* x1, bool intermediate);
    virtual double getCurrentTime();
    virtual double* getCurrentStates();
    virtual double* getCurrentDerivatives();
    virtual double getStepSize();
    virtual double getNewTime();
    virtual double* getNewStates();
    virtual double* getNewDerivatives();
    // Trace line: 0 step start, 1 failed trial, 2 accepted trial, other values step end.
    virtual void printStep(int kind);

  protected:
    // Whether the last endStep cut the step at a located zero crossing.
    bool eventLocated() const;
    // The zero-crossing detector's ceiling for the next step, or h without a detector.
    double capByDetector(double h) const;

    // What the event handled by the last endStep leaves for the next step: nothing, a step
    // cut short at the crossing (the solution goes on smoothly from there), or states the
    // system changed (the solution jumped; a method's history and step size no longer hold).
    enum class AfterEvent { none, cut, jumped };
    // Read once at the start of a step, after beginStep; the answer is cleared. The derivative
    // dx0 kept from a step cut at an event belongs to its uncut end: it is evaluated again at
    // the step start unless beginStep just did. The evaluation's status is returned.
    int resumeAfterEvent(double* dx0, AfterEvent* after);
    // What the event handled by the endStep just done left, for a method to prepare the next
    // step while it still has this step's data.
    AfterEvent pendingEvent() const { return afterEvent_; }

    // The error test of one attempt at a step: accept within tolerance; at HMin the system
    // decides (status 15) and a step taken anyway counts as failed, except that an attempt
    // with non-finite states (failedStatus, a status 13 the system let pass) is never taken.
    enum class Verdict { accept, reject, stop };
    Verdict judgeAttempt(double err, double rtol, double h, double hmin, int failedStatus,
                         int* stopCode);
    // A trial's derivative evaluation that returned status goes to the system; a non-zero
    // answer is returned. On 0 the trial goes on with the derivatives result holds, and
    // *usable tells whether it can (all finite); an unusable trial has an infinite error
    // (MaxError) and is never accepted.
    int absorbEvaluationFailure(int status, const double* result, bool* usable);

    double* HMax;
    double* HMin;
    double* RelTol;
    double* AbsTol;
    const unsigned char* AutoAbsTol;
    int* Refine;
    double MaxError;
    int MaxErrorStateIndex;
    int NonFiniteStateIndex;
    double FailedStepSize;
    int NumFailedSteps;
    slvrZeroCross* detector;
    double* work;

  private:
    friend struct slvrVarStepDiagnostics;
    AfterEvent afterEvent_ = AfterEvent::none;
    bool derivativesReset_ = false;  // by the last beginStep
    // The bracket's end states as the method interpolated them, before the system's handler.
    double* eventEnds_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Registry of named solvers. Ids are slot indices; the built-in solvers take ids 0 to 13
// when the library is loaded.

class ODESOLVER_API slvrSolverPkg {
  public:
    using CreateFunction = slvrSolver* (*)(slvrSysEqn* system, int paramCount,
                                           slvrParamInfo** params);
    using InfoFunction = void (*)(int id);

    // The new id, or -1 with the error code set. The name is copied.
    static int addSolver(const char* name, CreateFunction create, InfoFunction info);
    static void removeSolver(const char* name);
    static slvrSolver* createSolver(const char* name, slvrSysEqn* system, int paramCount,
                                    slvrParamInfo** params);
    static void destroySolver(slvrSolver* solver);
    static int getNumSolvers();
    static int getSolverId(const char* name);
    static const char* getSolverName(int id);
    static int getNumSolverParams(int id);
    static int getNumSolverParams(const char* name);
    static slvrParamInfo** getSolverParamInfos(int id);
    static slvrParamInfo** getSolverParamInfos(const char* name);
    static slvrParamInfo* getSolverParamInfo(int id, const char* param);
    static slvrParamInfo* getSolverParamInfo(const char* name, const char* param);
    static void addSolverParam(int id, slvrParamInfo* p);
    static int getNumSolverDiagnostics(int id);
    static int getNumSolverDiagnostics(const char* name);
    static slvrDiagnosticInfo** getSolverDiagnosticInfos(int id);
    static slvrDiagnosticInfo** getSolverDiagnosticInfos(const char* name);
    static void addSolverDiagnostic(int id, slvrDiagnosticInfo* d);
};

// ---------------------------------------------------------------------------------------
// Algebraic loops g(x) = 0.

// Writes g(x) into residual; 0 on success, anything else aborts the solve and is returned.
using AlgLoopResidualFunction = int (*)(void* user1, void* user2, double* residual,
                                        const double* x);
// Evaluates F at the caller's current vector (which numjac perturbs in place).
using NumjacFunction = int (*)(void* userData, double* F);

struct AlgLoopData {
    int n;
    double* x;  // initial guess on entry, solution on return
    double* trial;
    double* workA;
    double* workB;
    double* workC;
    double* predicted;
    double* tau;
    double* qrWork;
    double* g;  // residual at x
    double* gTrial;
    double* qtf;
    double* p;
    double* gradient;
    double* fac;
    double* J;   // n*n, column by column; allocated by the caller
    double* QR;  // n*n; allocated by the caller
    double maxXNorm;
    int verbosity;  // 0 silent, >= 1 success report, >= 2 start values, >= 3 Jacobians
    void* user1;
    void* user2;
};

extern "C" {

ODESOLVER_API int createAlgLoopData(AlgLoopData* data, int n);
ODESOLVER_API void destroyAlgLoopData(AlgLoopData* data);
// 0 converged, 1 stopped without convergence, or the residual function's code.
ODESOLVER_API int solveAlgLoopTR(AlgLoopData* data, AlgLoopResidualFunction residual,
                                 bool* converged, bool* residualStale);
ODESOLVER_API int solveAlgLoopLS(AlgLoopData* data, AlgLoopResidualFunction residual,
                                 bool* converged, bool* residualStale);
// Forward-difference Jacobian dFdy (n*n, column by column) with adaptive increments fac.
ODESOLVER_API int numjac(NumjacFunction function, void* userData, double* y, const double* Fy,
                         double* fac, double* work, int n, const double* thresh, const bool* skip,
                         double* dFdy);

ODESOLVER_API int slvrGetIsDebug();
// A non-zero flag prints the table of the built-in solvers.
ODESOLVER_API void slvrSetIsDebug(int flag);

ODESOLVER_API extern const char* const libqvhv_solver_version;
ODESOLVER_API extern const char* const libqvhv_solver_build_date;

}  // extern "C"

}  // namespace odesolver
