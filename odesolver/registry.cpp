// The solver registry, the solver base classes, the error state and the debug table.
#include <cmath>
#include <cstring>
#include <mutex>

#include "odesolver/framework.h"

namespace odesolver {

using namespace zutil;

// ---------------------------------------------------------------------------------------
// Error state and exceptions.

namespace {
int lastError = 0;
int debugFlag = 0;
}  // namespace

int slvrError::get() {
    return lastError;
}

void slvrError::set(int code) {
    lastError = code;
}

const char* slvrException::getMessage() {
    return nullptr;
}

const char* slvrInvParamException::getMessage() {
    return "Invalid parameter specified";
}

const char* slvrOutOfMemoryException::getMessage() {
    return "Out of memory - type HELP MEMORY for your options";
}

// ---------------------------------------------------------------------------------------
// Allocation.

namespace {
[[noreturn]] void outOfMemory() {
    slvrError::set(SLVR_ERR_OUT_OF_MEMORY);
    throw slvrOutOfMemoryException();
}

void* allocZeroed(std::size_t count, std::size_t size) {
    if (count == 0) return nullptr;
    void* p = utCalloc(count, size);
    if (p == nullptr) outOfMemory();
    return p;
}

// Description objects made by the library stay reachable here for the life of the process,
// also after their solver is removed (a program may still hold pointers to them).
void** ownedObjects = nullptr;
std::size_t ownedCount = 0;
}  // namespace

double* allocVector(int n) {
    return static_cast<double*>(
        allocZeroed(n > 0 ? static_cast<std::size_t>(n) : 0, sizeof(double)));
}

int* allocIntVector(int n) {
    return static_cast<int*>(allocZeroed(n > 0 ? static_cast<std::size_t>(n) : 0, sizeof(int)));
}

void* allocObject(std::size_t size) {
    void** grown = static_cast<void**>(utRealloc(ownedObjects, (ownedCount + 1) * sizeof(void*)));
    if (grown == nullptr) outOfMemory();
    ownedObjects = grown;
    void* p = allocZeroed(1, size);
    ownedObjects[ownedCount++] = p;
    return p;
}

bool paramIs(slvrParamInfo* p, const char* name) {
    const char* own = p->getName();
    return own != nullptr && utStrcmpi(own, name) == 0;
}

int firstNonFinite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!utFinite(v[i])) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Solver bases.

slvrSolver::slvrSolver() = default;
slvrSolver::slvrSolver(const slvrSolver&) = default;
slvrSolver& slvrSolver::operator=(const slvrSolver&) = default;
slvrSolver::~slvrSolver() = default;

const char* slvrSolver::getName() {
    return slvrSolverPkg::getSolverName(getId());
}

void* slvrSolver::operator new(std::size_t size) {
    void* p = utCalloc(1, size);
    if (p == nullptr) {
        slvrError::set(SLVR_ERR_OUT_OF_MEMORY);
        throw std::bad_alloc();
    }
    return p;
}

void* slvrSolver::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    void* p = utCalloc(1, size);
    if (p == nullptr) slvrError::set(SLVR_ERR_OUT_OF_MEMORY);
    return p;
}

void slvrSolver::operator delete(void* p) noexcept {
    utFree(p);
}

void slvrSolver::operator delete(void* p, const std::nothrow_t&) noexcept {
    utFree(p);
}

slvrDynEqnSolver::slvrDynEqnSolver() = default;
slvrDynEqnSolver::slvrDynEqnSolver(const slvrDynEqnSolver&) = default;
slvrDynEqnSolver& slvrDynEqnSolver::operator=(const slvrDynEqnSolver&) = default;
slvrDynEqnSolver::~slvrDynEqnSolver() = default;

