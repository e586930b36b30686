#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

struct Transbytepos2frameposResult {
    // Per instrument, a row of the 1-based places its frames take among all frames of the file in
    // byte order; the empty matrix for an empty input.
    platform::runtime::Value posoutC;
    double status = 0;
};

// Frame order numbers from the frames' byte positions, instrument by instrument. Equal positions
// are numbered in instrument order.
Transbytepos2frameposResult transbytepos2framepos(const platform::runtime::Value& posC);
std::vector<std::vector<double>> transbytepos2framepos(
    const std::vector<std::span<const double>>& positions);
// Whether the positions ascend, as std::is_sorted tells; told in chunks on the workers at once,
// as a large day has ten million positions per instrument.
bool positionsAscend(std::span<const double> positions);
// The whole numbering kept small: the instrument of every frame of the file, in frame order.
using FrameOwner = std::uint16_t;
std::vector<FrameOwner> frameOwners(const std::vector<std::span<const double>>& positions);
// The numbers of `instrument`'s frames in that order.
std::vector<double> framesNumbered(std::span<const FrameOwner> owners, std::size_t instrument);

}  // namespace kelvara
