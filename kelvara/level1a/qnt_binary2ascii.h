#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "platform/runtime/value.h"

namespace kelvara {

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
};

// Reads the raw file `directory`/`file_name` whole, finds the header frames and the frames of
// every instrument of the context by their tags, and decodes them with the instrument's
// definition. The calibration tables and the context table are those of read_qnt_calfiles.
QntBinary2AsciiResult qnt_binary2ascii(const std::string& file_name, const std::string& directory,
                                       const InstrumentContext& tables);

// The same over the raw bytes already in memory (`file_name` only names them in messages).
QntBinary2AsciiResult qnt_binary2ascii_bytes(std::span<const std::uint8_t> bytes,
                                             const std::string& file_name,
                                             const InstrumentContext& tables);

}  // namespace kelvara
