// The add-in's five command methods over what they need of the environment. Each runs in the
// same frame: modeless windows off for the command's work and on again on every way out, every
// report both in the Output window and in a message box with the exclamation icon.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ideaddin/build_command.h"

namespace ideaddin {

// The environment as the commands see it.
class AddinHost : public Environment {
  public:
    virtual void enableModeless(bool enable) = 0;
    virtual std::string version() = 0;
    // The debugger's state; no value when the environment offers no debugger.
    virtual std::optional<long> debuggerState() = 0;
    // The full path of the active project's file; no value when no project is open (or the
    // active project tells no file).
    virtual std::optional<std::string> activeProjectFile() = 0;
};

// Reports go to the Output window and into a message box.
void Report(AddinHost& host, const std::string& text);

void ZaddinCommand(AddinHost& host);
void ZaddinOptions(AddinHost& host);
void ZaddinViewer(AddinHost& host);
void ZaddinPackager(AddinHost& host);
void ZaddinAbout(AddinHost& host);

// The packager's command line for a project file and target kind: the text as it would be typed
// and the arguments the packager is started with.
CommandLine PackagerCommandLine(const std::string& projectFile, const std::string& targetKind);

// Starts a program found on the search path with the arguments, without waiting for it; false
// when it cannot be started.
bool StartProgram(const std::string& name, const std::vector<std::string>& arguments);

// Opens the help file "ZorvatAddin.hlp" beside the add-in with the desktop's opener; no value
// on success, else the system's text for what went wrong.
std::optional<std::string> OpenHelpFile();

}  // namespace ideaddin
