#include "atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "errors.h"
#include "print.h"

namespace platform::runtime {

namespace fs = std::filesystem;

namespace {

// The permissions a file created by open(..., 0666) would get; umask can only be read by setting
// it, so it is read once.
mode_t newFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

std::string systemError() {
    return std::strerror(errno);
}

// Not "." as in ".name.XXXXXX", which other tools (rsync) use for their own temporaries; the
// length stays that of the dot, as the library's layout of a level file depends on it.
constexpr std::string_view kTemporaryTag = "~";
constexpr std::size_t kRandomLength = 6;  // mkstemp's XXXXXX

// The mark a temporary carries from its creation until it is kept: an extended attribute naming
// the file itself (its folder, its inode and its name). A user's file never carries it, and a
// copy, a move or a rename of a temporary no longer matches it, so the sweep removes only files
// an AtomicFile made there, whatever their mode.
constexpr const char* kMarkAttribute = "user.kelvara.temporary";

std::string markOf(const struct stat& folder, const struct stat& file, std::string_view name) {
    std::string mark = std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + ":" +
                       std::to_string(file.st_ino) + ":";
    mark += name;
    return mark;
}

bool carriesMark(int fd, const struct stat& folder, const struct stat& file,
                 std::string_view name) {
    const std::string expected = markOf(folder, file, name);
    std::string found(expected.size() + 1, '\0');
    const ssize_t n = ::fgetxattr(fd, kMarkAttribute, found.data(), found.size());
    return n == static_cast<ssize_t>(expected.size()) &&
           std::string_view(found.data(), expected.size()) == expected;
}

std::string randomLetters() {
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string letters(kRandomLength, ' ');
    for (char& c : letters) c = kLetters[pick(engine)];
    return letters;
}

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Once per folder and process, before its first temporary: what dead processes left there goes.
// Folders are told apart by device and inode, whatever path reaches them.
void sweepOnce(const fs::path& folder) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> swept;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert({st.st_dev, st.st_ino}).second) return;
    }
    const std::vector<std::string> removed = removeStaleTemporaries(folder, processStartTime());
    if (removed.empty()) return;
    std::string names;
    for (const auto& n : removed) names += (names.empty() ? "" : ", ") + n;
    printLine("Removed from " + folder.string() + " the temporary files that an interrupted " +
              "run left: " + names);
}

}  // namespace

bool isTemporaryName(std::string_view name) {
    const std::size_t fixed = 1 + kTemporaryTag.size() + kRandomLength;
    if (name.size() <= fixed || name.front() != '.') return false;
    const std::string_view random = name.substr(name.size() - kRandomLength);
    const std::string_view tag =
        name.substr(name.size() - kRandomLength - kTemporaryTag.size(), kTemporaryTag.size());
    if (tag != kTemporaryTag) return false;
    for (char c : random)
        if (!isAsciiAlnum(c)) return false;
    return true;
}

std::vector<std::string> removeStaleTemporaries(const fs::path& folder, const timespec& before) {
    std::vector<std::string> removed;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return removed;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return removed;
    }
    // Names first: removing entries while reading the folder may skip some.
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(dir))
        if (isTemporaryName(e->d_name)) candidates.emplace_back(e->d_name);
    struct stat folderSt {};
    if (::fstat(dirFd, &folderSt) != 0) candidates.clear();
    for (const std::string& name : candidates) {
        // Held from here until the entry is gone: no AtomicFile can be using it meanwhile.
        const FileLock lock = FileLock::tryTake(dirFd, name.c_str());
        if (!lock.held()) continue;  // in use, gone, or not a regular file
        struct stat st {};
        // Either mode: a writer killed in keep() leaves its temporary with the final one.
        if (::fstat(lock.fd(), &st) != 0 || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
            !changedBefore(st, before) || !carriesMark(lock.fd(), folderSt, st, name))
            continue;
        // The name must still be the file locked, not one put in its place since.
        struct stat now {};
        if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != st.st_dev || now.st_ino != st.st_ino)
            continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) removed.push_back(name);
    }
    ::closedir(dir);  // closes dirFd
    return removed;
}

AtomicFile::AtomicFile(fs::path target) : AtomicFile(std::move(target), std::nothrow) {
    if (!isOpen()) error("Zorvat:FileIO:CannotWrite", error_);
}

AtomicFile::AtomicFile(fs::path target, std::nothrow_t) : target_(std::move(target)) {
    newFileMode();
    fs::path folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    // A hidden name beside the target, unique and created exclusively, so it never follows a link
    // or meets another run's file.
    std::string hidden(".");
    hidden += target_.filename().string();
    hidden += kTemporaryTag;
    sweepOnce(folder);
    if (createNamed(folder, hidden)) return;
    hidden.append(kRandomLength, 'X');
    const std::string pattern = (folder / hidden).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0) {
        fail(systemError());
        return;
    }
    temp_ = buf.data();
    // Here the file shows a moment unmarked; without extended attributes it stays so, and a sweep
    // leaves it where a killed run dropped it rather than guess.
    struct stat folderSt {
    }, fileSt{};
    if (::stat(folder.c_str(), &folderSt) == 0 && ::fstat(fd_, &fileSt) == 0) {
        const std::string mark = markOf(folderSt, fileSt, temp_.filename().string());
        (void)::fsetxattr(fd_, kMarkAttribute, mark.data(), mark.size(), 0);
    }
    // Held through a descriptor of its own, so closeDescriptor() and a library's reopening and
    // closing the file by name leave it in place. A file system without such locks leaves the
    // temporary unlocked; a sweep there cannot lock any file either, so it removes none.
    lock_ = FileLock::onDescriptor(fd_);
}

