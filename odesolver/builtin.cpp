// Library start-up: registers the built-in solvers (their order gives ids 0 to 13), then
// sets the exported constants.
#include "odesolver/builtin.h"

#include <cmath>

#include "odesolver/zutil.h"

namespace odesolver {

namespace {

const BuiltinSolver* const builtinOrder[] = {
    &builtinFixedStepDiscrete,  // 0
    &builtinVariableStepDiscrete,
    &builtinOde1,
    &builtinOde113,
    &builtinOde15s,
    &builtinOde2,  // 5
    &builtinOde23,
    &builtinOde23s,
    &builtinOde23t,
    &builtinOde23tb,
    &builtinOde3,  // 10
    &builtinOde4,
    &builtinOde45,
    &builtinOde5,
};

struct RegisterBuiltins {
    RegisterBuiltins() {
        for (const BuiltinSolver* s : builtinOrder)
            *s->id = slvrSolverPkg::addSolver(s->name, s->create, s->info);
    }
} registerBuiltins;

}  // namespace

double slvrConstants::EPS = zutil::utGetEps();
double slvrConstants::SQRT_EPS = std::sqrt(zutil::utGetEps());
double slvrConstants::REAL_MIN = zutil::utGetRealMin();
double slvrConstants::INF = zutil::utGetInf();
double slvrConstants::MINUS_INF = zutil::utGetMinusInf();
int slvrConstants::INVALID_ID = -1;

}  // namespace odesolver