slvrODESolver::slvrODESolver(slvrSysODE* sys, int paramCount, slvrParamInfo** params)
    : system(sys),
      n(0),
      states(nullptr),
      holdFlags(nullptr),
      HIni(nullptr),
      DoStateProjection(nullptr) {
    for (int i = 0; params != nullptr && i < paramCount; ++i) {
        slvrParamInfo* p = params[i];
        if (p == nullptr) continue;
        if (paramIs(p, "HIni")) {
            void* value = p->getValue();
            if (value == nullptr) {
                slvrError::set(SLVR_ERR_PARAM);
                break;
            }
            HIni = static_cast<double*>(value);
        } else if (paramIs(p, "DoStateProjection")) {
            if (void* value = p->getValue())
                DoStateProjection = static_cast<const unsigned char*>(value);
        }
    }
    if (HIni == nullptr || slvrError::get() != 0) throw slvrInvParamException();
    n = system->getNumStates();
    states = system->getStates();
    holdFlags = system->getStateHoldFlags();
}

slvrODESolver::slvrODESolver(const slvrODESolver&) = default;
slvrODESolver& slvrODESolver::operator=(const slvrODESolver&) = default;
slvrODESolver::~slvrODESolver() = default;

// ---------------------------------------------------------------------------------------
// Registry.

namespace {

class slvrEntry {
  public:
    slvrEntry(char* ownName, slvrSolverPkg::CreateFunction createFn)
        : name(ownName), create(createFn) {}
    slvrEntry(const slvrEntry&) = delete;
    slvrEntry& operator=(const slvrEntry&) = delete;
    // Releases the arrays, not the objects they point to.
    virtual ~slvrEntry() {
        utFree(name);
        utFree(params);
        utFree(diagnostics);
    }

    char* name;
    slvrSolverPkg::CreateFunction create;
    int paramCount = 0;
    slvrParamInfo** params = nullptr;
    int diagnosticCount = 0;
    slvrDiagnosticInfo** diagnostics = nullptr;
};

struct Registry {
    std::mutex lock;
    slvrEntry** entries = nullptr;
    int length = 0;
};

// Created on first use and never freed: solvers may be looked up until the process ends.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

slvrEntry* entryAt(int id) {
    Registry& r = registry();
    if (id < 0 || id >= r.length) return nullptr;
    return r.entries[id];
}

template <class T>
void appendTo(T**& array, int& count, T* item) {
    auto* grown =
        static_cast<T**>(utRealloc(array, (static_cast<std::size_t>(count) + 1) * sizeof(T*)));
    if (grown == nullptr) outOfMemory();
    array = grown;
    array[count++] = item;
}

}  // namespace

int slvrSolverPkg::addSolver(const char* name, CreateFunction create, InfoFunction info) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    int result = slvrConstants::INVALID_ID;
    if (name == nullptr || name[0] == '\0') {
        slvrError::set(SLVR_ERR_NAME_EMPTY);
    } else if (create == nullptr) {
        slvrError::set(SLVR_ERR_CREATE_NULL);
    } else if (getSolverId(name) != -1) {
        slvrError::set(SLVR_ERR_NAME_TAKEN);
    } else {
        try {
            int slot = 0;
            while (slot < r.length && r.entries[slot] != nullptr) ++slot;
            if (slot == r.length) {
                auto* grown = static_cast<slvrEntry**>(utRealloc(
                    r.entries, (static_cast<std::size_t>(r.length) + 1) * sizeof(slvrEntry*)));
                if (grown == nullptr) outOfMemory();
                r.entries = grown;
                r.entries[r.length++] = nullptr;
            }
            // The name is the registry's own copy: a caller's buffer may not outlive it.
            const std::size_t size = std::strlen(name) + 1;
            char* copy = static_cast<char*>(utMalloc(size));
            if (copy == nullptr) outOfMemory();
            std::memcpy(copy, name, size);
            void* memory = utCalloc(1, sizeof(slvrEntry));
            if (memory == nullptr) {
                utFree(copy);
                outOfMemory();
            }
            r.entries[slot] = new (memory) slvrEntry(copy, create);
            result = slot;
            if (info != nullptr) info(result);
        } catch (slvrOutOfMemoryException&) {
            slvrError::set(SLVR_ERR_OUT_OF_MEMORY);
        }
    }
    return result;
}

