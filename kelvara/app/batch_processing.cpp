#include "batch_processing.h"

#include "chain_steps.h"
#include "later_levels.h"
#include "unfinished_casts.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelvara/levelfile/level_rules.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_lock.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace fs = std::filesystem;
using platform::runtime::getGlobal;
using platform::runtime::printLine;
using platform::runtime::textOf;
using platform::runtime::Value;

namespace {

Value allProductsOptions() {
    Value options = Value::structArray(1, 1);
    for (const char* name :
         {"k_value", "surf_value", "lwn_value", "par_value", "rsr_surf_value", "rsr_prof_value",
          "rfl_surf_value", "rfl_prof_value", "chla_prof_value", "chla_surf_oc2_value",
          "chla_surf_gordon_value", "energy_flux_value", "water_prop_value", "scattering_value"})
        options.setField(name, Value(1.0));
    return options;
}

// Takes the raw file's lock for its cast's whole chain, so that no other run works on the cast
// meanwhile. False, with a line, when another run holds it or took it (with dynamic files its
// raw file then left the folder for "Raw Files"); a cast already named as another run's gets no
// second line.
bool takeCast(platform::runtime::FileLock& lock, const std::string& rawName,
              const std::string& directory, const fs::path& base, bool dynamicFiles,
              const std::set<fs::path>& heldElsewhere) {
    const fs::path raw = fs::path(directory) / rawName;
    bool inUse = false;
    lock = platform::runtime::FileLock::tryTake(raw, inUse);
    bool taken = inUse;
    struct stat locked {
    }, now{};
    if (lock.held()) {
        // The name must still be the file locked, not one another run moved away meanwhile.
        taken = ::fstat(lock.fd(), &locked) != 0 || ::lstat(raw.c_str(), &now) != 0 ||
                locked.st_dev != now.st_dev || locked.st_ino != now.st_ino;
    } else if (dynamicFiles && ::lstat(raw.c_str(), &now) != 0) {
        taken = fs::is_regular_file(base / levelfile::kRawRule.folder / rawName);
    }
    if (!taken) return true;
    lock.release();
    const fs::path level1a =
        (base / levelfile::levelRule("1a").folder / levelfile::level1aName(rawName))
            .lexically_normal();
    if (!heldElsewhere.count(level1a)) printLine(leftToAnotherRun(rawName + " in " + directory));
    return false;
}

bool isOne(const Value& v) {
    return v.isNumberLike() && v.numel() == 1 && v.number(0) == 1.0;
}

}  // namespace

