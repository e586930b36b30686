// Runs a program with arguments (no shell) and captures its standard output and exit status;
// or kills it with SIGKILL at a chosen point, as a crash or a power cut would end it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvara::testing {

struct ProgramRun {
    int status = -1;
    std::string output;
    bool killed = false;  // runProgramUntil killed it
};

// `env` entries replace (or, with an empty value and `unset` true, remove) variables of the
// test's own environment; `cwd` is the child's working folder when not empty.
ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& cwd = {}, const std::vector<std::string>& unset = {});

// When to kill the child. `now` is asked with the output so far each time output arrives, an
// entry appears in one of `folders` (each watched from when it exists) and every few
// milliseconds. Once it says yes the child is stopped (SIGSTOP) and it is asked again, with all
// the output the child wrote: yes kills the child (SIGKILL) where it stands, no lets it go on.
struct KillPoint {
    std::function<bool(const std::string& output)> now;
    std::vector<std::filesystem::path> folders;
};
ProgramRun runProgramUntil(const std::string& exe, const std::vector<std::string>& args,
                           const KillPoint& kill,
                           const std::map<std::string, std::string>& env = {},
                           const std::string& cwd = {});

}  // namespace kelvara::testing
