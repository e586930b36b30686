/*
 * Runs a child program with its output and error merged into one pipe, and turns its end into a
 * ProgramRun. Both public functions launch through start and convert the wait status through
 * exitStatus. One simply reads and then waits; the other polls the pipe and the folder watches,
 * asks the kill condition, and may stop, kill or resume the child. Reading comes before the final
 * wait because a child facing a full pipe would block and not end.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace kelvara::testing {

namespace {

// Starts `exe` with its standard output and error on a pipe; the read end comes back.
pid_t start(const std::string& exe, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, const std::string& cwd,
            const std::vector<std::string>& unset, int& output) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        for (const auto& k : unset) unsetenv(k.c_str());
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers copied from the parent.
        _exit(127);
    }
    // While the parent held a write end, reading would never meet the end of the pipe.
    close(fds[1]);
    output = fds[0];
    return pid;
}

// A child that exits with 3 gives 3; one ended by SIGKILL, signal 9, gives 128 + 9 = 137.
int exitStatus(int st) {
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Appends what the pipe holds now; false at its end.
bool drain(int fd, std::string& output) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means empty but still open; a read of 0 gives false.
        return n < 0 && errno == EAGAIN;
    }
}

}  // namespace

ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd,
                      const std::vector<std::string>& unset) {
    int fd = -1;
    const pid_t pid = start(exe, args, env, cwd, unset, fd);
    ProgramRun run;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) run.output.append(buf, static_cast<std::size_t>(n));
    close(fd);
    int st = 0;
    waitpid(pid, &st, 0);
    run.status = exitStatus(st);
    return run;
}

ProgramRun runProgramUntil(const std::string& exe, const std::vector<std::string>& args,
                           const KillPoint& kill, const std::map<std::string, std::string>& env,
                           const std::string& cwd) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) throw std::runtime_error("inotify_init1 failed");
    std::set<std::filesystem::path> watched;
    const auto watchFolders = [&] {
        for (const auto& f : kill.folders)
            if (!watched.count(f) &&
                inotify_add_watch(watch, f.c_str(), IN_CREATE | IN_MOVED_TO) >= 0)
                watched.insert(f);
    };
    // Watching starts before the child does, so entries it makes at once still wake the poll.
    watchFolders();
    int fd = -1;
    const pid_t pid = start(exe, args, env, cwd, {}, fd);
    // Only the parent's read end becomes non-blocking; the child's writes still wait when the pipe
    // is full.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    ProgramRun run;
    bool open = true, decided = false;
    int st = 0;
    bool exited = false;
    while (open) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {watch, POLLIN, 0}};
        poll(fds, 2, 2);
        char events[4096];
        // The events' contents are not used; emptying the queue keeps the next poll from returning
        // at once.
        while (read(watch, events, sizeof events) > 0) {
        }
        watchFolders();  // a watched folder may have gained one of the others
        open = drain(fd, run.output);
        if (decided || !kill.now(run.output)) continue;
        ::kill(pid, SIGSTOP);
        // WUNTRACED makes this return on a stop as well as an end, so the second question concerns
        // a child that stands still.
        if (waitpid(pid, &st, WUNTRACED) == pid && !WIFSTOPPED(st)) {
            exited = true;  // it ended before it could be stopped
            decided = true;
            continue;
        }
        drain(fd, run.output);
        if (kill.now(run.output)) {
            ::kill(pid, SIGKILL);
            run.killed = true;
            decided = true;
        }
        ::kill(pid, SIGCONT);
    }
    close(fd);
    close(watch);
    // A child already reaped in the loop cannot be waited for again.
    if (!exited) waitpid(pid, &st, 0);
    run.status = exitStatus(st);
    return run;
}

}  // namespace kelvara::testing