void slvrSolverPkg::removeSolver(const char* name) {
    const int id = getSolverId(name);
    if (id < 0) return;
    slvrEntry* e = registry().entries[id];
    registry().entries[id] = nullptr;
    e->~slvrEntry();
    utFree(e);
}

slvrSolver* slvrSolverPkg::createSolver(const char* name, slvrSysEqn* system, int paramCount,
                                        slvrParamInfo** params) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Each creation starts clean, so an earlier failure does not fail this one.
    slvrError::set(0);
    const int id = getSolverId(name);
    if (id < 0) {
        slvrError::set(SLVR_ERR_NO_SUCH_SOLVER);
        return nullptr;
    }
    return r.entries[id]->create(system, paramCount, params);
}

void slvrSolverPkg::destroySolver(slvrSolver* solver) {
    delete solver;
}

int slvrSolverPkg::getNumSolvers() {
    Registry& r = registry();
    int count = 0;
    for (int i = 0; i < r.length; ++i)
        if (r.entries[i] != nullptr) ++count;
    return count;
}

int slvrSolverPkg::getSolverId(const char* name) {
    if (name == nullptr) return -1;
    Registry& r = registry();
    for (int i = 0; i < r.length; ++i)
        if (r.entries[i] != nullptr && utStrcmp(r.entries[i]->name, name) == 0) return i;
    return -1;
}

const char* slvrSolverPkg::getSolverName(int id) {
    const slvrEntry* e = entryAt(id);
    return e != nullptr ? e->name : "";
}

int slvrSolverPkg::getNumSolverParams(int id) {
    const slvrEntry* e = entryAt(id);
    return e != nullptr ? e->paramCount : -1;
}

int slvrSolverPkg::getNumSolverParams(const char* name) {
    return getNumSolverParams(getSolverId(name));
}

slvrParamInfo** slvrSolverPkg::getSolverParamInfos(int id) {
    const slvrEntry* e = entryAt(id);
    return e != nullptr ? e->params : nullptr;
}

slvrParamInfo** slvrSolverPkg::getSolverParamInfos(const char* name) {
    return getSolverParamInfos(getSolverId(name));
}

slvrParamInfo* slvrSolverPkg::getSolverParamInfo(int id, const char* param) {
    const slvrEntry* e = entryAt(id);
    if (e == nullptr || param == nullptr) return nullptr;
    for (int i = 0; i < e->paramCount; ++i) {
        const char* own = e->params[i]->getName();
        if (own != nullptr && utStrcmp(own, param) == 0) return e->params[i];
    }
    return nullptr;
}

slvrParamInfo* slvrSolverPkg::getSolverParamInfo(const char* name, const char* param) {
    return getSolverParamInfo(getSolverId(name), param);
}

void slvrSolverPkg::addSolverParam(int id, slvrParamInfo* p) {
    if (slvrEntry* e = entryAt(id)) appendTo(e->params, e->paramCount, p);
}

int slvrSolverPkg::getNumSolverDiagnostics(int id) {
    const slvrEntry* e = entryAt(id);
    return e != nullptr ? e->diagnosticCount : -1;
}

int slvrSolverPkg::getNumSolverDiagnostics(const char* name) {
    return getNumSolverDiagnostics(getSolverId(name));
}

slvrDiagnosticInfo** slvrSolverPkg::getSolverDiagnosticInfos(int id) {
    const slvrEntry* e = entryAt(id);
    return e != nullptr ? e->diagnostics : nullptr;
}

slvrDiagnosticInfo** slvrSolverPkg::getSolverDiagnosticInfos(const char* name) {
    return getSolverDiagnosticInfos(getSolverId(name));
}

