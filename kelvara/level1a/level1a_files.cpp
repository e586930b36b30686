#include "level1a_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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

FileBytes::FileBytes(const void* mapped, std::size_t size)
    : mapping_(static_cast<const char*>(mapped), Unmap{size}), size_(size) {}

void FileBytes::Unmap::operator()(const char* p) const {
    ::munmap(const_cast<char*>(p), size);
}

namespace {

// A regular file of at least one byte, mapped whole; nothing when it cannot be mapped.
std::optional<FileBytes> mapWholeFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<FileBytes> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        // Populated at once: one call maps every page instead of a fault per page.
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) out.emplace(p, size);
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<FileBytes> readWholeFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::nullopt;
    if (auto mapped = mapWholeFile(path)) return mapped;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) return std::nullopt;
    FileBytes bytes(static_cast<std::size_t>(size));
    in.read(bytes.buffer(), size);
    if (in.gcount() != size) return std::nullopt;
    return bytes;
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
