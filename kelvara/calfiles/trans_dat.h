#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

struct TransDatResult {
    // One entry per sensor (more when the field list is longer): a column per frame for "BU",
    // "BF" and "BD", a frames-by-bytes char matrix for "AI", "AS" and "AF", empty otherwise.
    platform::runtime::Value datC;
    // 1-based numbers of the frames left out because their record runs past the end of the data;
    // the rows of datC are the other frames, in order.
    std::vector<std::size_t> droppedFrames;
};

// Decodes the binary frames of one instrument field by field. `start_posV` holds the 1-based
// position of each frame's record in `binar_datV`; the fields lie back to back from the record's
// first byte, each `bytesC` bytes long, most significant byte first.
TransDatResult trans_dat(std::span<const std::uint8_t> binar_datV,
                         std::span<const double> start_posV, const std::vector<std::string>& bytesC,
                         const std::vector<std::string>& typesC, std::size_t nSensors,
                         std::size_t rec_len);

}  // namespace kelvara
