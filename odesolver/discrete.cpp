// Solvers for systems without continuous states: they move the system's time from one stop
// time to the next; the variable-step one adds refined output and zero-crossing location.
#include "odesolver/builtin.h"
#include "odesolver/varstep.h"

namespace odesolver {

class slvrFixStepDisc : public slvrDynEqnSolver {
  public:
    slvrFixStepDisc(slvrSysDisc* sys, int, slvrParamInfo**) : system(sys) {}
    int getId() override { return registeredId; }
    int step(bool) override {
        system->setTime(system->getStopTime());
        return 0;
    }

    static int registeredId;

  private:
    slvrSysDisc* system;
};

int slvrFixStepDisc::registeredId = -1;

class slvrVarStepDisc : public slvrDynEqnSolver {
  public:
    slvrVarStepDisc(slvrSysDisc* sys, int paramCount, slvrParamInfo** params);
    slvrVarStepDisc(const slvrVarStepDisc&) = delete;
    slvrVarStepDisc& operator=(const slvrVarStepDisc&) = delete;
    ~slvrVarStepDisc() override;
    int getId() override { return registeredId; }
    int step(bool reinit) override;

    static int registeredId;

  private:
    int* Refine = nullptr;
    slvrSysDisc* system;
    slvrZeroCross* detector = nullptr;
};

int slvrVarStepDisc::registeredId = -1;

slvrVarStepDisc::slvrVarStepDisc(slvrSysDisc* sys, int paramCount, slvrParamInfo** params)
    : system(sys) {
    for (int i = 0; params != nullptr && i < paramCount; ++i) {
        if (params[i] == nullptr || !paramIs(params[i], "Refine")) continue;
        void* value = params[i]->getValue();
        if (value == nullptr) slvrError::set(SLVR_ERR_PARAM);
        Refine = static_cast<int*>(value);
        break;
    }
    if (slvrError::get() != 0) throw slvrInvParamException();
    if (system->getNumZcSignals() > 0) detector = newDetector(system, paramCount, params);
}

slvrVarStepDisc::~slvrVarStepDisc() {
    deleteDetector(detector);
}

int slvrVarStepDisc::step(bool) {
    const double t0 = system->getTime();
    const double t1 = system->getStopTime();
    if (detector == nullptr) {
        if (Refine != nullptr && *Refine > 1) {
            const int refine = *Refine;
            for (int i = 1; i < refine; ++i) {
                const int r = system->logData(this, t0 + i * (t1 - t0) / refine, true);
                if (r != 0) return r;
            }
        }
        system->setTime(t1);
        return 0;
    }
    int r;
    if (system->needsZcSignalReset()) {
        detector->tL = t0;
        if ((r = system->computeZcSignalsAt(detector->sigL, t0, false)) != 0) return r;
    }
    if ((r = system->computeZcSignalsAt(detector->sigR, t1, true)) != 0) return r;
    detector->tR = t1;
    if ((r = detector->locate(system, this)) != 0) return r;
    if (detector->numEvents == 0) {
        system->setTime(t1);
        return 0;
    }
    r = system->handleZcEvents(detector->numEvents, detector->eventIndex, detector->tL,
                               detector->tR);
    if (r != 0) return r;
    system->setTime(detector->tR);
    return 0;
}

namespace {
void infoFixStepDisc(int id) {
    addStaticText(id, "SolverStep", "Fixed Step");
    addStaticText(id, "Description", "discrete (no continuous states)");
    addStaticInt(id, "BuiltinSequence", 0);
}

void infoVarStepDisc(int id) {
    addParams(id, {"Refine", "HMax"});
    addStaticText(id, "SolverStep", "Variable Step");
    addStaticText(id, "Description", "discrete (no continuous states)");
    addStaticInt(id, "BuiltinSequence", 0);
}
}  // namespace

constinit const BuiltinSolver builtinFixedStepDiscrete = {
    "FixedStepDiscrete", &createBuiltin<slvrFixStepDisc, slvrSysDisc>, &infoFixStepDisc,
    &slvrFixStepDisc::registeredId};

constinit const BuiltinSolver builtinVariableStepDiscrete = {
    "VariableStepDiscrete", &createBuiltin<slvrVarStepDisc, slvrSysDisc>, &infoVarStepDisc,
    &slvrVarStepDisc::registeredId};

}  // namespace odesolver
