// Library-internal helpers shared by the registry and the solver units.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "odesolver/odesolver.h"
#include "odesolver/zutil.h"

namespace odesolver {

// n zero-filled doubles; a failed allocation sets error 1 and throws slvrOutOfMemoryException.
double* allocVector(int n);
int* allocIntVector(int n);
// Frees and nulls.
template <class T>
void freeVector(T*& p) {
    zutil::utFree(p);
    p = nullptr;
}

// A description object (parameter or diagnostic) owned by the library for the rest of the
// process; failure as for allocVector.
void* allocObject(std::size_t size);
template <class T, class... Args>
T* newDescription(Args... args) {
    return new (allocObject(sizeof(T))) T(args...);
}

// Whether the parameter's name equals name without regard to case.
bool paramIs(slvrParamInfo* p, const char* name);

// Create function of a built-in solver: the system must be of class System (else error 7);
// a construction failure gives null with the code the constructor left.
template <class Solver, class System>
slvrSolver* createBuiltin(slvrSysEqn* system, int paramCount, slvrParamInfo** params) {
    auto* sys = dynamic_cast<System*>(system);
    if (sys == nullptr) {
        slvrError::set(SLVR_ERR_WRONG_SYSTEM);
        return nullptr;
    }
    try {
        return new (std::nothrow) Solver(sys, paramCount, params);
    } catch (slvrException&) {
        return nullptr;
    }
}

// Registration helpers for info functions.
void addParams(int id, std::initializer_list<const char*> names);
void addStaticText(int id, const char* name, const char* text);
void addStaticInt(int id, const char* name, int value);
// "HIni", "DoStateProjection"; "SolverStep" "Fixed Step", the description and the sequence.
void infoFixedStep(int id, const char* description, int sequence);
// The variable-step parameter list, "SolverStep" "Variable Step" and the dynamic diagnostics
// of every variable-step solver; the caller adds its own after them.
void infoVarStep(int id);

// Copies n doubles; nothing for an empty system (whose vectors may be null).
inline void copyVector(double* to, const double* from, int n) {
    if (n > 0) std::memcpy(to, from, sizeof(double) * static_cast<std::size_t>(n));
}

// Whether a state or derivative vector holds an infinite or NaN entry; its index or -1.
int firstNonFinite(const double* v, int n);

// The solver as a Solver, or null for one of another class. Hosts read diagnostics after every
// step, so whether the last concrete class seen (per thread) is a Solver is kept and the class
// hierarchy is walked again only when another class comes.
template <class Solver>
const Solver* solverAs(const slvrSolver* s) {
    struct Seen {
        const std::type_info* type = nullptr;
        bool isSolver = false;
    };
    thread_local Seen seen;
    if (s == nullptr) return nullptr;
    const std::type_info& type = typeid(*s);
    if (seen.type != &type) seen = {&type, dynamic_cast<const Solver*>(s) != nullptr};
    return seen.isSolver ? static_cast<const Solver*>(s) : nullptr;
}

// The getter of a dynamic diagnostic that solvers of class Solver keep in a member: its value is
// copied out for such a solver, and nothing is written for any other.
template <class Solver, auto member>
int readDiagnostic(const slvrSolver* s, void* out) {
    if (auto* v = solverAs<Solver>(s)) {
        using T = std::remove_cvref_t<decltype(v->*member)>;
        *static_cast<T*>(out) = v->*member;
    }
    return 0;
}

// What every variable-step method keeps of its step: the time, states and step size at the
// start, the time and states at the end, and the accessors that report them. A method reports
// the derivative vectors it keeps itself (none by default).
class slvrSteppedODE : public slvrVarStepODE {
  public:
    double getCurrentTime() override { return t; }
    double* getCurrentStates() override { return x; }
    double getStepSize() override { return h; }
    double getNewTime() override { return tNew; }
    double* getNewStates() override { return xNew; }

  protected:
    using slvrVarStepODE::slvrVarStepODE;

    // A step that ends in failure leaves the system's states where it started.
    int abandon(int code) {
        copyVector(states, x, n);
        return code;
    }

    double t = 0.0;
    double tNew = 0.0;
    double* x = nullptr;
    double* xNew = nullptr;
    double h = -1.0;
};

}  // namespace odesolver