int batchProcessing(const Value& fileListIn, const Value& rawDirectory, const Value& levelValue) {
    printLine("Batch Processing started.");
    Value fileList = fileListIn;
    const std::string level = textOf(levelValue);
    const auto steps = chainSteps();
    std::size_t last = 0;
    while (last < steps.size() && level != steps[last].level) ++last;

    const bool multicast = textOf(getGlobal("MULTICAST")) == "ON";
    // A multicast job's chain ends with the Level 2 step, which does the rest per cast.
    std::size_t end = 0;
    while (end < last && (!multicast || steps[end + 1].inMulticast)) ++end;

    const bool dynamicFiles = getGlobal("DYNAMIC_FILES").isTrue();
    UnfinishedCasts unfinished;
    if (dynamicFiles)
        unfinished = findUnfinishedCasts(levelFoldersBase(textOf(rawDirectory)), end, multicast);
    if (fileList.isEmpty() && unfinished.toFinish.empty() && unfinished.left.empty()) return 0;
    platform::runtime::forgetRunOutputs();
    platform::runtime::forgetRefusedTables();
    platform::runtime::setGlobal("GUI_ENABLE", Value(0.0));
    platform::graphics::setBatchMode(true);

    // Steps that this build does not have end the chain early; the run then counts as failed.
    std::size_t available = 0;
    while (available <= last && available < steps.size() &&
           chainFunctionAvailable(steps[available].entry))
        ++available;
    bool failed = false;
    if (available == 0) {
        printLine("batchProcessing: Level " + std::string(steps[0].level) +
                  " processing is not available in this build.");
        return 1;
    }
    if (available <= last) {
        printLine("batchProcessing: Level " + std::string(steps[available].level) +
                  " processing is not available in this build; files are processed up to " +
                  "Level " + std::string(steps[available - 1].level) + ".");
        failed = true;
    }

    if (isOne(getGlobal("PARSE_ENABLE"))) fileList = cutLargeFiles(fileList, rawDirectory);

    if (!chainFunctionAvailable("read_qnt_calfiles")) {
        printLine("batchProcessing: reading instrument contexts is not available in this build.");
        return 1;
    }
    const ContextTables context = readContextTables();
    if (context.error) return 1;

    const Value options = allProductsOptions();
    std::vector<std::string> failedFiles = unfinished.left;
    // The files that reached their level with outputs missing, and how many each.
    std::vector<std::pair<std::string, std::size_t>> incompleteFiles;
    std::size_t unwritten = 0;
    // The raw files first, then the casts an earlier run left unfinished, from the step it
    // stopped in. With dynamic files each cast taken past Level 1a keeps a record of how far it
    // went until it reaches the last step asked for with every output written.
    struct Job {
        Value name, directory;
        std::size_t firstStep = 0;
        std::optional<CastRecord> record;
        fs::path level1aFile;
        platform::runtime::FileLock cast;  // the raw file's, held for the whole chain
    };
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < fileList.numel(); ++i)
        jobs.push_back({fileList.cellAt(i), rawDirectory, 0, std::nullopt, {}, {}});
    for (UnfinishedCast& cast : unfinished.toFinish)
        jobs.push_back({Value(cast.file),
                        Value(cast.folder.string()),
                        cast.step,
                        CastRecord(cast.level1aFile, std::move(cast.record)),
                        cast.level1aFile.lexically_normal(),
                        {}});
    const std::size_t nfiles = jobs.size() + unfinished.left.size();
    std::set<fs::path> madeAgain;  // the Level 1a files this run's raw files wrote
    const std::set<fs::path> heldElsewhere(unfinished.heldElsewhere.begin(),
                                           unfinished.heldElsewhere.end());
    const fs::path base = levelFoldersBase(textOf(rawDirectory));
    for (Job& job : jobs) {
        // A raw file of this run made the cast again from the start.
        if (job.firstStep > 0 && madeAgain.count(job.level1aFile)) continue;
        const std::string rawName = textOf(job.name);
        if (job.firstStep == 0 &&
            !takeCast(job.cast, rawName, textOf(job.directory), base, dynamicFiles, heldElsewhere))
            continue;
        // With dynamic files the record is there before the Level 1a file, so that another run
        // never finds that file without a record held.
        std::optional<fs::path> recordedBeforeLevel1a;
        if (dynamicFiles && job.firstStep == 0 && end > 0) {
            const fs::path level1a =
                (base / levelfile::levelRule("1a").folder / levelfile::level1aName(rawName))
                    .lexically_normal();
            std::error_code ec;
            fs::create_directories(level1a.parent_path(), ec);
            job.record.emplace(level1a);
            job.record->before(0, rawName);
            recordedBeforeLevel1a = level1a;
        }
        StepResult previous{false, job.name, job.directory};
        bool fileFailed = false;
        std::size_t s = job.firstStep;
        std::size_t fileUnwritten = 0;
        const ChainStep* current = nullptr;
        // The first step that left outputs missing, and its input: where the cast goes on.
        std::optional<std::pair<std::size_t, std::string>> incompleteAt;
        // The last step that made its file in this run, and what it returned.
        std::optional<std::pair<std::size_t, StepResult>> lastMade;
        // A file that breaks a step is reported and the run goes on with the next file. A failed
        // step ends the file's chain: the next step would read what an earlier run left. A step
        // that made its level file without all its other outputs does not: they are counted.
        try {
            for (; s <= end && s < available && !fileFailed; ++s) {
                const ChainStep& step = steps[s];
                current = &step;
                const std::size_t before = platform::runtime::unwrittenOutputs();
                const Value input = previous.fileName;
                if (dynamicFiles && s > 0) {
                    if (!job.record) job.record.emplace(job.level1aFile);
                    job.record->before(s, textOf(input));
                }
                try {
                    previous =
                        runStep(step, step.entry, input, previous.directory, context, options);
                } catch (const std::exception& e) {
                    // What the step had noted before it broke is missing too.
                    fileUnwritten += platform::runtime::unwrittenOutputs() - before;
                    throw;
                }
                fileFailed = previous.error;
                if (!fileFailed) lastMade = {s, previous};
                fileUnwritten += previous.unwrittenOutputs;
                if (previous.unwrittenOutputs != 0 && !incompleteAt)
                    incompleteAt = {s, textOf(input)};
                if (s == 0 && !fileFailed) {
                    job.level1aFile =
                        (fs::path(textOf(previous.directory)) / textOf(previous.fileName))
                            .lexically_normal();
                    madeAgain.insert(job.level1aFile);
                    // A Level 1a file elsewhere than foreseen keeps its record beside it.
                    if (recordedBeforeLevel1a && *recordedBeforeLevel1a != job.level1aFile) {
                        job.record->finished();
                        job.record.reset();
                    }
                    recordedBeforeLevel1a.reset();
                }
            }
        } catch (const std::exception& e) {
            // The run-time error names what it met; the line names the file and the step.
            const auto* runtime = dynamic_cast<const platform::runtime::RuntimeError*>(&e);
            const std::string where = current ? "Level " + std::string(current->level) +
                                                    " processing of " + textOf(previous.fileName) +
                                                    " stopped: "
                                              : std::string();
            printLine("batchProcessing: " + rawName + ": " + where +
                      (runtime ? runtime->message() : e.what()));
            fileFailed = true;
        }
        // No Level 1a file was made: there is nothing to finish.
        if (recordedBeforeLevel1a && job.record) job.record->finished();
        if (fileFailed) failedFiles.push_back(rawName);
        if (fileFailed && lastMade)
            settleLaterLevels("batchProcessing", lastMade->first, lastMade->second, end, multicast);
        if (fileUnwritten != 0) incompleteFiles.emplace_back(rawName, fileUnwritten);
        unwritten += fileUnwritten;
        if (job.record && !fileFailed && s > end) {
            // A step that left outputs missing runs again next time; Level 1a has none to miss.
            if (!incompleteAt || incompleteAt->first == 0)
                job.record->finished();
            else
                job.record->before(incompleteAt->first, incompleteAt->second);
        }
    }

    if (!failedFiles.empty()) {
        std::string names;
        for (const auto& f : failedFiles) names += (names.empty() ? "" : ", ") + f;
        printLine("batchProcessing: " + std::to_string(failedFiles.size()) + " of " +
                  std::to_string(nfiles) + " files failed: " + names);
        failed = true;
    }
    if (!incompleteFiles.empty()) {
        std::string names;
        for (const auto& [f, n] : incompleteFiles)
            names += (names.empty() ? "" : ", ") + f + " (" + std::to_string(n) + ")";
        printLine("batchProcessing: " + std::to_string(unwritten) +
                  (unwritten == 1 ? " output" : " outputs") + " of " +
                  std::to_string(incompleteFiles.size()) + " of " + std::to_string(nfiles) +
                  " files could not be written: " + names);
        failed = true;
    }
    for (const std::string& table : platform::runtime::refusedTables()) {
        printLine("batchProcessing: the installation table " + table +
                  " was refused; the products that need it were not made");
        failed = true;
    }
    printLine(failed ? "Batch Processing completed with errors." : "Batch Processing completed.");
    return failed ? 1 : 0;
}

}  // namespace kelvara
