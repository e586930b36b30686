// Small helpers the Level 1a modules share: list elements as texts, whole-file reads and writes,
// and the folder rules of the DYNAMIC_FILES option.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/value.h"

namespace kelvara::level1a {

// A list element as text: texts as they are, numbers as num2str gives them, anything else "".
std::string elementText(const platform::runtime::Value& v);
// The elements of a list as texts (nothing for a value that is not a list).
std::vector<std::string> elementTexts(const platform::runtime::Value& list);

// A file's bytes, read into a buffer that nothing fills first.
class FileBytes {
  public:
    explicit FileBytes(std::size_t size);  // a buffer of `size` bytes to read into

    const char* data() const { return buffer_.get(); }
    char* buffer() { return buffer_.get(); }
    std::size_t size() const { return size_; }
    operator std::string_view() const { return {data(), size_}; }

  private:
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

// A regular file opened for reading and kept open, so that parts of it can be read again long
// after it was read whole. Its size and modification time at the opening tell a later read
// whether the file was changed in between. Reads may come from several threads at once.
class OpenFile {
  public:
    // Nothing when `path` cannot be opened or is not a regular file.
    static std::optional<OpenFile> open(const std::filesystem::path& path);
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&&) = delete;
    OpenFile(const OpenFile&) = delete;
    ~OpenFile();

    const std::filesystem::path& path() const { return path_; }
    std::size_t size() const { return size_; }
    // Fills `into` with the bytes from `offset` on. Empty when done, else what is wrong: a read
    // error, or a file that is not as it was when opened (its size or time changed, or it ends
    // early).
    std::string readAt(std::size_t offset, std::span<char> into) const;

  private:
    OpenFile(int fd, std::filesystem::path path, std::size_t size, std::int64_t mtimeNs);
    std::string changed() const;
    int fd_ = -1;
    std::filesystem::path path_;
    std::size_t size_ = 0;
    std::int64_t mtimeNs_ = 0;
};

// The whole file, or nothing when it cannot be read (a folder cannot).
std::optional<FileBytes> readWholeFile(const std::filesystem::path& path);
// The same, read through `file`, which stays open.
std::optional<FileBytes> readWholeFile(const OpenFile& file);
// Writes the parts one after another as the whole file `path` through an AtomicFile: the file is
// there complete or not at all.
bool writeFileAtomically(const std::filesystem::path& path,
                         const std::vector<std::string_view>& parts,
                         platform::runtime::AtomicFile::Existing existing =
                             platform::runtime::AtomicFile::Existing::Replace);

// The last component of a folder path, a closing separator ignored.
std::string lastComponent(const std::string& directory);
// DYNAMIC_FILES holds a non-zero number.
bool dynamicFiles();

// The nine calibration tables and the context table from ten call arguments starting at `first`.
InstrumentContext tablesFromArguments(const std::vector<platform::runtime::Value>& args,
                                      std::size_t first);

}  // namespace kelvara::level1a
