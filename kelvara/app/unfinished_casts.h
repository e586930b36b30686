// With dynamic files each level of a cast lies in its own folder, side by side, and the raw file
// has left the raw folder once its Level 1a file exists: a batch run that dies part-way (killed,
// the machine stopped) leaves casts between two levels that the raw folder no longer shows. So
// every cast a run takes past Level 1a has a record beside its Level 1a file naming the step it is
// in and that step's input, locked while the run works on it and removed once the cast reached the
// level asked for. The next run finds the records a dead run left, and the casts whose level files
// stop below the level it is asked for, and finishes them or says why it cannot.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime/file_lock.h"

namespace kelvara {

// The folder that holds the level folders: the raw folder, or its parent when the raw folder is
// itself "Raw Files".
std::filesystem::path levelFoldersBase(const std::string& rawDirectory);

// A cast to finish: the step to run next (an index into chainSteps()) on which file in which
// folder.
struct UnfinishedCast {
    std::filesystem::path level1aFile;  // the cast's Level 1a file, which its record is named by
    std::string file;
    std::filesystem::path folder;
    std::size_t step = 0;
    platform::runtime::FileLock record;  // the dead run's record, held by this run from now
};

struct UnfinishedCasts {
    std::vector<UnfinishedCast> toFinish;
    // The casts this run cannot finish (the step an earlier run stopped in lies beyond the last
    // one asked for), by the file the cast stopped at.
    std::vector<std::string> left;
    // The Level 1a files of the casts another live run is working on, left to it.
    std::vector<std::filesystem::path> heldElsewhere;
};

// "batchProcessing: <what> is being processed by another run; it is left to that run".
std::string leftToAnotherRun(const std::string& what);

// The unfinished casts under `base` for a run whose chain ends with step `last`, each with a
// console line that names it (a cast a live run is working on is left to that run, with a line).
// `multicast`: the Level 2 step writes one file per cast of a record.
UnfinishedCasts findUnfinishedCasts(const std::filesystem::path& base, std::size_t last,
                                    bool multicast);

// The record of a cast that this run takes past Level 1a.
class CastRecord {
  public:
    // `held`: the record an earlier run left, found and locked by findUnfinishedCasts.
    explicit CastRecord(std::filesystem::path level1aFile, platform::runtime::FileLock held = {});
    // Notes that step `step` is about to run on `file` (in the folder of the level before).
    void before(std::size_t step, const std::string& file);
    // The cast reached the last step asked for: its record goes.
    void finished();

  private:
    std::filesystem::path path_;
    platform::runtime::FileLock lock_;
};

}  // namespace kelvara
