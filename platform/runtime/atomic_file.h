// Every output of the program is written through AtomicFile: a file created exclusively under a
// unique temporary name in the target's own folder, renamed into place only by keep(), removed
// otherwise. So a failure never leaves a partial file, a final name always holds one complete file
// and two runs on one folder never share a temporary file. A temporary carries a mark that names
// it (an extended attribute), so what this program made can be told from a user's file of a like
// name, and an advisory lock while its AtomicFile lives, so what a killed process left can be told
// from a file being written: the first AtomicFile of a process in a folder removes the marked
// temporaries there that nobody holds.
#pragma once

#include <ctime>
#include <filesystem>
#include <future>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_lock.h"

namespace platform::runtime {

class AtomicFile {
  public:
    // What keep() does when the final name already exists.
    enum class Existing {
        Replace,      // the new file takes the name (the earlier file is gone)
        KeepEarlier,  // keep() fails and the earlier file stays
    };

    // Creates the temporary file (mode 0600 until kept) and locks it. Raises a RuntimeError naming
    // the target when its folder cannot hold a new file. The first one in a folder in this process
    // first removes the temporaries left there before the process started
    // (removeStaleTemporaries).
    explicit AtomicFile(std::filesystem::path target);
    // The same without raising: when the folder cannot hold a new file, isOpen() is false and
    // errorText() says why.
    AtomicFile(std::filesystem::path target, std::nothrow_t);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless keep() succeeded.
    ~AtomicFile();

    const std::filesystem::path& target() const { return target_; }
    // Where the content goes until keep(). Libraries that open files themselves (HDF4, matio)
    // are given this path after closeDescriptor().
    const std::filesystem::path& tempPath() const { return temp_; }

    // Appends bytes through the file's own descriptor; false (and errorText()) on failure.
    [[nodiscard]] bool write(std::string_view bytes);
    // Closes the descriptor so that a library can reopen tempPath() by name.
    void closeDescriptor();
    // Starts flushing what the file holds so far to the disk on a thread of its own, without
    // waiting for it: called as a large file grows, keep()'s flush then waits only for the last
    // part instead of the whole. While one flush runs, another call starts none.
    void startWriteback() noexcept;

    // Flushes, gives the file the permissions of the regular file it replaces (else those a new
    // file gets) and renames it into place.
    // On failure the temporary file is removed and errorText() says why.
    [[nodiscard]] bool keep(Existing existing = Existing::Replace);
    bool kept() const { return kept_; }
    // Hands the temporary's lock to the caller, who holds it from now on, through keep() and on
    // the file under its final name: so no moment shows the kept file unlocked.
    FileLock takeLock() { return std::move(lock_); }
    // Drops the temporary file now (the destructor does the same).
    void discard() noexcept;

    // "Unable to write file <target>: <reason>." after a failure, else empty.
    const std::string& errorText() const { return error_; }
    // The reason alone, as the system words it ("Not a directory").
    const std::string& reason() const { return reason_; }
    bool isOpen() const { return !temp_.empty(); }

  private:
    bool fail(std::string what);
    // Creates the temporary as `folder`/`prefix` and six random letters, marked and locked before
    // its name shows; false where the file system cannot (then nothing was made).
    bool createNamed(const std::filesystem::path& folder, const std::string& prefix);
    // Waits for the flush startWriteback started, if any; its failure stays in flushError_.
    void finishFlush() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    int syncFd_ = -1;            // startWriteback's descriptor once the writing one is closed
    std::future<int> flushing_;  // startWriteback's flush: 0 or its errno
    FileLock lock_;              // held on the temporary until it is kept or removed
    int flushError_ = 0;
    bool kept_ = false;
    bool failed_ = false;
    std::string error_;
    std::string reason_;
};

// True for a name AtomicFile gives a temporary: "." and the target's name, then "~" and six
// letters or digits.
bool isTemporaryName(std::string_view name);

// Removes from `folder` the temporaries that AtomicFiles of dead processes left: entries of a
// temporary's name that are regular files (a link is not followed), owned by this user, with one
// name, that carry the mark an AtomicFile gave them there under that name, that no live
// AtomicFile holds (their lock can be taken) and that last changed before `before`. Anything else
// stays, whatever its name and mode. Returns the names removed.
std::vector<std::string> removeStaleTemporaries(const std::filesystem::path& folder,
                                                const timespec& before);

// Writes `content` as the whole file `target` through an AtomicFile. Raises a RuntimeError naming
// the file when it cannot be written; the earlier file of that name is then left as it was.
void writeWholeFile(const std::filesystem::path& target, std::string_view content);

}  // namespace platform::runtime
