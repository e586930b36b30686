// The entry-point table: functions reachable by name, with declared numbers of inputs and
// outputs. A count of 0 or more is exact; -1 means a variable list; -(k+1) means k fixed
// arguments followed by a variable list.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "value.h"

namespace platform::runtime {

using Args = std::vector<Value>;
using Results = std::vector<Value>;
// nargout: the number of results the caller asked for (0 when it asked for none).
using EntryFunction = std::function<Results(int nargout, const Args& args)>;

struct EntryPoint {
    EntryPoint() = default;
    EntryPoint(std::string name_, EntryFunction fn_, int nin_ = -1, int nout_ = -1,
               std::string file_ = {}, int line_ = 1)
        : name(std::move(name_)),
          fn(std::move(fn_)),
          nin(nin_),
          nout(nout_),
          file(std::move(file_)),
          line(line_) {}

    std::string name;
    EntryFunction fn;
    int nin = -1;
    int nout = -1;
    // The name the argument-count messages give, after "File:" and in quotes: the module name
    // alone for a module's main function, "module/function" for a local function.
    std::string file;
    int line = 1;
};

// Registers or replaces an entry. `file` defaults to the name.
void registerEntryPoint(EntryPoint ep);
// Local functions of a module: reachable by name only through that module's own calls.
void registerLocalFunction(std::string_view module, EntryPoint ep);
// Removes an entry (tests that stand in for a module).
void unregisterEntryPoint(std::string_view name);
const EntryPoint* findEntryPoint(std::string_view name);
const EntryPoint* findLocalFunction(std::string_view module, std::string_view name);
std::vector<std::string> entryPointNames();  // in registration order

// The "Run-time Error: File: ..." message for too many inputs (isInput) or outputs.
std::string argumentCountMessage(const EntryPoint& ep, bool isInput);
// The argument-checking entry: checks the counts, calls, and checks that enough results came
// back ("Too many output arguments."). The result has at least nargout elements.
Results callChecked(const EntryPoint& ep, int nargout, const Args& args);
// feval: a local function of `module` first (when module is given), then the entry points.
// An unknown name raises "Undefined function or variable '<name>'.".
Results feval(std::string_view name, int nargout, const Args& args, std::string_view module = {});

// Checks for functions called directly from C++ (the compiler checks the rest).
void checkArgumentCount(std::size_t nargs, std::size_t minArgs, std::size_t maxArgs);
[[noreturn]] void tooManyOutputs();

}  // namespace platform::runtime
