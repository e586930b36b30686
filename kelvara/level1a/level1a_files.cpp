#include "level1a_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara::level1a {

namespace fs = std::filesystem;
using platform::runtime::Value;

std::string elementText(const Value& v) {
    if (v.isChar()) return v.text();
    if (v.isNumberLike() && !v.isEmpty()) return platform::runtime::num2str(v.number(0));
    return {};
}

std::vector<std::string> elementTexts(const Value& list) {
    std::vector<std::string> out;
    if (!list.isCell()) return out;
    out.reserve(list.numel());
    for (std::size_t k = 0; k < list.numel(); ++k) out.push_back(elementText(list.cellAt(k)));
    return out;
}

FileBytes::FileBytes(std::size_t size)
    : buffer_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

std::optional<OpenFile> OpenFile::open(const fs::path& path) {
    // Not held up by a FIFO: it is refused below, as anything but a regular file is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return OpenFile(fd, path, static_cast<std::size_t>(st.st_size),
                    std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec);
}

OpenFile::OpenFile(int fd, fs::path path, std::size_t size, std::int64_t mtimeNs)
    : fd_(fd), path_(std::move(path)), size_(size), mtimeNs_(mtimeNs) {}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      size_(other.size_),
      mtimeNs_(other.mtimeNs_) {}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string OpenFile::changed() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size != size_)
        return "changed while it was being processed: " + std::to_string(size_) +
               " bytes when it was read, " + std::to_string(size) + " now";
    if (std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec != mtimeNs_)
        return "changed while it was being processed: it was written to since it was read";
    return {};
}

std::string OpenFile::readAt(std::size_t offset, std::span<char> into) const {
    std::size_t done = 0;
    while (done < into.size()) {
        // pread leaves the file offset alone, so threads can read side by side.
        const ssize_t got =
            ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
        if (got == 0) {
            const std::string why = changed();
            return why.empty() ? "changed while it was being processed: it ends at byte " +
                                     std::to_string(offset + done)
                               : why;
        }
        done += static_cast<std::size_t>(got);
    }
    return changed();
}

std::optional<FileBytes> readWholeFile(const OpenFile& file) {
    // Read, not mapped: a mapping would crash the run if another program truncated the file
    // meanwhile (copying a raw file over it does), where a read only sees the bytes once.
    FileBytes bytes(file.size());
    if (!file.readAt(0, {bytes.buffer(), bytes.size()}).empty()) return std::nullopt;
    return bytes;
}

std::optional<FileBytes> readWholeFile(const fs::path& path) {
    const auto file = OpenFile::open(path);
    if (!file) return std::nullopt;
    return readWholeFile(*file);
}

bool writeFileAtomically(const fs::path& path, const std::vector<std::string_view>& parts,
                         platform::runtime::AtomicFile::Existing existing) {
    try {
        platform::runtime::AtomicFile file(path);
        for (const auto& p : parts)
            if (!file.write(p)) return false;
        return file.keep(existing);
    } catch (const platform::runtime::RuntimeError&) {
        return false;
    }
}

std::string lastComponent(const std::string& directory) {
    fs::path p(directory);
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    return p.filename().string();
}

bool dynamicFiles() {
    const Value& v = platform::runtime::getGlobal("DYNAMIC_FILES");
    return v.isNumberLike() && !v.isEmpty() && v.number(0) != 0;
}

InstrumentContext tablesFromArguments(const std::vector<Value>& args, std::size_t first) {
    InstrumentContext t;
    for (auto* table : {&t.SensorC, &t.ExtC, &t.UnitsC, &t.BytesC, &t.TypesC, &t.GainsC,
                        &t.PolyTypeC, &t.CalCoefC, &t.DelimitersC, &t.configC})
        *table = args.at(first++);
    return t;
}

}  // namespace kelvara::level1a
