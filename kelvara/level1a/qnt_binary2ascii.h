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
// deferredColumns or deferredText (deferred_fields.h) decodes them, so a caller can hold one
// sensor's numbers at a time. The raw file is never held whole: the frames are found in one pass
// over it, a piece at a time, and the result reads it again window by window (text instruments are
// decoded from a copy of their frames' bytes). Every console line is printed here, as
// qnt_binary2ascii prints it.
QntBinary2AsciiResult qnt_binary2ascii_deferred(const std::string& file_name,
                                                const std::string& directory,
                                                const InstrumentContext& tables);

// qnt_binary2ascii over raw bytes already in memory (`file_name` only names them in messages).
QntBinary2AsciiResult qnt_binary2ascii_bytes(std::span<const std::uint8_t> bytes,
                                             const std::string& file_name,
                                             const InstrumentContext& tables);

}  // namespace kelvara
