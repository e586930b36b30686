// The raw file as the parser leaves it for later decoding, held in memory or read again window by
// window, and the loops that hand frames' records to a decoder a window at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/level1a/level1a_files.h"
#include "platform/runtime/workers.h"

namespace kelvara {

// A raw file, shared by whatever is decoded from it later: its bytes held in memory until
// released, or never held; when not held it is read again from the file, which stays open, one
// window (2 MB unless told otherwise) at a time. A window spans the frames a worker's chunk
// decodes, so each chunk costs one read: at 512 KB a day's decoding took 5-10 % more CPU.
class RawBytes {
  public:
    static constexpr std::size_t kWindowBytes = std::size_t{2} << 20;

    RawBytes(level1a::FileBytes bytes, level1a::OpenFile file)
        : held_(std::move(bytes)), file_(std::move(file)) {}
    // A file whose bytes are never held, read a window at a time from the start.
    explicit RawBytes(level1a::OpenFile file) : file_(std::move(file)) {}

    // The whole file while it is held, nothing once released.
    std::span<const std::uint8_t> bytes() const {
        if (!held_) return {};
        return {reinterpret_cast<const std::uint8_t*>(held_->data()), held_->size()};
    }
    bool held() const { return held_.has_value(); }
    const level1a::OpenFile& file() const { return file_; }
    // The most bytes one read of a released file takes (one record more when a record is longer).
    std::size_t windowBytes() const { return windowBytes_; }
    void release(std::size_t windowBytes) {
        held_.reset();
        windowBytes_ = windowBytes;
    }

  private:
    std::optional<level1a::FileBytes> held_;
    level1a::OpenFile file_;
    std::size_t windowBytes_ = kWindowBytes;
};

// The raw file changed, or could not be read, between the parse and a later decode.
class RawFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace level1a {

using Bytes = std::span<const std::uint8_t>;

// The raw file whole, read once and shared by whatever is decoded from it later; the file stays
// open for the reads after the bytes are released.
std::shared_ptr<RawBytes> readRawFile(const std::filesystem::path& path, bool whole);

// One buffer a released raw file is read into, window after window; it grows to the largest.
class WindowBuffer {
  public:
    // Bytes [start, start + length) of the raw file; RawFileError when it cannot be read as parsed.
    Bytes read(const RawBytes& raw, std::size_t start, std::size_t length) {
        if (length > capacity_) {
            capacity_ = length;
            buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
        }
        const std::string why =
            raw.file().readAt(start, {reinterpret_cast<char*>(buffer_.get()), length});
        if (!why.empty()) throw RawFileError(raw.file().path().string() + " " + why);
        return {buffer_.get(), length};
    }

