/*
 * Drives one build from the file dialog to the updated project file. AddFilesAndBuild hands over
 * to a BuildRun object, which closes the workspace, extends the file list, starts the compiler
 * with its output going to a log, and reopens the workspace at the end. ChooseCommand and
 * BuildCommandLine work only on their arguments and turn the settings into words; the helpers
 * around them find the program, start it and wait for it. The list is backed up before it is
 * extended, because a failure before the compiler starts or a nonzero exit code copies that backup
 * over it again.
 */
#include "ideaddin/build_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ideaddin/project_updater.h"
#include "platform/runtime/atomic_file.h"

// Passed to posix_spawn so that the child gets this process's environment unchanged.
extern char** environ;

namespace ideaddin {

namespace {

namespace fs = std::filesystem;

// Splits at white space only and knows no quotes, so it suits fixed option texts; a value that may
// hold a blank has to be pushed as one word by the caller.
void appendWords(std::vector<std::string>& words, std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string word;
    while (in >> word) words.push_back(word);
}

bool isScriptKind(const std::string& kind) {
    return kind == "C-ZEX DLL" || kind == "Halvern C H-Function";
}

// With main set, one short option is enough; without it the language and link target are spelled
// out. For example, cpp alone gives "-t -L CPP -h -T link:exe", which appendWords turns into six
// words.
const char* consoleMainPart(const ProjectSettings& s) {
    if (s.main) {
        if (s.graphics) return s.cpp ? "-B zglcpp" : "-B zgl";
        return s.cpp ? "-p" : "-m";
    }
    if (s.graphics)
        return s.cpp ? "-B zglcpp -t -L CPP -h -T link:exe -W none"
                     : "-B zgl -t -L C -h -T link:exe -W none";
    return s.cpp ? "-t -L CPP -h -T link:exe" : "-t -L C -h -T link:exe";
}

const char* debugPart(const ProjectSettings& s) {
    return s.debug ? "-A line:on -g" : "-O all";
}

const char* libraryPart(const ProjectSettings& s) {
    return s.graphics ? "libzfuncs.zlb libqvzglm.zlb -vh" : "libzfuncs.zlb -vh";
}

// The regular-file test is needed beside access(), since a folder normally has execute permission
// too. The error_code overload makes a missing or unreadable path count as false instead of
// throwing.
bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// A path the command line quotes and the file list holds one to a line.
bool plainPathText(const std::string& path) {
    return path.find_first_of("\"\r\n") == std::string::npos;
}

// Ends each line with CR LF, the last one included; readFileList takes the CR off again, so a list
// survives being read and rewritten.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// One write() may take only part of the bytes, so the loop goes on with the rest; a call
// interrupted by a signal is repeated and does not count as a failure.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Echoes what the log gained since the last read, at most kEchoBytes of it; false at its end.
bool echoOnce(Environment& env, int readFd) {
    char buffer[kEchoBytes];
    ssize_t n;
    do {
        n = ::read(readFd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    // Zero bytes means only the current end of a log that may still grow, so a later call can
    // return more. A line that straddles two reads reaches the Output window as two pieces.
    if (n <= 0) return false;
    for (const auto& piece : OutputPieces(std::string_view(buffer, static_cast<std::size_t>(n))))
        env.printToOutputWindow(piece);
    return true;
}

// Waits up to `limit` for the child; its exit code once it has ended.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds limit) {
    // The steady clock keeps the limit right when the system time is changed during a build.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A child ended by a signal gets 128 plus the signal number, so signal 9 gives 137;
            // this is nonzero and run() treats it as a failed build.
            return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        // If the child cannot be waited for, a made-up failing code ends the wait; no value here
        // would keep pollChild looping forever.
        if (r < 0 && errno != EINTR) return 255;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The build log is read while it grows: by the add-in through a second descriptor, by the user
// in a viewer. So it is not written aside and put in place when complete, as other outputs are,
// but put in place before the compiler starts: created exclusively under a unique name beside its
// final one (no fixed temporary name, no link followed), given its header and renamed over the
// name, which from then on holds this run's log as it grows. An earlier log under the name, or a
// link standing there, is replaced as a whole, never truncated or written through; two runs each
// write their own file.
class BuildLog {
  public:
    // Does not throw standard exceptions: a failure leaves writeFd_ at -1, so writable() has to be
    // asked before any other method is used.
    explicit BuildLog(const fs::path& path) {
        try {
            file_.emplace(path);
            file_->closeDescriptor();
            // Opened for appending, so the header, the child's output and the closing line each
            // land at the end of the file. Close-on-exec keeps this descriptor out of the child,
            // which gets only the copies made as its descriptors 1 and 2.
            writeFd_ = ::open(file_->tempPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        } catch (const std::exception&) {
            file_.reset();
        }
    }
    ~BuildLog() { closeAll(); }
    BuildLog(const BuildLog&) = delete;
    BuildLog& operator=(const BuildLog&) = delete;

    bool writable() const { return writeFd_ >= 0; }
    bool write(std::string_view bytes) { return writeAll(writeFd_, bytes); }
    // The second descriptor, on the file itself whatever happens to its name later.
    bool openForReading() {
        // A separate open has its own read position, starting at zero, so the header already
        // written is echoed as well. It goes by the temporary name and therefore has to come
        // before putInPlace().
        readFd_ = ::open(file_->tempPath().c_str(), O_RDONLY | O_CLOEXEC);
        return readFd_ >= 0;
    }
    // Puts the log under its name; both descriptors stay open on it.
    bool putInPlace() { return file_->keep(); }
    int writeFd() const { return writeFd_; }
    int readFd() const { return readFd_; }
    void closeAll() {
        if (writeFd_ >= 0) ::close(writeFd_);
        if (readFd_ >= 0) ::close(readFd_);
        // Resetting to -1 makes a second call harmless; run() closes early and the destructor
        // calls this again.
        writeFd_ = readFd_ = -1;
    }

  private:
    std::optional<platform::runtime::AtomicFile> file_;
    int writeFd_ = -1;
    int readFd_ = -1;
};

struct Spawn {
    std::string program;  // what the failure message names
    std::string path;     // the executable started, empty when none was found
};

Spawn programToStart(const CommandChoice& choice) {
    if (!choice.script) return {choice.program, FindOnSearchPath(choice.program)};
    const char* comspec = std::getenv("comspec");
    // An unset and an empty variable both fall back to the shell.
    std::string interpreter = comspec && *comspec ? comspec : "/bin/sh";
    // A longer value did not fit where the interpreter's name was read.
    if (interpreter.size() > 256) return {interpreter, {}};
    if (interpreter.find('/') == std::string::npos)
        return {interpreter, FindOnSearchPath(interpreter)};
    return {interpreter, isExecutableFile(interpreter) ? interpreter : std::string()};
}

std::optional<pid_t> startChild(const std::string& path, const std::vector<std::string>& arguments,
                                const fs::path& folder, int logFd) {
    // The array only borrows the strings' memory, so path and arguments must stay alive and
    // unchanged until posix_spawn returns. The casts are there for its signature.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input sees the end at once instead of waiting for someone to type.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) return std::nullopt;
    return pid;
}

// Holds the paths of a single run, all derived from the project file's folder.
class BuildRun {
  public:
    BuildRun(Environment& env, const std::string& projectFullName)
        : env_(env),
          project_(projectFullName),
          folder_(fs::path(projectFullName).parent_path()),
          list_(folder_ / kFileListName),
          backup_((folder_ / kFileListName).string() + ".bak"),
          logPath_(folder_ / kBuildLogName) {}

    // Failures up to putting the log in place come back as text for the caller to report; from the
    // start of the compiler on they are shown in message boxes and the result is empty. Cancelling
    // either dialog also returns empty, before the workspace has been touched.
    std::string run() {
        ProjectSettings settings;
        // Settings chosen in the dialog here serve this run only.
        if (!ReadSettings(settings, folder_) && !env_.editSettings(settings)) return {};
        const CommandChoice choice = ChooseCommand(settings, fs::path(project_).stem().string());
        const auto chosen = env_.chooseFiles(choice.title, choice.filter, choice.defaultExtension);
        if (!chosen) return {};
        for (const char* command :
             {"FileSaveAll", "WindowCloseAll", "WorkspaceSave", "WorkspaceClose"})
            env_.executeCommand(command);

        std::vector<std::string> listLines;
        if (auto failed = readFileList(listLines)) return reopenAfter(*failed, false);
        // Taken even when no file ends up being added, because restoreAfter and the error branch
        // below copy it back without checking.
        if (auto failed = CopyTextFile(list_.string(), backup_)) return reopenAfter(*failed, false);
        // Blank lines stay in listLines, so a rewritten list keeps them, but are left out of
        // files, so the compiler gets no empty argument.
        std::vector<std::string> files;
        for (const auto& line : listLines)
            if (!line.empty()) files.push_back(line);
        bool added = false;
        for (const auto& path : *chosen) {
            if (!plainPathText(path)) {
                env_.messageBox("File name " + path + " holds a quote or a line break.", false);
                continue;
            }
            std::error_code ec;
            if (!fs::exists(path, ec)) {
                env_.messageBox("File " + path + " doesn't exist.", false);
                continue;
            }
            // Compares the exact text, so two spellings of one path count as different files. As
            // listLines grows in this loop, a path chosen twice is added once.
            if (std::find(listLines.begin(), listLines.end(), path) != listLines.end()) continue;
            files.push_back(path);
            listLines.push_back(path);
            added = true;
        }
        if (added) {
            try {
                platform::runtime::writeWholeFile(list_, joinLines(listLines));
            } catch (const std::exception&) {
                return reopenAfter("could not open " + list_.string() + " for writing", false);
            }
        }

        const std::string folderText = folder_.string() + "/";
        const CommandLine line = BuildCommandLine(choice, folderText, files);
        BuildLog log(logPath_);
        if (!log.writable()) return restoreAfter("could not write ZCC log file.");
        const std::string head =
            "This is the output from running Zorvat Add-in.\nPlease close this window after "
            "viewing it.\n--------------ZCC/ZEX BEGIN---------------\n" +
            line.text.substr(0, line.text.size() - 1) + "\n";
        if (!log.write(head)) return restoreAfter("could not write ZCC log file.");
        if (!log.openForReading()) return restoreAfter("could not read ZCC log file.");
        // A folder in the log's place refuses it here, before the compiler runs.
        if (!log.putInPlace()) return restoreAfter("could not write ZCC log file.");

        const Spawn spawn = programToStart(choice);
        const auto pid = spawn.path.empty()
                             ? std::nullopt
                             : startChild(spawn.path, line.arguments, folder_, log.writeFd());
        if (!pid) {
            env_.messageBox(
                "Could not run " + spawn.program + ". Make sure it is installed and on the path.",
                true);
            log.closeAll();
            reopen(true);
            return {};
        }
        // Returns only after the child has ended and its output has been echoed, so the closing
        // line written next appears in the log but not in the Output window.
        const int exitCode = pollChild(*pid, log.readFd());
        (void)log.write("--------------ZCC/ZEX DONE----------------\n");
        log.closeAll();
        if (exitCode != 0) {
            // The files of this run leave the list again.
            if (auto failed = CopyTextFile(backup_, list_.string())) env_.messageBox(*failed, true);
            env_.messageBox("Error: ZCC returned error code " + std::to_string(exitCode) + ".",
                            true);
        } else if (auto failed = UpdateProjectFile(project_, (folder_ / "zcc.mak").string())) {
            env_.messageBox(*failed, true);
        }
        reopen(true);
        return {};
    }

  private:
    Failure readFileList(std::vector<std::string>& lines) {
        std::error_code ec;
        if (!fs::exists(list_, ec)) {
            try {
                // Creating an empty list gives the backup copy that follows a source file on a
                // project's first run.
                platform::runtime::writeWholeFile(list_, "");
            } catch (const std::exception&) {
                return "could not open " + list_.string() + " for writing";
            }
            return std::nullopt;
        }
        std::ifstream in(list_, std::ios::binary);
        if (!in) return "could not open " + list_.string() + " for reading";
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return std::nullopt;
    }

    // While the child runs, one read of at most kEchoBytes is echoed per round of about five
    // seconds, so the display may lag behind; the loop after the exit catches up.
    int pollChild(pid_t pid, int readFd) {
        while (true) {
            const auto exitCode = waitFor(pid, std::chrono::milliseconds(5000));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!exitCode) {
                echoOnce(env_, readFd);
                continue;
            }
            // Everything the child left in the log is shown, not only one more read.
            while (echoOnce(env_, readFd)) {
            }
            return *exitCode;
        }
    }

    // Swaps the last three characters of the project path, so "demo.dsp" becomes "demo.dsw". If
    // that workspace cannot be read, the environment's own open command runs instead.
    void reopen(bool withLog) {
        const std::string workspace =
            project_.substr(0, project_.size() >= 3 ? project_.size() - 3 : 0) + "dsw";
        if (std::ifstream(workspace).good())
            env_.openDocument(workspace);
        else
            env_.executeCommand("WorkspaceOpen");
        if (withLog) env_.openDocument(logPath_.string());
    }

    std::string reopenAfter(std::string text, bool withLog) {
        reopen(withLog);
        return text;
    }

    // A run that ends before the compiler: the list as before the run, the workspace back.
    std::string restoreAfter(std::string text) {
        if (auto failed = CopyTextFile(backup_, list_.string())) env_.messageBox(*failed, true);
        return reopenAfter(std::move(text), false);
    }

    Environment& env_;
    std::string project_;
    // Must stay declared before list_, backup_ and logPath_: members are initialised in
    // declaration order, and those three are built from it.
    fs::path folder_;
    fs::path list_;
    std::string backup_;
    fs::path logPath_;
};

}  // namespace

std::string CommandChoice::optionText() const {
    std::string text;
    for (const auto& word : options) text += word + " ";
    return text;
}

// A kind that matches no branch still gets a usable choice: "zcc" with the single option "-/n".
CommandChoice ChooseCommand(const ProjectSettings& s, const std::string& projectBaseName) {
    CommandChoice c;
    c.program = "zcc";
    c.defaultExtension = "*.zs";
    c.filter = "ZS-Files (*.zs)|*.zs||";
    c.title = "Please choose ZS-file to add to project:";
    const std::string& kind = s.targetKind;
    if (isScriptKind(kind)) {
        c.script = true;
        c.program = "/y /c zex.bat";
        appendWords(c.options, "-no_setup -v");
        c.defaultExtension = "*.c";
        c.filter = "C-Files (*.c)|*.c||";
        c.title = "Please choose C-file to add to project:";
        return c;
    }
    c.options.push_back("-/n");
    if (kind == "Windows Console EXE") {
        appendWords(c.options, consoleMainPart(s));
        appendWords(c.options, debugPart(s));
        appendWords(c.options, libraryPart(s));
    } else if (kind == "ZS-ZEX DLL") {
        appendWords(c.options, s.main ? "-t -W zex -T link:zexlibrary" : "-t -W none");
        appendWords(c.options, s.cpp ? "-L CPP" : "-L C");
        appendWords(c.options, debugPart(s));
        appendWords(c.options, "libzcorezx.zlb -vh");
    } else if (kind == "Shared ZS-DLL") {
        appendWords(c.options, s.main ? "-t -T link:lib" : "-t -W none");
        appendWords(c.options, s.cpp ? "-L CPP" : "-L C");
        c.options.push_back("-W");
        // Pushed as one word because the project name may contain a blank, which appendWords would
        // split at.
        c.options.push_back((s.graphics ? "libqg:" : "lib:") + projectBaseName);
        appendWords(c.options, debugPart(s));
        appendWords(c.options, libraryPart(s));
        c.title = "Please choose ZS-files to add to library:";
    }
    return c;
}

CommandLine BuildCommandLine(const CommandChoice& choice, const std::string& folder,
                             const std::vector<std::string>& files) {
    CommandLine line;
    // The text is for reading in the log, hence the quotes around paths; the arguments go to the
    // program without a shell and carry none.
    line.text = choice.program + " -k \"" + folder + "zcc.mak\" " + choice.optionText() + " ";
    // Only a script's program text goes into the arguments; otherwise startChild supplies the
    // program itself as argument zero.
    if (choice.script) appendWords(line.arguments, choice.program);
    line.arguments.push_back("-k");
    line.arguments.push_back(folder + "zcc.mak");
    line.arguments.insert(line.arguments.end(), choice.options.begin(), choice.options.end());
    for (const auto& file : files) {
        line.text += "\"" + file + "\" ";
        line.arguments.push_back(file);
    }
    return line;
}

std::string FindOnSearchPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::string folder(folders.substr(0, colon));
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
        if (folder.empty() || folder.front() != '/') continue;
        const fs::path candidate = fs::path(folder) / name;
        if (isExecutableFile(candidate)) return candidate.string();
    }
    return {};
}

// An empty line in the middle is kept: "a\n\nb\n" gives "a", "" and "b", while empty input gives
// no pieces.
std::vector<std::string> OutputPieces(std::string_view bytes) {
    std::vector<std::string> pieces;
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            pieces.emplace_back(bytes);
            break;
        }
        pieces.emplace_back(bytes.substr(0, lf));
        bytes.remove_prefix(lf + 1);
    }
    return pieces;
}

std::string AddFilesAndBuild(Environment& env, const std::string& projectFullName) {
    return BuildRun(env, projectFullName).run();
}

}  // namespace ideaddin
