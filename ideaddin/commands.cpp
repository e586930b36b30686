/*
 * Runs the add-in's five user commands and starts outside programs for them. A command first
 * builds a frame object that holds modeless windows off, then asks the host for what it needs and
 * leaves early when something is missing or the user cancels. Settings are read from the folder of
 * the active project file. Programs are found on the search path, spawned with an argument list
 * and reaped by a detached thread, so a command returns while its program may still be running.
 */
#include "ideaddin/commands.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ideaddin/desktop.h"

// POSIX leaves this declaration to the program; it is passed on so that a started program inherits
// our environment variables.
extern char** environ;

namespace ideaddin {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoProjectText =
    "Please create a project using File | New | Projects | Zorvat Project Wizard,\nOr open your "
    "existing project before adding more files.";

// Modeless windows are off while the frame lives.
class CommandFrame {
  public:
    // The switch is not counted here: a second frame inside the first would turn the windows on at
    // its own end, while the outer command still runs.
    explicit CommandFrame(AddinHost& host) : host_(host) { host_.enableModeless(false); }
    ~CommandFrame() { host_.enableModeless(true); }
    CommandFrame(const CommandFrame&) = delete;
    CommandFrame& operator=(const CommandFrame&) = delete;

  private:
    AddinHost& host_;
};

// The settings of the project beside `projectFile`, asked for (and not saved) when it has none.
std::optional<ProjectSettings> settingsForRun(AddinHost& host, const std::string& projectFile) {
    ProjectSettings settings;
    if (ReadSettings(settings, fs::path(projectFile).parent_path())) return settings;
    if (!host.editSettings(settings)) return std::nullopt;
    return settings;
}

// No shell is involved, so blanks and quotes in an argument reach the program unchanged. The
// pointers refer to the caller's strings, which must live until the spawn returns; the casts only
// satisfy the C signature.
std::optional<pid_t> spawnPlain(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value here, not errno.
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

}  // namespace

void Report(AddinHost& host, const std::string& text) {
    host.printToOutputWindow(text);
    host.messageBox(text, true);
}

void ZaddinCommand(AddinHost& host) {
    CommandFrame frame(host);
    const std::string version = host.version();
    // Only the first character counts: "6.0" is found in "5,6" and goes on, "7.0" is refused. An
    // empty version is let through.
    if (!version.empty() && std::string_view("5,6").find(version.front()) == std::string::npos) {
        Report(host, std::string("Zorvat Add-in") + " cannot run with Developer Studio " + version);
        return;
    }
    // An environment without a debugger passes, just like state 0.
    const auto state = host.debuggerState();
    if (state && *state != 0) {
        Report(host, "Zorvat Add-in: cannot add files during debugging sessions.");
        return;
    }
    const auto project = host.activeProjectFile();
    if (!project) {
        Report(host, kNoProjectText);
        return;
    }
    const std::string text = AddFilesAndBuild(host, *project);
    if (!text.empty()) Report(host, text);
}

void ZaddinOptions(AddinHost& host) {
    CommandFrame frame(host);
    const auto project = host.activeProjectFile();
    if (!project) {
        Report(host, kNoProjectText);
        return;
    }
    const fs::path folder = fs::path(*project).parent_path();
    ProjectSettings settings;
    // A missing file leaves the defaults in the dialog.
    (void)ReadSettings(settings, folder);
    // Cancelling returns before the write, so the settings file stays untouched.
    if (!host.editSettings(settings)) return;
    if (auto failed = WriteSettings(settings, folder)) Report(host, *failed);
}

void ZaddinViewer(AddinHost& host) {
    CommandFrame frame(host);
    if (!StartProgram("zviewer.exe", {})) Report(host, "Could not run Matrix Viewer.");
}

void ZaddinPackager(AddinHost& host) {
    CommandFrame frame(host);
    const auto project = host.activeProjectFile();
    if (!project) {
        Report(host, "Please open a project before packaging.");
        return;
    }
    // Settings typed in here serve this run alone; without a settings file the next run asks
    // again.
    const auto settings = settingsForRun(host, *project);
    if (!settings) return;
    const CommandLine line = PackagerCommandLine(*project, settings->targetKind);
    if (!StartProgram("zpackager.exe", line.arguments)) Report(host, "Could not run packager.");
}

void ZaddinAbout(AddinHost& host) {
    CommandFrame frame(host);
    if (const auto error = OpenHelpFile())
        Report(host, "Could not open help file ZorvatAddin.hlp. Error: " + *error);
}

// For "/work/demo/app.dsp" and "Windows Console EXE" the arguments are -msvc, "/work/demo/", ".",
// "app" and "exe"; every other kind gives "dll".
CommandLine PackagerCommandLine(const std::string& projectFile, const std::string& targetKind) {
    const fs::path path(projectFile);
    const std::string folder = path.parent_path().string() + "/";
    const std::string base = path.stem().string();
    const char* kind = targetKind == "Windows Console EXE" ? "exe" : "dll";
    CommandLine line;
    line.text = "zpackager.exe -msvc \"" + folder + "\" . " + base + " " + kind;
    line.arguments = {"-msvc", folder, ".", base, kind};
    return line;
}

bool StartProgram(const std::string& name, const std::vector<std::string>& arguments) {
    const std::string path = FindOnSearchPath(name);
    if (path.empty()) return false;
    const auto pid = spawnPlain(path, arguments);
    if (!pid) return false;
    // Nobody waits for the program; this collects its exit so that it leaves no zombie.
    std::thread([p = *pid] {
        // The pid is captured by value because this thread outlives the call. An interrupted wait
        // is repeated; any other result ends the loop.
        int status = 0;
        while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::optional<std::string> OpenHelpFile() {
    const fs::path help = AddinFolder() / "ZorvatAddin.hlp";
    std::error_code ec;
    if (!fs::is_regular_file(help, ec)) return std::string(std::strerror(ENOENT));
    // Success means that the opener was started, not that it could show the file.
    if (!StartProgram("xdg-open", {help.string()}))
        return std::string("No program to open it was found on the search path.");
    return std::nullopt;
}

}  // namespace ideaddin