bool AtomicFile::createNamed(const fs::path& folder, const std::string& prefix) {
    // Made unnamed, then marked and locked, and only then given its name: no moment shows it
    // unmarked or unlocked, not even to a process killed in between.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // As mkstemp makes it, whatever the umask: a library must be able to reopen it for writing.
    (void)::fchmod(fd, 0600);
    FileLock held = FileLock::onDescriptor(fd);
    struct stat folderSt {
    }, fileSt{};
    if (::stat(folder.c_str(), &folderSt) == 0 && ::fstat(fd, &fileSt) == 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = prefix + randomLetters();
            const std::string mark = markOf(folderSt, fileSt, name);
            (void)::fsetxattr(fd, kMarkAttribute, mark.data(), mark.size(), 0);
            const fs::path path = folder / name;
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                fd_ = fd;
                temp_ = path;
                lock_ = std::move(held);
                return true;
            }
            if (errno != EEXIST) break;
        }
    }
    ::close(fd);
    return false;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      syncFd_(other.syncFd_),
      flushing_(std::move(other.flushing_)),
      lock_(std::move(other.lock_)),
      flushError_(other.flushError_),
      kept_(other.kept_),
      failed_(other.failed_),
      error_(std::move(other.error_)),
      reason_(std::move(other.reason_)) {
    other.fd_ = -1;
    other.syncFd_ = -1;
    other.temp_.clear();
    other.kept_ = true;  // nothing left for the moved-from object to remove
}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::fail(std::string what) {
    if (error_.empty()) {
        error_ = "Unable to write file " + target_.string() + ": " + what + ".";
        reason_ = std::move(what);
    }
    failed_ = true;
    return false;
}

bool AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0) return fail("the file is not open for writing");
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(systemError());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void AtomicFile::closeDescriptor() {
    if (fd_ < 0) return;
    finishFlush();  // it may be flushing through this descriptor
    if (::close(fd_) != 0) fail(systemError());
    fd_ = -1;
}

void AtomicFile::finishFlush() noexcept {
    if (!flushing_.valid()) return;
    const int error = flushing_.get();
    if (error != 0 && flushError_ == 0) flushError_ = error;
}

void AtomicFile::startWriteback() noexcept {
    if (kept_ || temp_.empty()) return;
    if (flushing_.valid()) {
        if (flushing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        finishFlush();
    }
    int fd = fd_;
    if (fd < 0) {
        if (syncFd_ < 0) syncFd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        fd = syncFd_;
    }
    if (fd < 0) return;
    // The flush runs beside the writing; keep() waits for it, reports what it met and flushes
    // the rest. The descriptor stays open until then.
    try {
        flushing_ =
            std::async(std::launch::async, [fd] { return ::fdatasync(fd) == 0 ? 0 : errno; });
    } catch (...) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

namespace {
// A regular file the new one replaces lends it the mode its user gave it (a link standing at
// the name is replaced, not followed); anything else gets the mode of a new file.
mode_t modeFor(const std::filesystem::path& target, AtomicFile::Existing existing) {
    struct stat st {};
    if (existing == AtomicFile::Existing::Replace && ::lstat(target.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
        return static_cast<mode_t>(st.st_mode & 0777);
    return newFileMode();
}
}  // namespace

bool AtomicFile::keep(Existing existing) {
    if (kept_) return true;
    if (temp_.empty()) return fail("nothing was written");
    finishFlush();
    if (flushError_ != 0) {
        errno = flushError_;
        fail(systemError());
    }
    if (failed_) {
        discard();
        return false;
    }
    // syncFd_ is only ever opened once fd_ is closed.
    const int fd = fd_ >= 0       ? fd_
                   : syncFd_ >= 0 ? syncFd_
                                  : ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool ok = fd >= 0 || fail(systemError());
    if (ok && ::fsync(fd) != 0) ok = fail(systemError());
    if (ok && ::fchmod(fd, modeFor(target_, existing)) != 0) ok = fail(systemError());
    fd_ = -1;
    syncFd_ = -1;
    if (ok) {
        int r;
        if (existing == Existing::Replace) {
            r = ::rename(temp_.c_str(), target_.c_str());
        } else {
            r = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
            if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // File systems without the flag: a hard link fails on an existing name too.
                r = ::link(temp_.c_str(), target_.c_str());
                if (r == 0) ::unlink(temp_.c_str());
            }
        }
        if (r != 0)
            ok = fail(errno == EEXIST ? std::string("a file of that name exists already")
                                      : systemError());
    }
    // The mark goes only once the name is the final one, so a writer killed before leaves a
    // temporary the sweep knows; a mark left on a kept file names a name it no longer has.
    // The contents were flushed before the rename, so closing cannot lose any of them.
    if (ok) (void)::fremovexattr(fd, kMarkAttribute);
    if (fd >= 0) ::close(fd);
    if (!ok) {
        discard();
        return false;
    }
    kept_ = true;
    temp_.clear();
    lock_.release();
    return true;
}

void AtomicFile::discard() noexcept {
    finishFlush();
    if (fd_ >= 0) ::close(fd_);
    if (syncFd_ >= 0) ::close(syncFd_);
    fd_ = -1;
    syncFd_ = -1;
    if (!kept_ && !temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    lock_.release();  // only once the name is gone, so no sweep meets it unlocked
}

void writeWholeFile(const fs::path& target, std::string_view content) {
    AtomicFile file(target);
    if (!file.write(content) || !file.keep()) error("Zorvat:FileIO:CannotWrite", file.errorText());
}

}  // namespace platform::runtime
