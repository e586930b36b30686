// A development environment for tests: the application, debugger, documents and project objects
// as a script sets them up, recording every call made of them in order. It holds the sinks that
// connect to its two event points and can register its application as the active object.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/devstudio/devstudio.h"

namespace platform::devstudio::testing {

struct EvaluateAnswer {
    com::HRESULT result = com::S_OK;
    std::string value;
    // Set as the thread's error information when the result is a failure (none when empty).
    std::string errorText;
};

struct HostScript {
    std::string version = "6.0";
    bool answersApplication = true;  // the application object answers IApplication
    bool hasDebugger = true;
    bool debuggerAnswersInterface = true;
    LONG debuggerState = kDebuggerNoProgram;
    com::HRESULT stateResult = com::S_OK;
    std::string stateErrorText;
    // Answers of Evaluate by expression; an expression not listed fails with E_FAIL.
    std::map<std::string, EvaluateAnswer> values;
    bool hasProject = true;
    std::string projectName = "demo";
    std::string projectFullName = "/work/demo/demo.dsp";
    bool projectAnswersInterface = true;
    // Command names (the text before the first line break) AddCommand answers false for.
    std::set<std::string> refusedCommands;
};

class Host {
  public:
    explicit Host(HostScript script = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The script may be changed between calls.
    HostScript& script();
    // Held by the host; callers AddRef what they keep.
    IApplication* application() const;

    const std::vector<std::string>& calls() const;
    void clearCalls();
    // The texts printed to the Output window, in order.
    const std::vector<std::string>& output() const;

    std::size_t applicationSinks() const;
    std::size_t debuggerSinks() const;
    // The command object SetAddInInfo gave (null before).
    IDispatch* commandObject() const;
    // Runs a command as its button does: the method by name on the command object.
    com::HRESULT runCommand(const std::string& methodName);
    // Calls every event handler of every connected sink; the number of sinks whose handlers all
    // returned S_OK.
    int fireAllEvents();

    // Makes the application the active object of its class until the host ends.
    com::HRESULT registerActive();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::devstudio::testing
