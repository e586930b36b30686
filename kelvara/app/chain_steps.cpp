#include "chain_steps.h"

#include "platform/runtime/file_names.h"
#include "platform/runtime/free_memory.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::feval;
using platform::runtime::getGlobal;
using platform::runtime::Results;
using platform::runtime::textOf;
using platform::runtime::Value;

namespace {

constexpr ChainStep kSteps[] = {
    {.level = "1a",
     .entry = "master_level1_level1a",
     .input = StepInput::ContextTables,
     .perRecording = true,
     .inMulticast = true,
     .chainText = "Level 1a processing File: ",
     .chainButton = "cmdLevel1to1a",
     .chainButtonInMulticast = true},
    {.level = "1b",
     .entry = "master_level1a_level1b",
     .perRecording = true,
     .inMulticast = true,
     .chainText = "Level 1b processing File: ",
     .singleButton = "cmdLevel1ato1b",
     .singleText = "Processing Level1a File: "},
    {.level = "2",
     .entry = "master_level1b_level2",
     .perRecording = true,
     .inMulticast = true,
     .chainText = "Level 2 processing File: ",
     .chainButton = "cmdLevel1to2",
     .singleButton = "cmdLevel1bto2",
     .singleText = "Processing Level 1b File: "},
    {.level = "2s",
     .entry = "masterlevel2merging",
     .perRecording = true,
     .chainText = "Level 2s processing File: ",
     .chainButton = "cmdLevel1to2s",
     .singleButton = "cmdLevel2to2s",
     .singleText = "Processing Level 2 File: ",
     .rereadsContext = true},
    {.level = "3a",
     .entry = "masterlevel3a",
     .periodicEntry = "masterlevel3aperiodic",
     .chainText = "Level 3a processing File: ",
     .chainButton = "cmdLevel1to3a",
     .singleButton = "cmdLevel2to3a",
     .singleText = "Processing Level 2s File: "},
    {.level = "4",
     .entry = "masterlevel4",
     .input = StepInput::ProductOptions,
     .chainText = "Level 4 processing File: ",
     .chainButton = "cmdLevel1to4",
     .chainButtonInMulticast = true,
     .singleButton = "cmdLevel3ato4",
     .singleText = "Processing Level 3a File: ",
     .rereadsContext = true},
};

// The reader returns the ten tables and then its error flag.
constexpr std::size_t kContextTables = 10;

}  // namespace

std::span<const ChainStep> chainSteps() {
    return kSteps;
}

const ChainStep* chainStep(std::string_view level) {
    for (const auto& s : kSteps)
        if (s.level == level) return &s;
    return nullptr;
}

ContextTables readContextTables() {
    const Results r = feval(
        "read_qnt_calfiles", kContextTables + 1,
        {getGlobal("INSTRUMENT_PATH"), Value(textOf(getGlobal("INSTRUMENT_CONTEXT")) + ".cfs")});
    return {Args(r.begin(), r.begin() + kContextTables), r[kContextTables].isTrue()};
}

StepResult runStep(const ChainStep& step, std::string_view entry, const Value& fileName,
                   const Value& directory, const ContextTables& context, const Value& options) {
    Args args{fileName, directory};
    if (step.input == StepInput::ContextTables)
        args.insert(args.end(), context.tables.begin(), context.tables.end());
    if (step.input == StepInput::ProductOptions) args.push_back(options);
    const std::size_t unwrittenBefore = platform::runtime::unwrittenOutputs();
    const Results r = feval(entry, 3, args);
    // What a step freed stays resident, in the heap or kept for reuse, and the next step's large
    // tables may not fit in it: given back here, a chain's peak is its largest step's, not their
    // sum.
    platform::runtime::releaseFreeMemory();
    return {r[0].isTrue(), r[1], r[2], platform::runtime::unwrittenOutputs() - unwrittenBefore};
}

}  // namespace kelvara
