// The build command: adds chosen source files to the project's file list, runs the compiler (or
// the script of the C kinds) over the whole list with its output in a log that is echoed to the
// Output window, and on success brings the generated files into the project file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ideaddin/settings.h"

namespace ideaddin {

inline constexpr const char* kFileListName = "zcc-files.txt";
inline constexpr const char* kBuildLogName = "zcc-log.txt";

// What the commands ask of the development environment and of the person at it.
class Environment {
  public:
    virtual ~Environment() = default;
    virtual void printToOutputWindow(const std::string& text) = 0;
    virtual void executeCommand(const std::string& name) = 0;
    virtual void openDocument(const std::string& path) = 0;
    // A message box with an OK button, with the exclamation icon or none.
    virtual void messageBox(const std::string& text, bool exclamation) = 0;
    // The open-file dialog with multiple selection: full paths, no value when cancelled.
    virtual std::optional<std::vector<std::string>> chooseFiles(const std::string& title,
                                                                const std::string& filter,
                                                                const std::string& defaultExt) = 0;
    // The setup dialog on the given settings; true when left with OK.
    virtual bool editSettings(ProjectSettings& settings) = 0;
};

// Program, options and file dialog of a target kind.
struct CommandChoice {
    // The C kinds run "zex.bat" through the command interpreter.
    bool script = false;
    std::string program;
    std::vector<std::string> options;  // one word each
    std::string defaultExtension;
    std::string filter;
    std::string title;
    // The options as one text, every word followed by a blank.
    std::string optionText() const;
};

CommandChoice ChooseCommand(const ProjectSettings& settings, const std::string& projectBaseName);

// The command as the log shows it, and the arguments the program is started with (the words of
// the program text first). `folder` ends in a separator.
struct CommandLine {
    std::string text;
    std::vector<std::string> arguments;
};
CommandLine BuildCommandLine(const CommandChoice& choice, const std::string& folder,
                             const std::vector<std::string>& files);

// A full path of `name` from an absolute folder of PATH; empty when none holds an executable.
// Relative entries (the current folder among them) are never searched.
std::string FindOnSearchPath(const std::string& name);

// The Output window's pieces of one read: cut at every line feed, nothing after a final one.
std::vector<std::string> OutputPieces(std::string_view bytes);

// Up to this many bytes are echoed per read of the log.
inline constexpr std::size_t kEchoBytes = 2047;

// The command's work for the project file `projectFullName`; returns the text to report (empty
// when there is nothing to report).
std::string AddFilesAndBuild(Environment& env, const std::string& projectFullName);

}  // namespace ideaddin
