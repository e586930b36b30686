#include "file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::runtime {

namespace {

timespec coarseNow() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}

// Taken while the program's objects are built, before main.
const timespec kProcessStart = coarseNow();

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

FileLock FileLock::lockOrClose(int fd, bool* inUse) {
    if (fd < 0) return {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (inUse) *inUse = errno == EWOULDBLOCK;
        ::close(fd);
        return {};
    }
    return FileLock(fd);
}

FileLock FileLock::onDescriptor(int fd) {
    if (fd < 0) return {};
    return lockOrClose(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

FileLock FileLock::tryTake(int folderFd, const char* name, bool* inUse) {
    if (inUse) *inUse = false;
    // Opened for writing, which a lock on a network file system needs; without waiting, which a
    // FIFO under such a name would otherwise do.
    int fd = ::openat(folderFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A file this user may only read (a raw file kept read-only) is locked through reading.
    if (fd < 0 && errno == EACCES)
        fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    return lockOrClose(fd, inUse);
}

FileLock FileLock::tryTake(const std::filesystem::path& path) {
    return tryTake(AT_FDCWD, path.c_str());
}

FileLock FileLock::tryTake(const std::filesystem::path& path, bool& inUse) {
    return tryTake(AT_FDCWD, path.c_str(), &inUse);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void FileLock::release() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

const timespec& processStartTime() {
    return kProcessStart;
}

bool changedBefore(const struct stat& st, const timespec& moment) {
    return before(st.st_mtim, moment) && before(st.st_ctim, moment);
}

}  // namespace platform::runtime
