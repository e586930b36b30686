/*
 * Raises the runtime's errors, remembers the latest one and prints warnings that are not switched
 * off. The raising helpers end in a throw of RuntimeError or StageError, and the base constructor
 * copies message and identifier into one record shared by all threads and guarded by a mutex.
 * Warnings take a separate path: a set of switched-off identifiers is consulted before anything is
 * printed.
 */
#include "errors.h"

#include <mutex>
#include <set>

#include "print.h"

namespace platform::runtime {

namespace {
// Errors may be raised on several threads at once (a step's calibration beside its writing).
std::mutex lastErrorLock;
// The reference leads to the shared record itself, so callers hold lastErrorLock for as long as
// they use it.
LastError& lastErrorState() {
    static LastError state;
    return state;
}
std::set<std::string>& warningsOff() {
    static std::set<std::string> off;
    return off;
}
}  // namespace

RuntimeError::RuntimeError(const std::string& message, std::string identifier, std::string file,
                           int line)
    : std::runtime_error(message),
      message_(message),
      identifier_(std::move(identifier)),
      file_(std::move(file)),
      line_(line) {
    // Recording happens on construction, not on the throw, so building an error without throwing
    // it also replaces the last one. The members are passed because the `identifier` parameter has
    // already been moved from.
    setLastError(message_, identifier_);
}

void error(const std::string& message) {
    throw RuntimeError(message);
}

void error(const std::string& identifier, const std::string& message) {
    throw RuntimeError(message, identifier);
}

void stageFailed(std::string_view what, const std::exception& e) {
    // The cast gives null for exceptions from outside the runtime; those contribute what() and no
    // identifier. A RuntimeError keeps its identifier: "Index exceeds matrix dimensions." raised
    // in stage "reading table ED" becomes "while reading table ED: Index exceeds matrix
    // dimensions.", still with Zorvat:badsubscript. The new StageError then replaces the original
    // as the last error.
    const auto* runtime = dynamic_cast<const RuntimeError*>(&e);
    const std::string message = runtime ? runtime->message() : std::string(e.what());
    throw StageError("while " + std::string(what) + ": " + message,
                     runtime ? runtime->identifier() : std::string());
}

void undefinedError(const std::string& name) {
    throw RuntimeError("Undefined function or variable '" + name + "'.",
                       "Zorvat:UndefinedFunction");
}

void indexOutOfRange() {
    throw RuntimeError("Index exceeds matrix dimensions.", "Zorvat:badsubscript");
}

void wrongClass(std::string_view expected, std::string_view got) {
    throw RuntimeError(
        "Expected a " + std::string(expected) + " value, got " + std::string(got) + ".",
        "Zorvat:wrongClass");
}

void notACell(Access how) {
    if (how == Access::assignment)
        throw RuntimeError("Cell contents assignment to a non-cell array object.",
                           "Zorvat:cellAssToNonCell");
    throw RuntimeError("Cell contents reference from a non-cell array object.",
                       "Zorvat:cellRefFromNonCell");
}

void notAStruct(Access how) {
    if (how == Access::assignment)
        throw RuntimeError("Field assignment to a non-structure array object.",
                           "Zorvat:fieldAssToNonStruct");
    throw RuntimeError("Attempt to reference field of non-structure array.",
                       "Zorvat:fieldRefFromNonStruct");
}

void nonExistentField(std::string_view name) {
    // Raised through the one-argument form, so this error carries no identifier and handlers can
    // only match its text.
    error("Reference to non-existent field '" + std::string(name) + "'.");
}

void dimensionMismatch(Mismatch what) {
    switch (what) {
        case Mismatch::assignment:
            throw RuntimeError("Subscripted assignment dimension mismatch.",
                               "Zorvat:subsassigndimmismatch");
        case Mismatch::concatenation:
            throw RuntimeError("Dimensions of matrices being concatenated are not consistent.",
                               "Zorvat:catenate:dimensionMismatch");
        // Leaves the switch for the throw below it, which ends every remaining path, as a function
        // declared noreturn must.
        case Mismatch::operands:
            break;
    }
    throw RuntimeError("Matrix dimensions must agree.", "Zorvat:dimagree");
}

void cannotGrow() {
    throw RuntimeError("In an assignment  A(I) = B, a matrix A cannot be resized.",
                       "Zorvat:cannotGrow");
}

void notEnoughInputs() {
    throw RuntimeError("Not enough input arguments.", "Zorvat:minrhs");
}

void tooManyInputs() {
    throw RuntimeError("Too many input arguments.", "Zorvat:maxrhs");
}

void inputUndefined() {
    // Same text as notEnoughInputs(); only the identifier tells the two apart.
    throw RuntimeError("Not enough input arguments.", "Zorvat:inputArgUndefined");
}

void unassignedOutput(const std::string& output, const std::string& function) {
    throw RuntimeError("Output argument \"" + output +
                           "\" (and maybe others) not assigned during call to \"" + function +
                           "\".",
                       "Zorvat:unassignedOutputs");
}

LastError lastError() {
    // The copy to return is made before the lock is released, so the caller gets a matching
    // message and identifier.
    const std::lock_guard lock(lastErrorLock);
    return lastErrorState();
}

void setLastError(std::string message, std::string identifier) {
    // Built before locking, so only the move happens under the lock.
    LastError e{std::move(message), std::move(identifier)};
    const std::lock_guard lock(lastErrorLock);
    lastErrorState() = std::move(e);
}

std::string lasterr() {
    const std::lock_guard lock(lastErrorLock);
    return lastErrorState().message;
}

void warning(const std::string& identifier, const std::string& message) {
    if (!warningEnabled(identifier)) return;
    printLine("Warning: " + message);
}

void warning(const std::string& message) {
    warning({}, message);
}

void warningOff(const std::string& identifier) {
    warningsOff().insert(identifier);
}
void warningOn(const std::string& identifier) {
    warningsOff().erase(identifier);
}

bool warningEnabled(const std::string& identifier) {
    // "all" is an ordinary entry in the set that silences everything. Switching a single
    // identifier on does not lift it; warningOn("all") or resetWarnings() does.
    return warningsOff().count("all") == 0 && warningsOff().count(identifier) == 0;
}

void resetWarnings() {
    warningsOff().clear();
}

}  // namespace platform::runtime
