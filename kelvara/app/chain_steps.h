// The chain of level steps, in order: which level each step makes, the function that makes it,
// what it takes beside the file name and folder the step before returned, and the main-window
// buttons that run it. Batch mode, the window's processing sequence, the button states and the
// command line's level words all read this one table.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// What a step takes after the file name and folder.
enum class StepInput {
    None,
    ContextTables,   // the ten tables of the instrument context
    ProductOptions,  // the Level 4 product choices
};

struct ChainStep {
    std::string_view level;  // the level it makes: "1a" ... "4"
    std::string_view entry;  // its function, called by name (a build may lack it)
    StepInput input = StepInput::None;
    // Runs on each recording of a raw file; the later steps run once on all of them.
    bool perRecording = false;
    // The step over all recordings of a raw file at once, when there are several.
    std::string_view periodicEntry = {};
    bool inMulticast = false;         // part of a multicast job's chain
    std::string_view chainText = {};  // progress text when the chain runs it
    // The button that runs the chain from raw files up to this level ("" when none does), and
    // whether a multicast job leaves it on.
    std::string_view chainButton = {};
    bool chainButtonInMulticast = false;
    // The button that runs this step alone on files of the level before ("" when none does), its
    // progress text, and whether it reads the context again when it changed.
    std::string_view singleButton = {};
    std::string_view singleText = {};
    bool rereadsContext = false;
};

std::span<const ChainStep> chainSteps();
// The step that makes `level` (compared exactly); null when no step does.
const ChainStep* chainStep(std::string_view level);

// The results every step returns, named, and how many of the other outputs asked of it (exports,
// tables, a station's casts) it noted as not written. A step that wrote its level file but not all
// of those has no error: the chain goes on from its file, and the run counts what is missing.
struct StepResult {
    bool error = false;
    platform::runtime::Value fileName;
    platform::runtime::Value directory;
    std::size_t unwrittenOutputs = 0;
};

// The instrument context's tables as the Level 1a step takes them, and the reader's error flag.
struct ContextTables {
    platform::runtime::Args tables;
    bool error = true;
};
ContextTables readContextTables();

// Builds a step's arguments from the results of the step before (or the raw file) and calls it.
StepResult runStep(const ChainStep& step, std::string_view entry,
                   const platform::runtime::Value& fileName,
                   const platform::runtime::Value& directory, const ContextTables& context,
                   const platform::runtime::Value& options);

}  // namespace kelvara
