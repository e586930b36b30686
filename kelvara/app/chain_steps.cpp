/*
 * Keeps the constant table of level steps in chain order and runs one step at a time through
 * functions looked up at run time. Static assertions tie the table to the level rules, so an edit
 * that breaks the order fails to compile. Raw files are cut and split first; then the file and
 * folder one runStep call returns are the input of the next, with the context or the product
 * options handed to the steps that take them. The steps share the runtime's counter of unwritten
 * outputs.
 */
#include "chain_steps.h"

#include <iterator>
#include <utility>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/stdfuncs/main_program.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/free_memory.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using platform::runtime::getGlobal;
using platform::runtime::textOf;
using platform::runtime::Value;

namespace {

using levelfile::kLevelRules;

// The steps in chain order, each making the level of the level-file rule at its place.
constexpr ChainStep kSteps[] = {
    {.files = &kStepFileRules[0],
     .level = kStepFileRules[0].outputLevel,
     .entry = kStepFileRules[0].entry,
     .input = StepInput::ContextTables,
     .perRecording = true,
     .inMulticast = true,
     .chainText = "Level 1a processing File: ",
     .chainButton = "cmdLevel1to1a",
     .chainButtonInMulticast = true},
    {.files = &kStepFileRules[1],
     .level = kStepFileRules[1].outputLevel,
     .entry = kStepFileRules[1].entry,
     .perRecording = true,
     .inMulticast = true,
     .chainText = "Level 1b processing File: ",
     .singleButton = "cmdLevel1ato1b",
     .singleText = "Processing Level1a File: "},
    {.files = &kStepFileRules[2],
     .level = kStepFileRules[2].outputLevel,
     .entry = kStepFileRules[2].entry,
     .perRecording = true,
     .inMulticast = true,
     .chainText = "Level 2 processing File: ",
     .chainButton = "cmdLevel1to2",
     .singleButton = "cmdLevel1bto2",
     .singleText = "Processing Level 1b File: "},
    {.files = &kStepFileRules[3],
     .level = kStepFileRules[3].outputLevel,
     .entry = kStepFileRules[3].entry,
     .perRecording = true,
     .chainText = "Level 2s processing File: ",
     .chainButton = "cmdLevel1to2s",
     .singleButton = "cmdLevel2to2s",
     .singleText = "Processing Level 2 File: ",
     .rereadsContext = true},
    {.files = &kStepFileRules[4],
     .level = kStepFileRules[4].outputLevel,
     .entry = kStepFileRules[4].entry,
     .periodicEntry = kStepFileRules[5].entry,
     .periodicFiles = &kStepFileRules[5],
     .chainText = "Level 3a processing File: ",
     .chainButton = "cmdLevel1to3a",
     .singleButton = "cmdLevel2to3a",
     .singleText = "Processing Level 2s File: "},
    {.files = &kStepFileRules[6],
     .level = kStepFileRules[6].outputLevel,
     .entry = kStepFileRules[6].entry,
     .input = StepInput::ProductOptions,
     .chainText = "Level 4 processing File: ",
     .chainButton = "cmdLevel1to4",
     .chainButtonInMulticast = true,
     .singleButton = "cmdLevel3ato4",
     .singleText = "Processing Level 3a File: ",
     .rereadsContext = true},
};
// followsLevelRules() indexes both tables with the same k, so they must be equally long.
static_assert(std::size(kSteps) == kLevelRules.size());

// Each step makes the level of the level-file rule at its place, from the level before.
constexpr bool followsLevelRules() {
    // Places in kSteps and in kStepFileRules part at Level 3a: place 4 takes rules 4 and 5 (the
    // periodic one), so Level 4 at place 5 takes rule 6. A wrong index there fails the comparisons
    // below.
    for (std::size_t k = 0; k < std::size(kSteps); ++k) {
        const ChainStep& s = kSteps[k];
        if (s.level != kLevelRules[k].level || s.files->entry != s.entry ||
            s.files->outputLevel != s.level)
            return false;
        // A step's input has to be the output of the place before: place 0 reads the raw level,
        // place 3 (2s) the level made at place 2.
        if (s.files->inputLevel != (k == 0 ? levelfile::kRawRule.level : kLevelRules[k - 1].level))
            return false;
        // The periodic variant must read and make the same levels as the ordinary one, since it
        // takes over at the same place. The empty entry is tested first because periodicFiles is
        // null for those steps.
        if (!s.periodicEntry.empty() && (s.periodicFiles->entry != s.periodicEntry ||
                                         s.periodicFiles->inputLevel != s.files->inputLevel ||
                                         s.periodicFiles->outputLevel != s.level))
            return false;
    }
    return true;
}
static_assert(followsLevelRules());

}  // namespace

