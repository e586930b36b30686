// The level steps of the chain as typed functions. Each step's folder installs its step here when
// it registers, so the chain (in the last folder) calls them without linking a folder a build may
// lack; a step that is not installed is one this build does not have. Beside them, the steps'
// file rules: where each puts its output and when it moves its input, run by one frame.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

struct InstrumentContext;  // the calibration folder's, read once for a run
struct StepFileRule;

// What the chain hands a step: the file the step before made (for the step over all recordings
// of a raw file, the cell list of their files), its folder, and what some steps take beside.
struct LevelStepInput {
    platform::runtime::Value fileName;
    platform::runtime::Value directory;
    const InstrumentContext* context = nullptr;  // the instrument context (Level 1a)
    platform::runtime::Value options;            // the product choices (Level 4)
    const StepFileRule* files = nullptr;         // the step's row in the chain's file rules
};

// What every step returns: its error flag, the file it made and that file's folder (empty values
// when it stopped before naming them), and how many of the other outputs asked of it (exports,
// tables, a station's casts) it could not write, each named on the console.
struct LevelStepResult {
    bool error = false;
    platform::runtime::Value fileName;
    platform::runtime::Value directory;
    std::size_t unwrittenOutputs = 0;
};

using LevelStep = std::function<LevelStepResult(const LevelStepInput&)>;

// Installs `step` under its entry name, replacing and returning the one installed before (empty
// when there was none); an empty `step` removes it.
LevelStep installLevelStep(std::string_view entry, LevelStep step);
// The step installed under `entry`; null when this build lacks it.
const LevelStep* findLevelStep(std::string_view entry);

// ---------------------------------------------------------------------------------------------
// The steps' file rules. With level folders on (the DYNAMIC_FILES option) each level's files
// lie in a folder of their own, and a step that finds its input elsewhere moves it into its
// level's folder, at the moment its rule says.

// True when level folders are on.
bool levelFoldersOn();

// When a step moves its input into the input level's folder.
enum class InputMove {
    BeforeWrite,  // once the output's folder is there, before the output is written
    AfterWrite,   // once the output is written: a step that fails leaves its input where it was
    Never,        // the input is taken to lie in its level's folder: the output goes beside it
};
// When the input level's folder is made for the move.
enum class InputFolderMade {
    First,   // before the output's; a folder that cannot be made fails the step
    AtMove,  // just before the move; a folder that cannot be made leaves the input where it is
    ByMove,  // by the move itself
};

struct StepFileRule {
    std::string_view entry;  // the step's entry name
    std::string_view who;    // how the lines on its folders and move begin
    std::string_view inputLevel;
    std::string_view outputLevel;
    InputMove move;
    InputFolderMade inputFolder = InputFolderMade::AtMove;
    // The move's lines name the input by its path (else by its name), and a level folder that
    // could not be made by that alone.
    bool moveNamesPath = false;
};
// Every step's rule; the raw files' step keeps its own move of the raw file into "Raw Files",
// with lines of its own.
inline constexpr std::array<StepFileRule, 7> kStepFileRules = {{
    {"master_level1_level1a", "master_level1_level1a", "raw", "1a", InputMove::AfterWrite},
    {"master_level1a_level1b", "master_level1a_level1b", "1a", "1b", InputMove::BeforeWrite,
     InputFolderMade::AtMove, true},
    {"master_level1b_level2", "master_level1b_level2", "1b", "2", InputMove::AfterWrite},
    {"masterlevel2merging", "MasterLevel2Merging.zs", "2", "2s", InputMove::Never},
    {"masterlevel3a", "MasterLevel3a", "2s", "3a", InputMove::AfterWrite, InputFolderMade::ByMove},
    {"masterlevel3aperiodic", "masterlevel3aperiodic", "2s", "3a", InputMove::Never},
    {"masterlevel4", "MasterLevel4", "3a", "4", InputMove::AfterWrite, InputFolderMade::First},
}};
// The rule of the step `entry`; a step without one is a fault of the program.
const StepFileRule& stepFileRule(std::string_view entry);

// One step's input and output places by its rule, and the move of its input. The step calls
// readyToWrite() where it is about to write its output and written() once it has; what each
// does follows the rule and the option.
class StepFiles {
  public:
    // The input `inputName` (a plain name; none for a step over several inputs) in
    // `inputFolder`, as the chain hands them on.
    StepFiles(const StepFileRule& rule, std::string inputName, std::string inputFolder);
    StepFiles(std::string_view entry, std::string inputName, std::string inputFolder)
        : StepFiles(stepFileRule(entry), std::move(inputName), std::move(inputFolder)) {}

    const std::string& inputName() const { return inputName_; }
    const std::string& inputFolder() const { return inputFolder_; }
    // Where the output goes: the input's folder, or with level folders the output level's.
    const std::string& outputFolder() const { return outputFolder_; }

    // Makes the folders the output needs, and moves the input when its rule says so before
    // writing. False, after a line naming the folder (and `output` when given), when a folder the
    // step cannot go on without cannot be made: the step fails and writes nothing.
    [[nodiscard]] bool readyToWrite(const std::filesystem::path& output = {});
    // Moves the input when its rule says so once the output is written.
    void written();

  private:
    void moveInput();

    const StepFileRule* rule_;
    std::string inputName_;
    std::string inputFolder_;
    bool levelFolders_;
    std::string outputFolder_;
    // The input level's folder the input moves into; none when it stays.
    std::optional<std::filesystem::path> inputLevelFolder_;
};

// The places of a step's input as the chain hands them on: its file name and folder as texts
// (else the step's argument error `id`), under the rule of its row (the rule of `entry` when the
// step is called without one).
StepFiles stepFiles(const LevelStepInput& in, std::string_view entry, const std::string& id);

// The step's file name or folder as text. Anything else is the step's argument error `id`:
// "<step>: file name and folder must be texts".
std::string levelStepText(const platform::runtime::Value& v, const std::string& id,
                          std::string_view step);

// Reads the instrument context `fileName` in `folder`; installed by the calibration folder.
using ContextReader = std::function<std::shared_ptr<const InstrumentContext>(
    const std::string& folder, const std::string& fileName)>;
// Installs the reader, returning the one before (empty: none); an empty one removes it.
ContextReader installContextReader(ContextReader reader);
// The installed reader; null when this build cannot read instrument contexts.
const ContextReader* findContextReader();

// What the chain does to the chosen raw files before its first step, installed by the Level 1a
// folder: cutting large ones into pieces, and splitting a logger file into its recordings.
using LargeFileCutter = std::function<std::vector<std::string>(
    const std::vector<std::string>& files, const std::string& directory)>;
struct RecordingSplit {
    std::vector<std::string> files;  // one per recording, or the raw file's own name
    std::string directory;           // where they lie
    bool error = false;              // the raw file could not be read or a recording written
};
using RecordingSplitter =
    std::function<RecordingSplit(const std::string& rawFile, const std::string& directory)>;
// Each returns the one installed before (empty: none); an empty one removes it. The finders
// give null when this build lacks it.
LargeFileCutter installLargeFileCutter(LargeFileCutter cutter);
const LargeFileCutter* findLargeFileCutter();
RecordingSplitter installRecordingSplitter(RecordingSplitter splitter);
const RecordingSplitter* findRecordingSplitter();

}  // namespace kelvara
