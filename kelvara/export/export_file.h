// A text export written through an AtomicFile: a buffered std::ostream over the temporary file,
// renamed into place by keep() only when every byte went out. A failed write sets the stream's
// badbit, so a writer checks the stream after each row.
#pragma once

#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/runtime/atomic_file.h"

namespace kelvara {

class ExportFile {
  public:
    // Raises a RuntimeError naming the target when its folder cannot hold a new file.
    explicit ExportFile(std::filesystem::path target);
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    std::ostream& stream() { return stream_; }
    const std::filesystem::path& target() const { return file_.target(); }
    // Flushes and renames into place (an earlier file of that name is replaced); false when a
    // write or the rename failed, and the temporary file is gone.
    [[nodiscard]] bool keep();
    const std::string& errorText() const { return file_.errorText(); }

  private:
    class Buffer : public std::streambuf {
      public:
        explicit Buffer(platform::runtime::AtomicFile& file);
        bool drain();

      protected:
        int_type overflow(int_type ch) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;

      private:
        platform::runtime::AtomicFile& file_;
        std::vector<char> space_;
    };

    platform::runtime::AtomicFile file_;
    Buffer buffer_;
    std::ostream stream_;
};

}  // namespace kelvara
