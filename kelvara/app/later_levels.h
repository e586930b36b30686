// A cast whose chain stops part-way in a run has new files up to some level and may have files of
// the later levels that an earlier run made from its old ones: side by side they would pass for one
// run's. Batch runs and the window's chain settle them by this one rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "chain_steps.h"

namespace kelvara {

// The cast's chain made `made` with step `madeStep` in this run, then stopped; `lastStep` is the
// last step the run was asked for. The files the steps after `madeStep` up to `lastStep` would have
// written for the cast, where they would have written them, are removed: a whole run would have
// replaced them, so nothing goes that a sound run keeps. Files of the levels beyond `lastStep`, and
// any file this run made from another input, stay and are named as not made from this run's files.
// Each is one console line beginning with `who`; the lines are returned for a window to show.
std::vector<std::string> settleLaterLevels(std::string_view who, std::size_t madeStep,
                                           const StepResult& made, std::size_t lastStep,
                                           bool multicast);

}  // namespace kelvara
