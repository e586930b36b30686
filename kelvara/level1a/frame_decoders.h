// Decoding kernels for the frames of the raw file: the text instruments' complete frames, their
// copies made from a released raw file, and the logger stamps of binary instruments read in the
// same reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kelvara/calfiles/parsetdfframe.h"
#include "kelvara/calfiles/trans_dat.h"
#include "kelvara/level1a/level1a_files.h"
#include "kelvara/level1a/raw_bytes.h"

namespace kelvara::level1a {

// The frames of a text instrument that are whole: a CR LF after the start, and the stamps after it
// inside the file. `copy`, when made, holds just their bytes, at copyStarts and copyEnds.
struct TextFrames {
    std::vector<double> starts, ends;  // 1-based, in the raw bytes
    std::optional<FileBytes> copy;
    std::vector<double> copyStarts, copyEnds;
};

// Those of the hits `found` of a text instrument's tag, given the file's `size` and its CR LF
// places; `timetag2`: its frames end with the logger's stamps.
TextFrames completeTextFrames(std::size_t size, const std::vector<std::size_t>& crlf,
                              std::span<const double> found, bool timetag2);

// Whether the frames can be copied back to back, each with the byte after it (a date stamp may
// take it), and still decode as they do in the raw bytes: a frame that ends the file must be the
// last.
bool copyable(const TextFrames& f, std::size_t size);

// A text instrument's frames laid out for their copy, whose buffer is made here and filled by
// copyRun: each frame's length there, with the byte after it (a date stamp may take it), and the
// longest.
struct TextCopy {
    std::vector<std::size_t> lengths;
    std::size_t extent = 0;
};

TextCopy prepareCopy(TextFrames& f, std::size_t size);

// Frames [done, done + run.size()) of the copy, from the window holding them at `run`.
void copyRun(TextFrames& f, const TextCopy& c, Bytes window, std::span<const double> run,
             std::size_t done);

// Makes that copy from the raw file, read again window by window on the workers.
void copyTextFrames(const RawBytes& raw, TextFrames& f);

// The logger stamps of a binary instrument, read with the text frames' copies: the words of its
// stamp fields `entries` (as trans_dat gives them, short dates not yet made long), one per frame
// whose record lies whole in the file.
struct StampRead {
    std::size_t instrument = 0;
    std::vector<double> kept;  // the frames' positions when some are dropped
    std::span<const double> positions;
    std::vector<std::size_t> entries;
    std::vector<TransDatField> fields;
    std::size_t extent = 0;
    std::vector<std::vector<std::uint32_t>> words;
};

// The text frames and the stamps in one reading of the raw file: the frames of a text
// instrument with a parse (`parses`, per instrument) split into their cells as they are read,
// the others copied. False, and nothing read, when some frames are not in file order.
bool readTextFramesWithStamps(const RawBytes& raw, std::vector<TextFrames>& text,
                              std::vector<std::unique_ptr<TdfFrameRuns>>& parses,
                              std::vector<StampRead>& stamps);

}  // namespace kelvara::level1a
