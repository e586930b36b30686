/*
 * Reads a whole file into memory, or explains why it cannot. Both public functions go through
 * openTable, which checks the kind of file before opening it and again on the open descriptor, and
 * leaves the caller to close that descriptor. The missing flag separates a name that leads nowhere
 * from a file that is there but refused.
 */
#include "table_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::runtime {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    return "it is not a regular file";
}

// Opens `path` for reading if it is a regular file; -1 and `reason` otherwise.
int openTable(const std::string& path, bool& missing, std::string& reason) {
    missing = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a parent in the path is not a folder, so nothing can exist under that
        // name either.
        missing = errno == ENOENT || errno == ENOTDIR;
        reason = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = kindOf(st.st_mode);
        return -1;
    }
    // Without waiting, should the name have become a FIFO since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    // The name may have come to mean another file between stat and open, so the descriptor itself
    // is checked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = kindOf(st.st_mode);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string unreadableTable(const std::string& path, bool& missing) {
    std::string reason;
    const int fd = openTable(path, missing, reason);
    if (fd >= 0) ::close(fd);
    return reason;
}

TableFile readTableFile(const std::string& path) {
    TableFile t;
    bool missing = false;
    const int fd = openTable(path, missing, t.reason);
    if (fd < 0) {
        t.state = missing ? TableFile::State::Missing : TableFile::State::Refused;
        if (missing) t.reason.clear();
        return t;
    }
    char buf[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            t.reason = std::strerror(errno);
            t.state = TableFile::State::Refused;
            // The part already read is dropped, so a refused table never carries half its text.
            t.text.clear();
            ::close(fd);
            return t;
        }
        if (n == 0) break;
        t.text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    t.state = TableFile::State::Read;
    return t;
}

}  // namespace platform::runtime
