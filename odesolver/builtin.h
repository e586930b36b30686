// The built-in solvers: each solver unit describes its registration here, and the library's
// start-up registers them in one fixed order, which fixes their ids.
#pragma once

#include "odesolver/odesolver.h"

namespace odesolver {

struct BuiltinSolver {
    const char* name;
    slvrSolverPkg::CreateFunction create;
    slvrSolverPkg::InfoFunction info;
    int* id;  // where the solver class keeps the id its registration returned
};

extern const BuiltinSolver builtinFixedStepDiscrete;
extern const BuiltinSolver builtinVariableStepDiscrete;
extern const BuiltinSolver builtinOde1;
extern const BuiltinSolver builtinOde2;
extern const BuiltinSolver builtinOde3;
extern const BuiltinSolver builtinOde4;
extern const BuiltinSolver builtinOde5;
extern const BuiltinSolver builtinOde23;
extern const BuiltinSolver builtinOde45;
// Stiff and multistep solvers.
extern const BuiltinSolver builtinOde113;
extern const BuiltinSolver builtinOde15s;
extern const BuiltinSolver builtinOde23s;
extern const BuiltinSolver builtinOde23t;
extern const BuiltinSolver builtinOde23tb;

}  // namespace odesolver
