// The level steps of the chain as typed functions. Each step's folder installs its step here when
// it registers, so the chain (in the last folder) calls them without linking a folder a build may
// lack; a step that is not installed is one this build does not have.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

struct InstrumentContext;  // the calibration folder's, read once for a run

// What the chain hands a step: the file the step before made (for the step over all recordings
// of a raw file, the cell list of their files), its folder, and what some steps take beside.
struct LevelStepInput {
    platform::runtime::Value fileName;
    platform::runtime::Value directory;
    const InstrumentContext* context = nullptr;  // the instrument context (Level 1a)
    platform::runtime::Value options;            // the product choices (Level 4)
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
