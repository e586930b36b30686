// The chain of level steps, in order: which level each step makes, the function that makes it,
// its file rule (where its output goes and when its input moves), what it takes beside the file
// name and folder the step before returned, and the main-window buttons that run it. Batch mode,
// the window's processing sequence, the button states and the command line's level words all read
// this one table.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

// What a step takes after the file name and folder.
enum class StepInput {
    None,
    ContextTables,   // the instrument context
    ProductOptions,  // the Level 4 product choices
};

struct ChainStep {
    // Its input and output levels, where its output goes and when its input moves.
    const StepFileRule* files;
    std::string_view level;  // the level it makes: "1a" ... "4"
    std::string_view entry;  // the name its folder installs it under (a build may lack it)
    StepInput input = StepInput::None;
    // Runs on each recording of a raw file; the later steps run once on all of them.
    bool perRecording = false;
    // The step over all recordings of a raw file at once, when there are several, and its rule.
    std::string_view periodicEntry = {};
    const StepFileRule* periodicFiles = nullptr;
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

// What a step returned; a step that wrote its level file but not all of its other outputs has no
// error: the chain goes on from its file, and the run counts what is missing.
using StepResult = LevelStepResult;

// Whether this build has `name`, a function the chain or a button calls: a step, the context
// reader ("read_qnt_calfiles"), the splitter ("vaulxparser"), the cutter ("largefileparser") or any
// other entry.
bool chainFunctionAvailable(std::string_view name);

// The instrument context the Level 1a step takes, and the reader's error flag.
struct ContextTables {
    std::shared_ptr<const InstrumentContext> tables;
    bool error = true;
};
ContextTables readContextTables();

// The chosen raw files (a cell list or one name) with each large one replaced by its pieces.
platform::runtime::Value cutLargeFiles(const platform::runtime::Value& fileList,
                                       const platform::runtime::Value& directory);
// The recordings of a raw file: the cell list of their files and their folder.
struct Recordings {
    platform::runtime::Value files;
    platform::runtime::Value directory;
};
Recordings splitRecordings(const platform::runtime::Value& rawFile,
                           const platform::runtime::Value& directory);

// Hands the step installed under `entry` the file and folder the step before returned (or the raw
// file), with what else it takes, and calls it. A step this build lacks is an undefined function.
StepResult runStep(const ChainStep& step, std::string_view entry,
                   const platform::runtime::Value& fileName,
                   const platform::runtime::Value& directory, const ContextTables& context,
                   const platform::runtime::Value& options);

}  // namespace kelvara
