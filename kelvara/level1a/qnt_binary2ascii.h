#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/calfiles/trans_dat.h"
#include "kelvara/level1a/level1a_files.h"
#include "kelvara/level1a/raw_bytes.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The fields of one binary instrument that are still in the raw bytes.
struct DeferredBinary {
    // Per DatC entry of the instrument: the field to decode, or none when DatC holds the entry.
    std::vector<std::optional<TransDatField>> fields;
    // The entry whose date stamps are brought from year * 100 + day to year * 1000 + day.
    std::optional<std::size_t> shortDates;
};

// The level cells of one raw telemetry file. Per-instrument lists hold one entry per instrument of
// the context whose frame tag occurs in the file, in context order.
struct QntBinary2AsciiResult {
    platform::runtime::Value fulltagC;  // header tag names
    platform::runtime::Value tagDatC;   // header values, parallel
    platform::runtime::Value SensorC, ExtC, UnitsC, GainsC, PolyTypeC, CalCoefC;
    platform::runtime::Value DatC;  // per instrument, one decoded column or char matrix per field
    platform::runtime::Value frame_start_positions;  // per instrument, 1-based byte positions
    platform::runtime::Value InstrumentTypeC, CalFileNameC, LoggingModeC, MeasModeC, FrameTypeC,
        InstrListC;
    platform::runtime::Value TypesC;
    double status = 0;  // -1: context and tables disagree, file unreadable, or no instrument found
    // Left by qnt_binary2ascii_deferred only: per instrument, the binary fields whose DatC
    // entries are empty until decoded, and the raw bytes they are decoded from.
    std::vector<DeferredBinary> deferred;
    std::shared_ptr<RawBytes> raw;
    // Left by qnt_binary2ascii_deferred only: per instrument and DatC entry, the numbers an "AI"
    // or "AF" text field that grouping reads only as numbers gives, row by row, in place of its
    // char matrix (its DatC entry stays empty); none for any other entry.
    std::vector<std::vector<std::optional<std::vector<double>>>> textNumbers;
    // Left by qnt_binary2ascii_deferred only, when it read them with the text frames: per
    // instrument and DatC entry, the logger stamps ("DATETAG", "TIMETAG2") of a binary instrument
    // as their fields' words, one per frame, decoded as deferredColumns decodes them.
    std::vector<std::map<std::size_t, std::vector<std::uint32_t>>> stampWords;
};

// Reads the raw file `directory`/`file_name` whole, finds the header frames and the frames of
// every instrument of the context by their tags, and decodes them with the instrument's
// definition. The calibration tables and the context table are those of read_qnt_calfiles.
QntBinary2AsciiResult qnt_binary2ascii(const std::string& file_name, const std::string& directory,
                                       const InstrumentContext& tables);

// As qnt_binary2ascii, but the fields of binary instruments stay in the raw file until
// deferredColumns or deferredText decodes them, so a caller can hold one sensor's numbers at a
// time. The raw file is never held whole: the frames are found in one pass over it, a piece at
// a time, and the result reads it again window by window (text instruments are decoded from a
// copy of their frames' bytes). Every console line is printed here, as qnt_binary2ascii prints
// it.
QntBinary2AsciiResult qnt_binary2ascii_deferred(const std::string& file_name,
                                                const std::string& directory,
                                                const InstrumentContext& tables);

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

// qnt_binary2ascii over raw bytes already in memory (`file_name` only names them in messages).
QntBinary2AsciiResult qnt_binary2ascii_bytes(std::span<const std::uint8_t> bytes,
                                             const std::string& file_name,
                                             const InstrumentContext& tables);

}  // namespace kelvara
