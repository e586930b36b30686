// The interactive processing chain of the main window: the chain buttons, which run raw files
// through several levels, and the single-level buttons, which run one level on level files.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Asks for raw files (and, for Level 4, the products), reads the context and carries every
// recording of every raw file through the asked-for levels ("1a" ... "4", compared ignoring
// case) with a progress bar.
void localProcessingSequence(const std::vector<std::string>& step);

// The chain, single-level and Close Graphs callbacks by name; empty when the name is none of
// them.
platform::runtime::EntryFunction processingCallback(const std::string& name);

}  // namespace kelvara
