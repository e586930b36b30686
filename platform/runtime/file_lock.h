// An exclusive advisory lock (flock) on a file, held until the lock is destroyed. A live process
// keeps one on each file it is still working on (AtomicFile's temporaries, a batch run's record of
// an unfinished cast), so a later run tells those from what a dead process left: the kernel drops
// a dead process's locks, and a file nobody can lock is in use.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

namespace platform::runtime {

class FileLock {
  public:
    FileLock() = default;
    // Locks what the open descriptor refers to through a duplicate of it, so the lock outlives
    // the caller's descriptor (a library may then reopen the file by name and close it again:
    // the lock belongs to this open file, not to the process). Not held when it cannot be taken.
    static FileLock onDescriptor(int fd);
    // Opens `name` in the folder open as `folderFd` (or `path`) without following a link and
    // locks it without waiting. Not held when the entry is missing, is not a regular file, or
    // another open file holds the lock.
    static FileLock tryTake(int folderFd, const char* name, bool* inUse = nullptr);
    static FileLock tryTake(const std::filesystem::path& path);
    // The same, telling in `inUse` whether it failed because another open file holds the lock.
    static FileLock tryTake(const std::filesystem::path& path, bool& inUse);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    bool held() const { return fd_ >= 0; }
    // The locked file's descriptor, -1 when not held.
    int fd() const { return fd_; }
    void release() noexcept;

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    // Takes the lock on `fd` without waiting, or closes it.
    static FileLock lockOrClose(int fd, bool* inUse = nullptr);
    int fd_ = -1;
};

// The moment this process started, on the coarse clock the kernel stamps file times with: a file
// last changed before it was left by an earlier process.
const timespec& processStartTime();
// True when the file's last change of contents and of its entry both came before `moment`.
bool changedBefore(const struct stat& st, const timespec& moment);

}  // namespace platform::runtime
