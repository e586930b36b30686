#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/runtime/value.h"
#include "platform/runtime/workers.h"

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
class RunMerge;
// frameOwners begun ahead of need: `threads` threads of its own merge the positions now (which
// must stay valid until owners()), and owners() has the caller do what is left.
class FrameOwnersAhead {
  public:
    FrameOwnersAhead(std::vector<std::span<const double>> positions, std::size_t threads);
    FrameOwnersAhead(const FrameOwnersAhead&) = delete;
    FrameOwnersAhead& operator=(const FrameOwnersAhead&) = delete;
    ~FrameOwnersAhead();
    // frameOwners(positions); once.
    std::vector<FrameOwner> owners();

  private:
    std::vector<std::span<const double>> positions_;
    std::shared_ptr<RunMerge> merge_;
    // Last, so that its threads are joined before the merge they work on goes.
    std::unique_ptr<platform::runtime::Batch> batch_;
};
// The numbers of `instrument`'s frames in that order.
std::vector<double> framesNumbered(std::span<const FrameOwner> owners, std::size_t instrument);

}  // namespace kelvara
