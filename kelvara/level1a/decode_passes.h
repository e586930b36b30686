// The plan of the passes the Level 1a step decodes an instrument's binary sensors in.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kelvara {

// How the step decodes an instrument's binary sensors, `bytes` each decoded in writing order:
// in passes of consecutive sensors, each a reading of the raw file, decoded while the pass before
// is written. The ends of the passes (indexes into `bytes`, the last one bytes.size()): as few
// passes as can be while no two consecutive ones take more than twice the largest sensor (or
// `least`, when that is more), and of those plans the one whose largest two consecutive passes
// take least. `before`: the last pass of the instrument written before, which the first pass is
// decoded beside; the two may take up to the larger of `beforeLimit` and this instrument's bound.
// When no first pass fits beside it, the plan is made as if there were no pass before.
std::vector<std::size_t> decodePasses(std::span<const std::size_t> bytes, std::size_t before = 0,
                                      std::size_t beforeLimit = 0, std::size_t least = 0);

}  // namespace kelvara
