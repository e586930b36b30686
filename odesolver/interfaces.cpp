// Default bodies of the system classes, and the parameter and diagnostic classes.
#include "odesolver/odesolver.h"
#include "odesolver/zutil.h"

namespace odesolver {

using zutil::utStrcpy;

slvrSysEqn::slvrSysEqn() = default;
slvrSysEqn::slvrSysEqn(const slvrSysEqn&) = default;
slvrSysEqn& slvrSysEqn::operator=(const slvrSysEqn&) = default;
slvrSysEqn::~slvrSysEqn() = default;

slvrSysDynEqn::slvrSysDynEqn() = default;
slvrSysDynEqn::slvrSysDynEqn(const slvrSysDynEqn&) = default;
slvrSysDynEqn& slvrSysDynEqn::operator=(const slvrSysDynEqn&) = default;
slvrSysDynEqn::~slvrSysDynEqn() = default;

int slvrSysDynEqn::handleError(slvrSolver*, int code) {
    return code;
}

int slvrSysDynEqn::logData(slvrSolver*, double, bool) {
    return 0;
}

slvrSysODE::slvrSysODE() = default;
slvrSysODE::slvrSysODE(const slvrSysODE&) = default;
slvrSysODE& slvrSysODE::operator=(const slvrSysODE&) = default;
slvrSysODE::~slvrSysODE() = default;

int slvrSysODE::getNumEquations() const {
    return const_cast<slvrSysODE*>(this)->getNumStates();
}

int slvrSysODE::computeZeroCrossingSignals(slvrDynEqnSolver* solver, double* signals, double t,
                                           bool intermediate) {
    // Only ODE solvers serve an ODE system, so the cast always holds for the library's own
    // solvers; a program calling this with another solver gets the signals at its states.
    if (auto* ode = dynamic_cast<slvrODESolver*>(solver)) {
        const int r = ode->interpolate(nullptr, t);
        if (r != 0) return r;
    }
    return computeZcSignalsAt(signals, t, getStates(), intermediate);
}

int slvrSysODE::handleZeroCrossingEvents(slvrDynEqnSolver*, int, const int*, double, double) {
    return 0;
}

int slvrSysODE::projectStates(double, double*, bool, bool) {
    return 0;
}

slvrSysDisc::slvrSysDisc() = default;
slvrSysDisc::slvrSysDisc(const slvrSysDisc&) = default;
slvrSysDisc& slvrSysDisc::operator=(const slvrSysDisc&) = default;
slvrSysDisc::~slvrSysDisc() = default;

int slvrSysDisc::getNumEquations() const {
    return 0;
}

int slvrSysDisc::computeZeroCrossingSignals(slvrDynEqnSolver*, double* signals, double t,
                                            bool intermediate) {
    return computeZcSignalsAt(signals, t, intermediate);
}

int slvrSysDisc::handleZeroCrossingEvents(slvrDynEqnSolver*, int count, const int* indices,
                                          double tLeft, double tRight) {
    return handleZcEvents(count, indices, tLeft, tRight);
}

slvrParamInfo::slvrParamInfo() = default;
slvrParamInfo::slvrParamInfo(const slvrParamInfo&) = default;
slvrParamInfo& slvrParamInfo::operator=(const slvrParamInfo&) = default;
slvrParamInfo::~slvrParamInfo() = default;

slvrParam::slvrParam(const char* name, void* value) : name_(name), value_(value) {}
slvrParam::slvrParam(const slvrParam&) = default;
slvrParam& slvrParam::operator=(const slvrParam&) = default;
slvrParam::~slvrParam() = default;

const char* slvrParam::getName() {
    return name_;
}

int slvrParam::setValue(void* value) {
    value_ = value;
    return 0;
}

void* slvrParam::getValue() {
    return value_;
}

slvrDiagnosticInfo::slvrDiagnosticInfo() = default;
slvrDiagnosticInfo::slvrDiagnosticInfo(const slvrDiagnosticInfo&) = default;
slvrDiagnosticInfo& slvrDiagnosticInfo::operator=(const slvrDiagnosticInfo&) = default;
slvrDiagnosticInfo::~slvrDiagnosticInfo() = default;

slvrDiagnostic::slvrDiagnostic() = default;
slvrDiagnostic::slvrDiagnostic(const slvrDiagnostic&) = default;
slvrDiagnostic& slvrDiagnostic::operator=(const slvrDiagnostic&) = default;
slvrDiagnostic::~slvrDiagnostic() = default;

slvrStaticDiagnostic::slvrStaticDiagnostic(const char* name, const char* text)
    : name_(name), value_(reinterpret_cast<std::intptr_t>(text)), kind_(TEXT) {}

slvrStaticDiagnostic::slvrStaticDiagnostic(const char* name, int value)
    : name_(name), value_(value), kind_(INTEGER) {}

slvrStaticDiagnostic::slvrStaticDiagnostic(const slvrStaticDiagnostic&) = default;
slvrStaticDiagnostic& slvrStaticDiagnostic::operator=(const slvrStaticDiagnostic&) = default;

const char* slvrStaticDiagnostic::getName() {
    return name_;
}

int slvrStaticDiagnostic::getValue(const slvrSolver*, void* out) {
    if (kind_ == TEXT) {
        const char* text = reinterpret_cast<const char*>(value_);
        utStrcpy(static_cast<char*>(out), text != nullptr ? text : "", TEXT_BUFFER_SIZE);
    } else {
        *static_cast<int*>(out) = static_cast<int>(value_);
    }
    return 0;
}

slvrDynamicDiagnostic::slvrDynamicDiagnostic(const char* name, Getter getter)
    : name_(name), getter_(getter) {}

slvrDynamicDiagnostic::slvrDynamicDiagnostic(const slvrDynamicDiagnostic&) = default;
slvrDynamicDiagnostic& slvrDynamicDiagnostic::operator=(const slvrDynamicDiagnostic&) = default;

const char* slvrDynamicDiagnostic::getName() {
    return name_;
}

int slvrDynamicDiagnostic::getValue(const slvrSolver* solver, void* out) {
    return getter_(solver, out);
}

}  // namespace odesolver
