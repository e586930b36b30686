// Files for the add-in's tests: a folder of their own per test, and whole-file reads and writes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ideaddin/commands.h"

namespace ideaddin::testing {

// Owns a uniquely named folder below the system's temporary directory and deletes it with its
// contents when it goes out of scope. Copying is deleted because two owners of one path would mean
// that the first destructor removes the folder while the second object still uses it.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name) {
        // mkdtemp replaces the six X characters inside the buffer it is given, so the pattern has
        // to be a writable local string. For the name "updater" the folder is called
        // "ideaddin-updater-" plus six generated characters, which keeps parallel runs apart.
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("ideaddin-" + name + "-XXXXXX")).string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        // The overload with an error code reports a failed removal without throwing, which matters
        // because an exception leaving a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Lines as a Windows text file writes them.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Binary mode keeps carriage returns, so line breaks can be compared exactly. A file that cannot
// be opened gives an empty string, the same result as an empty file.
inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file is closed before the caller goes on. Earlier contents are discarded.
inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A version 6 project file with the lines the updater looks for and one ordinary source group.
inline std::vector<std::string> sampleProject(const std::string& version = "6.00") {
    // Tests address these lines by position: 1 is the version mark, 5 the compiler options with
    // the /Yu switch, 6 the link options, and the first eight end with "# Begin Target". Inserting
    // or moving a line here means adjusting those indexes.
    return {"# Project File - Name=\"demo\"",
            "# Generated Build File, Format Version " + version,
            "# PROP BASE Output_Dir \"Release\"",
            "# PROP Output_Dir \"Release\"",
            "# ADD BASE CPP /nologo",
            "# ADD CPP /nologo /W3 /Yu\"stdafx.h\"",
            "# ADD LINK32 kernel32.lib /nologo",
            "# Begin Target",
            "# Name \"demo\"",
            "# Begin Group \"Source Files\"",
            "# Begin Source File",
            "SOURCE=.\\main.cpp",
            "# End Source File",
            "# End Group",
            "# End Target",
            "# End Project"};
}

// Records what a command asks of the environment, in order; answers as a test sets it up.
class RecordingHost : public ideaddin::AddinHost {
  public:
    std::vector<std::string> calls;
    std::vector<std::string> printed;
    std::optional<std::vector<std::string>> files;
    bool settingsOk = false;
    std::string versionText = "6.0";
    std::optional<long> state = 0;
    std::optional<std::string> project;

    void printToOutputWindow(const std::string& text) override { printed.push_back(text); }
    void executeCommand(const std::string& name) override { calls.push_back("command " + name); }
    void openDocument(const std::string& path) override { calls.push_back("open " + path); }
    void messageBox(const std::string& text, bool exclamation) override {
        calls.push_back(std::string(exclamation ? "box! " : "box ") + text);
    }
    std::optional<std::vector<std::string>> chooseFiles(const std::string&, const std::string&,
                                                        const std::string&) override {
        calls.push_back("choose");
        return files;
    }
    bool editSettings(ideaddin::ProjectSettings& settings) override {
        // The kind is logged before the settings are overwritten, so the call list shows what the
        // dialog was opened with. The caller's settings change only when settingsOk is set.
        calls.push_back("settings " + settings.targetKind);
        if (settingsOk) settings = chosenSettings;
        return settingsOk;
    }
    void enableModeless(bool enable) override {
        calls.push_back(enable ? "modeless on" : "modeless off");
    }
    std::string version() override { return versionText; }
    std::optional<long> debuggerState() override { return state; }
    std::optional<std::string> activeProjectFile() override { return project; }

    ideaddin::ProjectSettings chosenSettings;
};

// Environment variables set for one test and put back after it.
class ScopedVariables {
  public:
    void set(const std::string& name, const std::string& value) {
        // The value is saved on the first set of a name alone. Setting X to "a" and then to "b"
        // still restores what X held before "a".
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // An empty optional records that the variable did not exist, which differs from an
            // empty value: the destructor then unsets it. The text is copied because a later
            // setenv may invalidate the pointer from getenv.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace ideaddin::testing
