// The stiff and multistep solvers keep their registry rows (names, ids, parameters and
// diagnostics) but cannot be created yet: creation fails with "no solver of that name".
// Each is replaced by its own unit when its method is added.
#include "odesolver/builtin.h"
#include "odesolver/framework.h"

namespace odesolver {

namespace {

slvrSolver* createUnavailable(slvrSysEqn* system, int, slvrParamInfo**) {
    slvrError::set(dynamic_cast<slvrSysODE*>(system) == nullptr ? SLVR_ERR_WRONG_SYSTEM
                                                                : SLVR_ERR_NO_SUCH_SOLVER);
    return nullptr;
}

// No solver object exists, so there is nothing to report.
int newtonLimitingStateIndex(const slvrSolver*, void*) {
    return 0;
}

void infoVariableStep(int id, const char* description, int sequence, bool newton) {
    infoVarStep(id);
    addStaticText(id, "Description", description);
    addStaticInt(id, "BuiltinSequence", sequence);
    if (newton)
        slvrSolverPkg::addSolverDiagnostic(
            id, newDescription<slvrDynamicDiagnostic>("NewtonLimitingStateIndex",
                                                      &newtonLimitingStateIndex));
}

void infoOde113(int id) {
    infoVariableStep(id, "ode113 (Adams)", 3, false);
}

void infoOde15s(int id) {
    infoVariableStep(id, "ode15s (stiff/NDF)", 4, true);
    addParams(id, {"MaxOrder"});
}

void infoOde23s(int id) {
    infoVariableStep(id, "ode23s (stiff/Mod. Rosenbrock)", 5, false);
}
void infoOde23t(int id) {
    infoVariableStep(id, "ode23t (mod. stiff/Trapezoidal)", 6, true);
}
void infoOde23tb(int id) {
    infoVariableStep(id, "ode23tb (stiff/TR-BDF2)", 7, true);
}

int ode113Id = -1, ode15sId = -1, ode23sId = -1, ode23tId = -1, ode23tbId = -1;

}  // namespace

constinit const BuiltinSolver builtinOde113 = {"ode113", &createUnavailable, &infoOde113,
                                               &ode113Id};
constinit const BuiltinSolver builtinOde15s = {"ode15s", &createUnavailable, &infoOde15s,
                                               &ode15sId};
constinit const BuiltinSolver builtinOde23s = {"ode23s", &createUnavailable, &infoOde23s,
                                               &ode23sId};
constinit const BuiltinSolver builtinOde23t = {"ode23t", &createUnavailable, &infoOde23t,
                                               &ode23tId};
constinit const BuiltinSolver builtinOde23tb = {"ode23tb", &createUnavailable, &infoOde23tb,
                                                &ode23tbId};

}  // namespace odesolver
