// Run-time errors, the last-error record and named warnings.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::runtime {

// The one exception type of the runtime. Constructing it records the message and identifier as
// the runtime's last error, as every raised error does.
class RuntimeError : public std::runtime_error {
  public:
    explicit RuntimeError(const std::string& message, std::string identifier = {},
                          std::string file = {}, int line = 0);
    const std::string& message() const { return message_; }
    const std::string& identifier() const { return identifier_; }
    // Source location, when the error carries one (file empty otherwise).
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    // Optional texts printed before and after the report of an uncaught error.
    std::string head;
    std::string tail;

  private:
    std::string message_;
    std::string identifier_;
    std::string file_;
    int line_;
};

[[noreturn]] void error(const std::string& message);
[[noreturn]] void error(const std::string& identifier, const std::string& message);
// The runtime's error for a name that is neither a function nor an assigned variable.
[[noreturn]] void undefinedError(const std::string& name);

// The runtime's named errors: each raises one fixed message text with one identifier, so that a
// caller's error handler sees the same pair wherever the fault is found.
[[noreturn]] void indexOutOfRange();
// A value of another class than the operation takes ("numeric", "text"); got is its class name.
[[noreturn]] void wrongClass(std::string_view expected, std::string_view got);
// A cell's contents or a structure's field, read or assigned in a value of another class.
enum class Access { reference, assignment };
[[noreturn]] void notACell(Access how = Access::reference);
[[noreturn]] void notAStruct(Access how = Access::reference);
// A field that a structure lacks, read.
[[noreturn]] void nonExistentField(std::string_view name);
// Which sizes disagree: the operands of an element-wise operation, the two sides of an indexed
// assignment, or the parts of a concatenation.
enum class Mismatch { operands, assignment, concatenation };
[[noreturn]] void dimensionMismatch(Mismatch what = Mismatch::operands);
// An indexed assignment past the end of an array that cannot grow in that direction.
[[noreturn]] void cannotGrow();
// Fewer or more arguments than a function takes.
[[noreturn]] void notEnoughInputs();
[[noreturn]] void tooManyInputs();
// An argument the caller left out is used.
[[noreturn]] void inputUndefined();
// A function asked for an output `output` that the call left unassigned.
[[noreturn]] void unassignedOutput(const std::string& output, const std::string& function);

// An error raised inside a named stage of a longer task: its message begins with what was being
// done ("while reading table ED of group Profiler: Index exceeds matrix dimensions."), so that a
// report of it says where the task stopped.
class StageError : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};
// Runs `f`; a run-time error (or any other std::exception) raised inside it is raised again as a
// StageError whose message is "while " + what + ": " + the error's message. The innermost stage
// names the place: an error that already is a StageError passes through unchanged.
[[noreturn]] void stageFailed(std::string_view what, const std::exception& e);
template <class F>
decltype(auto) inStage(std::string_view what, F&& f) {
    try {
        return f();
    } catch (const StageError&) {
        throw;
    } catch (const std::exception& e) {
        stageFailed(what, e);
    }
}

// The runtime's last error (message first, identifier second).
struct LastError {
    std::string message;
    std::string identifier;
};
LastError lastError();
void setLastError(std::string message, std::string identifier = {});
// lasterr: the message text of the last error.
std::string lasterr();

// Named warnings. A warning whose identifier is switched off prints nothing.
void warning(const std::string& identifier, const std::string& message);
void warning(const std::string& message);
void warningOff(const std::string& identifier);
void warningOn(const std::string& identifier);
bool warningEnabled(const std::string& identifier);
// Switches every identifier back on (tests).
void resetWarnings();

}  // namespace platform::runtime
