// The fields a deferred parse (qnt_binary2ascii_deferred) left in the raw bytes, decoded when they
// are asked for: from the bytes held, or from the raw file read again window by window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "kelvara/calfiles/trans_dat.h"
#include "kelvara/level1a/qnt_binary2ascii.h"
#include "kelvara/level1a/raw_bytes.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Lets go of the raw bytes a result holds in memory, if any: what is still to be decoded is read
// from the raw file from now on, `windowBytes` at a time. deferredText and deferredColumns then
// throw RawFileError, naming the file, when it cannot be read or is no longer as it was parsed.
void releaseRawBytes(QntBinary2AsciiResult& r, std::size_t windowBytes = RawBytes::kWindowBytes);

namespace testing {
// Called with the raw file's path whenever releaseRawBytes has let go of the bytes: a test
// changes the file there, between the parse and the decoding. An empty hook removes it.
void onRawBytesReleased(std::function<void(const std::filesystem::path&)> hook);
}  // namespace testing

// The field of DatC entry `k` of instrument `i` when it is still in the raw bytes, else null.
const TransDatField* deferredField(const QntBinary2AsciiResult& r, std::size_t i, std::size_t k);
// A deferred text field ("AI", "AS", "AF") as qnt_binary2ascii gives it in DatC.
// deferredText and deferredColumns may run on several threads at once.
platform::runtime::Value deferredText(const QntBinary2AsciiResult& r, std::size_t i, std::size_t k);
// What each frame's text of deferred text field `k` of instrument `i` reads as (str2double), as
// the rows of deferredText's matrix would.
std::vector<double> deferredTextNumbers(const QntBinary2AsciiResult& r, std::size_t i,
                                        std::size_t k);
// Decodes the deferred numeric DatC entries `entries` of instrument `i` into out[c], one value
// per frame of the instrument, as qnt_binary2ascii gives them in DatC.
void deferredColumns(const QntBinary2AsciiResult& r, std::size_t i,
                     std::span<const std::size_t> entries, std::span<double* const> out);
// The same for the frames [first, first + count) only, out[c] receiving `count` values.
void deferredColumns(const QntBinary2AsciiResult& r, std::size_t i,
                     std::span<const std::size_t> entries, std::span<double* const> out,
                     std::size_t first, std::size_t count);

// Whether deferred entry `k` of instrument `i` is an unsigned field that a 32-bit word holds
// exactly (and not one whose date stamps are brought to the long form).
bool deferredWordField(const QntBinary2AsciiResult& r, std::size_t i, std::size_t k);

// deferredColumns with, in the same reading of the raw file, the entries `wordEntries` (each a
// deferredWordField) decoded straight into wordOut[c], and the deferred text entries
// `textEntries` read as deferredTextNumbers reads them into textOut[c].
void deferredColumns(const QntBinary2AsciiResult& r, std::size_t i,
                     std::span<const std::size_t> entries, std::span<double* const> out,
                     std::span<const std::size_t> wordEntries,
                     std::span<std::uint32_t* const> wordOut,
                     std::span<const std::size_t> textEntries, std::span<double* const> textOut,
                     std::size_t first, std::size_t count);

// Deferred numeric entries of one instrument and where their frames' values go, one array of
// the instrument's frame count per entry.
struct InstrumentColumns {
    std::size_t instrument = 0;
    std::vector<std::size_t> entries;
    std::vector<double*> out;
};
// deferredColumns for several instruments at once, in one reading of a released raw file
// whatever the number of instruments (their frames lie interleaved across the whole file).
void deferredColumns(const QntBinary2AsciiResult& r, std::span<const InstrumentColumns> wanted);

namespace level1a {

// Frames [first, first + count) of the instrument's deferred fields `entries` into `out`, of
// `wordEntries` (unsigned, in a word) into `wordOut` and of the texts `textEntries` read as
// numbers into `textOut`, in one reading: from `data` (the whole raw bytes) or, when it is
// empty, from the result's raw file.
void decodeFields(Bytes data, const QntBinary2AsciiResult& r, std::size_t i,
                  std::span<const std::size_t> entries, std::span<double* const> out,
                  std::span<const std::size_t> wordEntries, std::span<std::uint32_t* const> wordOut,
                  std::span<const std::size_t> textEntries, std::span<double* const> textOut,
                  std::size_t first, std::size_t count);

}  // namespace level1a

}  // namespace kelvara
