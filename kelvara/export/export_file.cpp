/*
 * Collects stream output in a 65536-byte block and passes it to the temporary file in large
 * pieces. The stream writes into the buffer, the buffer drains into the file, and keep() empties
 * the buffer before the file is renamed.
 */
#include "kelvara/export/export_file.h"

#include <cstring>

namespace kelvara {

namespace {
constexpr std::size_t kBufferBytes = 1 << 16;
}

ExportFile::Buffer::Buffer(platform::runtime::AtomicFile& file)
    : file_(file), space_(kBufferBytes) {
    setp(space_.data(), space_.data() + space_.size());
}

bool ExportFile::Buffer::drain() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    // The pointers are reset before the write, so a block that fails is dropped and not sent
    // again.
    setp(space_.data(), space_.data() + space_.size());
    return n == 0 || file_.write(std::string_view(space_.data(), n));
}

ExportFile::Buffer::int_type ExportFile::Buffer::overflow(int_type ch) {
    if (!drain()) return traits_type::eof();
    // An eof argument brings no character, so the call only drains.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize ExportFile::Buffer::xsputn(const char* s, std::streamsize n) {
    const auto room = static_cast<std::streamsize>(epptr() - pptr());
    if (n <= room) {
        std::memcpy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    if (!drain()) return 0;
    // After draining, a piece shorter than the block is copied into it; one of 65536 bytes or more
    // goes straight to the file.
    if (n < static_cast<std::streamsize>(space_.size())) {
        std::memcpy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    return file_.write(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
}

int ExportFile::Buffer::sync() {
    return drain() ? 0 : -1;
}

ExportFile::ExportFile(std::filesystem::path target)
    : file_(std::move(target)), buffer_(file_), stream_(&buffer_) {}

bool ExportFile::keep() {
    stream_.flush();
    if (!stream_.good() || !buffer_.drain()) {
        file_.discard();
        return false;
    }
    return file_.keep();
}

}  // namespace kelvara