std::span<const ChainStep> chainSteps() {
    return kSteps;
}

const ChainStep* chainStep(std::string_view level) {
    for (const auto& s : kSteps)
        if (s.level == level) return &s;
    return nullptr;
}

// Each kind of function has its own lookup, and the first test that matches decides: a level step
// missing from the build gives false without a try at findEntryPoint.
bool chainFunctionAvailable(std::string_view name) {
    if (name == "read_qnt_calfiles") return findContextReader() != nullptr;
    if (name == "vaulxparser") return findRecordingSplitter() != nullptr;
    if (name == "largefileparser") return findLargeFileCutter() != nullptr;
    if (isWindowTool(name)) return windowToolInstalled(name);
    for (const auto& s : kSteps)
        if (s.entry == name || s.periodicEntry == name) return findLevelStep(name) != nullptr;
    return platform::runtime::findEntryPoint(name) != nullptr;
}

ContextTables readContextTables() {
    const ContextReader* read = findContextReader();
    if (!read) platform::runtime::undefinedError("read_qnt_calfiles");
    auto context = (*read)(textOf(getGlobal("INSTRUMENT_PATH")),
                           textOf(getGlobal("INSTRUMENT_CONTEXT")) + ".cfs");
    // Read before the move below, after which context no longer holds the tables.
    const bool error = context->error != 0;
    return {std::move(context), error};
}

Value cutLargeFiles(const Value& fileList, const Value& directory) {
    const LargeFileCutter* cut = findLargeFileCutter();
    if (!cut) platform::runtime::undefinedError("largefileparser");
    std::vector<std::string> names;
    // A value that is neither a cell nor text leaves names empty, so the cutter gets an empty
    // list.
    if (fileList.isCell())
        names = fileList.cellTexts();
    else if (fileList.isChar())
        names.push_back(fileList.text());
    return Value::cellstrRow((*cut)(names, directory.text()));
}

Recordings splitRecordings(const Value& rawFile, const Value& directory) {
    const RecordingSplitter* split = findRecordingSplitter();
    if (!split) platform::runtime::undefinedError("vaulxparser");
    const RecordingSplit r = (*split)(rawFile.text(), directory.text());
    return {Value::cellstrRow(r.files), Value(r.directory)};
}

StepResult runStep(const ChainStep& step, std::string_view entry, const Value& fileName,
                   const Value& directory, const ContextTables& context, const Value& options) {
    const LevelStep* run = findLevelStep(entry);
    if (!run) platform::runtime::undefinedError(std::string(entry));
    LevelStepInput input;
    input.fileName = fileName;
    input.directory = directory;
    // The step borrows a bare pointer; the caller's ContextTables has to keep the tables alive
    // until the call returns.
    if (step.input == StepInput::ContextTables) input.context = context.tables.get();
    if (step.input == StepInput::ProductOptions) input.options = options;
    // For Level 3a this picks rule 5 when the periodic entry is run and rule 4 otherwise.
    input.files = entry == step.periodicEntry ? step.periodicFiles : step.files;
    // Taken before the call so the result can report the growth of the shared counter: with 2
    // before and 3 at the end, the step returns 1. That replaces the step's own number, so outputs
    // the runtime counted while it ran are included.
    const std::size_t unwrittenBefore = platform::runtime::unwrittenOutputs();
    StepResult r = (*run)(input);
    platform::runtime::noteUnwrittenOutputs(r.unwrittenOutputs);
    // What a step freed stays resident, in the heap or kept for reuse, and the next step's large
    // tables may not fit in it: given back here, a chain's peak is its largest step's, not their
    // sum.
    platform::runtime::releaseFreeMemory();
    r.unwrittenOutputs = platform::runtime::unwrittenOutputs() - unwrittenBefore;
    return r;
}

}  // namespace kelvara
