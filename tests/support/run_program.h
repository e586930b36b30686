// Runs a program with arguments (no shell) and captures its standard output and exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelvara::testing {

struct ProgramRun {
    int status = -1;
    std::string output;
};

// `env` entries replace (or, with an empty value and `unset` true, remove) variables of the
// test's own environment; `cwd` is the child's working folder when not empty.
ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& cwd = {}, const std::vector<std::string>& unset = {});

}  // namespace kelvara::testing