void slvrSolverPkg::addSolverDiagnostic(int id, slvrDiagnosticInfo* d) {
    if (slvrEntry* e = entryAt(id)) appendTo(e->diagnostics, e->diagnosticCount, d);
}

// ---------------------------------------------------------------------------------------
// Registration helpers.

void addParams(int id, std::initializer_list<const char*> names) {
    for (const char* name : names)
        slvrSolverPkg::addSolverParam(id, newDescription<slvrParam>(name, nullptr));
}

void addStaticText(int id, const char* name, const char* text) {
    slvrSolverPkg::addSolverDiagnostic(id, newDescription<slvrStaticDiagnostic>(name, text));
}

void addStaticInt(int id, const char* name, int value) {
    slvrSolverPkg::addSolverDiagnostic(id, newDescription<slvrStaticDiagnostic>(name, value));
}

void infoFixedStep(int id, const char* description, int sequence) {
    addParams(id, {"HIni", "DoStateProjection"});
    addStaticText(id, "SolverStep", "Fixed Step");
    addStaticText(id, "Description", description);
    addStaticInt(id, "BuiltinSequence", sequence);
}

// ---------------------------------------------------------------------------------------
// Debug flag and the table of built-in solvers.

namespace {

slvrDiagnosticInfo* findDiagnostic(int id, const char* name) {
    const int count = slvrSolverPkg::getNumSolverDiagnostics(id);
    slvrDiagnosticInfo** diagnostics = slvrSolverPkg::getSolverDiagnosticInfos(id);
    for (int i = 0; i < count; ++i) {
        const char* own = diagnostics[i]->getName();
        if (own != nullptr && utStrcmp(own, name) == 0) return diagnostics[i];
    }
    return nullptr;
}

// Prints the rows of one step kind in their built-in sequence; false after a failed read.
bool printSolverRows(int numSolvers, const char* stepKind) {
    char text[slvrStaticDiagnostic::TEXT_BUFFER_SIZE];
    for (int seq = 0; seq < numSolvers; ++seq) {
        for (int j = 0; j < numSolvers; ++j) {
            slvrDiagnosticInfo* step = findDiagnostic(j, "SolverStep");
            slvrDiagnosticInfo* sequence = findDiagnostic(j, "BuiltinSequence");
            if (step == nullptr || sequence == nullptr) continue;
            int value = 0;
            if (step->getValue(nullptr, text) != 0 || sequence->getValue(nullptr, &value) != 0) {
                utPrintf(" errors detected, aborting\n");
                return false;
            }
            if (utStrcmpi(text, stepKind) != 0 || value != seq) continue;
            slvrDiagnosticInfo* description = findDiagnostic(j, "Description");
            text[0] = '\0';
            if (description != nullptr && description->getValue(nullptr, text) != 0) {
                utPrintf(" errors detected, aborting\n");
                return false;
            }
            utPrintf("\t%-2d\t%-20s\t%s\n", j, slvrSolverPkg::getSolverName(j), text);
            break;
        }
    }
    return true;
}

}  // namespace

extern "C" int slvrGetIsDebug() {
    return debugFlag;
}

extern "C" void slvrSetIsDebug(int flag) {
    debugFlag = flag;
    if (flag == 0) return;
    const int numSolvers = slvrSolverPkg::getNumSolvers();
    utPrintf("\n\t%-2s\t%-20s\t%s\n", "Id", "Name", "Description");
    utPrintf("\t==================================================\n");
    if (!printSolverRows(numSolvers, "Variable Step")) return;
    utPrintf("\t--------------------------------------------------\n");
    if (!printSolverRows(numSolvers, "Fixed Step")) return;
    utPrintf("\t==================================================\n\n");
}

extern "C" const char* const libqvhv_solver_version = "6.5.0.180609";
extern "C" const char* const libqvhv_solver_build_date = "Jun 14 2002";

}  // namespace odesolver