  private:
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
};

// Calls decode(window, positions, done) for consecutive runs of the frames whose records begin
// at `positions`: `window` holds every record of the run, and `positions` (1-based within the
// window) are those of frames [done, done + positions.size()). Bytes held in memory are one window;
// a released file is read a window at a time into a buffer of this call, each byte of the frames'
// span once.
template <class Decode>
void forEachWindow(const RawBytes& raw, std::span<const double> positions, std::size_t recordLength,
                   Decode&& decode) {
    if (raw.held()) return decode(raw.bytes(), positions, std::size_t{0});
    const std::size_t n = positions.size();
    const std::size_t limit = std::max(raw.windowBytes(), recordLength);
    WindowBuffer buffer;
    std::vector<double> shifted;
    for (std::size_t a = 0; a < n;) {
        const auto start = static_cast<std::size_t>(positions[a]) - 1;
        // Records in ascending order within the limit; a frame out of order starts a window.
        std::size_t b = a + 1;
        while (b < n && positions[b] >= positions[b - 1] &&
               static_cast<std::size_t>(positions[b]) - 1 + recordLength - start <= limit)
            ++b;
        // A record runs to the end of the file at most.
        const std::size_t end = std::min(
            static_cast<std::size_t>(positions[b - 1]) - 1 + recordLength, raw.file().size());
        // The first window is as large as any of the call but the last, mostly.
        const Bytes window = buffer.read(raw, start, end - start);
        shifted.resize(b - a);
        for (std::size_t f = a; f < b; ++f)
            shifted[f - a] = positions[f] - static_cast<double>(start);
        decode(window, std::span<const double>(shifted), a);
        a = b;
    }
}

// The same with runs of frames read on the workers at once, each into a buffer of its own; `done`
// counts from the first of all `positions`. decode must write only the output of its own frames.
template <class Decode>
void forEachWindowOnWorkers(const RawBytes& raw, std::span<const double> positions,
                            std::size_t recordLength, Decode&& decode) {
    constexpr std::size_t kFrames = 8192;
    platform::runtime::parallelFor(
        positions.size(), kFrames, [&](std::size_t first, std::size_t count, std::size_t) {
            forEachWindow(raw, positions.subspan(first, count), recordLength,
                          [&](Bytes window, std::span<const double> run, std::size_t done) {
                              decode(window, run, first + done);
                          });
        });
}

// Lists of frames read together: 1-based record starts, and the bytes a record takes from its
// start at most.
struct FrameList {
    std::span<const double> positions;
    std::size_t extent = 0;
};

// Whether every list's positions ascend.
bool inFileOrder(std::span<const FrameList> lists);

// One reading of a released raw file for several lists of frames at once, each in file order
// (inFileOrder), as their frames lie interleaved across the whole file: the file is cut into
// ranges of frame starts, read on the workers at once, each with the records of the frames that
// begin in it. decode(window, run, q, done, scratch) gets the frames [done, done + run.size()) of
// list q that begin in the range, at `run` (1-based within `window`); `scratch` is the thread's.
template <class Scratch, class Decode>
void forEachRange(const RawBytes& raw, std::span<const FrameList> lists, Decode&& decode) {
    const std::size_t size = raw.file().size(), range = raw.windowBytes();
    platform::runtime::parallelFor(
        (size + range - 1) / range, 1, [&](std::size_t first, std::size_t n, std::size_t) {
            WindowBuffer buffer;
            std::vector<std::pair<std::size_t, std::size_t>> frames(lists.size());
            std::vector<double> shifted;
            Scratch scratch;
            for (std::size_t k = first; k < first + n; ++k) {
                // Frames whose 1-based start lies in (lo, hi].
                const auto lo = static_cast<double>(k * range),
                           hi = static_cast<double>((k + 1) * range);
                std::size_t start = size, end = 0;
                for (std::size_t q = 0; q < lists.size(); ++q) {
                    const auto p = lists[q].positions;
                    const auto a = static_cast<std::size_t>(
                        std::upper_bound(p.begin(), p.end(), lo) - p.begin());
                    const auto b = static_cast<std::size_t>(
                        std::upper_bound(p.begin() + static_cast<std::ptrdiff_t>(a), p.end(), hi) -
                        p.begin());
                    frames[q] = {a, b};
                    if (a == b) continue;
                    start = std::min(start, static_cast<std::size_t>(p[a]) - 1);
                    end = std::max(
                        end,
                        std::min(static_cast<std::size_t>(p[b - 1]) - 1 + lists[q].extent, size));
                }
                if (end <= start) continue;
                const Bytes window = buffer.read(raw, start, end - start);
                for (std::size_t q = 0; q < lists.size(); ++q) {
                    const auto [a, b] = frames[q];
                    if (a == b) continue;
                    shifted.resize(b - a);
                    for (std::size_t f = a; f < b; ++f)
                        shifted[f - a] = lists[q].positions[f] - static_cast<double>(start);
                    decode(window, std::span<const double>(shifted), q, a, scratch);
                }
            }
        });
}

}  // namespace level1a

}  // namespace kelvara
