#include "batch_processing.h"

#include "chain_steps.h"
#include "later_levels.h"
#include "unfinished_casts.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// Where the Level 1a file of a raw file goes with level folders.
fs::path level1aFileOf(const fs::path& base, const std::string& rawName) {
    return (base / levelfile::levelRule("1a").folder / levelfile::level1aName(rawName))
        .lexically_normal();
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
    if (!heldElsewhere.count(level1aFileOf(base, rawName)))
        printLine(leftToAnotherRun(rawName + " in " + directory));
    return false;
}

bool isOne(const Value& v) {
    return v.isNumberLike() && v.numel() == 1 && v.number(0) == 1.0;
}

// With KELVARA_STEP_TIMES set, each step of a batch run that ends sound says on stderr what it
// cost: wall and CPU seconds (every thread's), the process's peak resident size so far, and the
// step's system time and page faults (the kernel's share: memory touched for the first time).
// Benchmarks time the steps from inside one run with it, not by subtracting runs to successive
// levels.
class StepTimer {
  public:
    StepTimer() : wanted_(wanted()) {
        if (wanted_) start_ = now();
    }
    void report(const std::string& rawName, std::string_view level) const {
        if (!wanted_) return;
        const Sample end = now();
        std::fprintf(
            stderr,
            "kelvara step time: %s Level %.*s %.6f s wall %.6f s cpu %ld kB peak %.6f s sys "
            "%ld page faults\n",
            rawName.c_str(), static_cast<int>(level.size()), level.data(), end.wall - start_.wall,
            end.cpu - start_.cpu, end.peakKb, end.sys - start_.sys, end.faults - start_.faults);
    }

  private:
    struct Sample {
        double wall = 0, cpu = 0, sys = 0;
        long peakKb = 0, faults = 0;
    };
    static bool wanted() {
        const char* e = std::getenv("KELVARA_STEP_TIMES");
        return e && *e;
    }
    static Sample now() {
        Sample s;
        s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                     .count();
        rusage u{};
        if (::getrusage(RUSAGE_SELF, &u) == 0) {
            s.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                    1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
            s.sys = static_cast<double>(u.ru_stime.tv_sec) +
                    1e-6 * static_cast<double>(u.ru_stime.tv_usec);
            s.peakKb = u.ru_maxrss;
            s.faults = u.ru_minflt + u.ru_majflt;
        }
        return s;
    }
    bool wanted_;
    Sample start_;
};

// ---------------------------------------------------------------------------------------------
// Plan the steps.

// How far a run takes its casts through the chain.
struct StepPlan {
    std::size_t last = 0;  // the step that makes the level asked for
    // The chain's last step: a multicast job's chain ends with the Level 2 step, which does the
    // rest per cast.
    std::size_t end = 0;
    std::size_t available = 0;  // how many steps from the first this build has, in a row
    bool multicast = false;
    bool levelFolders = false;
};

StepPlan planSteps(const std::string& level) {
    StepPlan plan;
    const auto steps = chainSteps();
    while (plan.last < steps.size() && level != steps[plan.last].level) ++plan.last;
    plan.multicast = textOf(getGlobal("MULTICAST")) == "ON";
    while (plan.end < plan.last && (!plan.multicast || steps[plan.end + 1].inMulticast)) ++plan.end;
    while (plan.available <= plan.last && plan.available < steps.size() &&
           chainFunctionAvailable(steps[plan.available].entry))
        ++plan.available;
    plan.levelFolders = levelFoldersOn();
    return plan;
}

// Steps that this build does not have end the chain early, with a line: the run then counts as
// failed. False when it has none of them.
bool reportMissingSteps(const StepPlan& plan, bool& failed) {
    const auto steps = chainSteps();
    if (plan.available == 0) {
        printLine("batchProcessing: Level " + std::string(steps[0].level) +
                  " processing is not available in this build.");
        return false;
    }
    if (plan.available <= plan.last) {
        printLine("batchProcessing: Level " + std::string(steps[plan.available].level) +
                  " processing is not available in this build; files are processed up to " +
                  "Level " + std::string(steps[plan.available - 1].level) + ".");
        failed = true;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Gather the jobs.

// A cast to take through the chain. With level folders each cast taken past Level 1a keeps a
// record of how far it went until it reaches the last step asked for with every output written.
struct Job {
    Value name, directory;
    std::size_t firstStep = 0;
    std::optional<CastRecord> record;
    fs::path level1aFile;
    platform::runtime::FileLock cast;  // the raw file's, held for the whole chain
};

struct Jobs {
    std::vector<Job> list;
    std::vector<std::string> left;  // the casts an earlier run left that this one cannot finish
    std::set<fs::path> heldElsewhere;
    std::size_t count = 0;  // the files of the run, those left among them
};

// The raw files (large ones cut into pieces first), then the casts an earlier run left
// unfinished, from the step it stopped in.
Jobs gatherJobs(const Value& fileListIn, const Value& rawDirectory, UnfinishedCasts unfinished) {
    Value fileList = fileListIn;
    if (isOne(getGlobal("PARSE_ENABLE"))) fileList = cutLargeFiles(fileList, rawDirectory);
    Jobs jobs;
    for (std::size_t i = 0; i < fileList.numel(); ++i)
        jobs.list.push_back({fileList.cellAt(i), rawDirectory, 0, std::nullopt, {}, {}});
    for (UnfinishedCast& cast : unfinished.toFinish)
        jobs.list.push_back({Value(cast.file),
                             Value(cast.folder.string()),
                             cast.step,
                             CastRecord(cast.level1aFile, std::move(cast.record)),
                             cast.level1aFile.lexically_normal(),
                             {}});
    jobs.left = std::move(unfinished.left);
    jobs.heldElsewhere = {unfinished.heldElsewhere.begin(), unfinished.heldElsewhere.end()};
    jobs.count = jobs.list.size() + jobs.left.size();
    return jobs;
}

// ---------------------------------------------------------------------------------------------
// Run a job.

// What every job of a run shares.
struct Run {
    const StepPlan& plan;
    const ContextTables& context;
    Value options;
    fs::path base;  // the folder of the level folders
    const std::set<fs::path>& heldElsewhere;
    std::set<fs::path> madeAgain;  // the Level 1a files this run's raw files wrote
};

// What the run found, for its summary.
struct Tally {
    bool failed = false;
    std::vector<std::string> failedFiles;
    // The files that reached their level with outputs missing, and how many each.
    std::vector<std::pair<std::string, std::size_t>> incompleteFiles;
    std::size_t unwritten = 0;
};

// How one cast's chain went.
struct ChainRun {
    bool failed = false;
    std::size_t next = 0;  // the step after the last one run
    std::size_t unwritten = 0;
    // The first step that left outputs missing, and its input: where the cast goes on.
    std::optional<std::pair<std::size_t, std::string>> incompleteAt;
    // The last step that made its file in this run, and what it returned.
    std::optional<std::pair<std::size_t, StepResult>> lastMade;
};

// Runs the job's steps in chain order. A file that breaks a step is reported and the run goes on
// with the next file. A failed step ends the file's chain: the next step would read what an
// earlier run left. A step that made its level file without all its other outputs does not: they
// are counted.
ChainRun runChain(Job& job, Run& run, const std::string& rawName,
                  std::optional<fs::path>& recordedBeforeLevel1a) {
    const auto steps = chainSteps();
    const StepPlan& plan = run.plan;
    ChainRun chain;
    StepResult previous{false, job.name, job.directory};
    chain.next = job.firstStep;
    const ChainStep* current = nullptr;
    try {
        for (std::size_t& s = chain.next; s <= plan.end && s < plan.available && !chain.failed;
             ++s) {
            const ChainStep& step = steps[s];
            current = &step;
            const std::size_t before = platform::runtime::unwrittenOutputs();
            const Value input = previous.fileName;
            if (plan.levelFolders && s > 0) {
                if (!job.record) job.record.emplace(job.level1aFile);
                job.record->before(s, textOf(input));
            }
            try {
                const StepTimer timer;
                previous =
                    runStep(step, step.entry, input, previous.directory, run.context, run.options);
                if (!previous.error) timer.report(rawName, step.level);
            } catch (const std::exception& e) {
                // What the step had noted before it broke is missing too.
                chain.unwritten += platform::runtime::unwrittenOutputs() - before;
                throw;
            }
            chain.failed = previous.error;
            if (!chain.failed) chain.lastMade = {s, previous};
            chain.unwritten += previous.unwrittenOutputs;
            if (previous.unwrittenOutputs != 0 && !chain.incompleteAt)
                chain.incompleteAt = {s, textOf(input)};
            if (s == 0 && !chain.failed) {
                job.level1aFile = (fs::path(textOf(previous.directory)) / textOf(previous.fileName))
                                      .lexically_normal();
                run.madeAgain.insert(job.level1aFile);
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
        const std::string where = current
                                      ? "Level " + std::string(current->level) + " processing of " +
                                            textOf(previous.fileName) + " stopped: "
                                      : std::string();
        printLine("batchProcessing: " + rawName + ": " + where +
                  (runtime ? runtime->message() : e.what()));
        chain.failed = true;
    }
    return chain;
}

void runJob(Job& job, Run& run, Tally& tally) {
    const StepPlan& plan = run.plan;
    // A raw file of this run made the cast again from the start.
    if (job.firstStep > 0 && run.madeAgain.count(job.level1aFile)) return;
    const std::string rawName = textOf(job.name);
    if (job.firstStep == 0 && !takeCast(job.cast, rawName, textOf(job.directory), run.base,
                                        plan.levelFolders, run.heldElsewhere))
        return;
    // With level folders the record is there before the Level 1a file, so that another run never
    // finds that file without a record held.
    std::optional<fs::path> recordedBeforeLevel1a;
    if (plan.levelFolders && job.firstStep == 0 && plan.end > 0) {
        const fs::path level1a = level1aFileOf(run.base, rawName);
        std::error_code ec;
        fs::create_directories(level1a.parent_path(), ec);
        job.record.emplace(level1a);
        job.record->before(0, rawName);
        recordedBeforeLevel1a = level1a;
    }
    const ChainRun chain = runChain(job, run, rawName, recordedBeforeLevel1a);
    // No Level 1a file was made: there is nothing to finish.
    if (recordedBeforeLevel1a && job.record) job.record->finished();
    if (chain.failed) tally.failedFiles.push_back(rawName);
    if (chain.failed && chain.lastMade)
        settleLaterLevels("batchProcessing", chain.lastMade->first, chain.lastMade->second,
                          plan.end, plan.multicast);
    if (chain.unwritten != 0) tally.incompleteFiles.emplace_back(rawName, chain.unwritten);
    tally.unwritten += chain.unwritten;
    if (job.record && !chain.failed && chain.next > plan.end) {
        // A step that left outputs missing runs again next time; Level 1a has none to miss.
        if (!chain.incompleteAt || chain.incompleteAt->first == 0)
            job.record->finished();
        else
            job.record->before(chain.incompleteAt->first, chain.incompleteAt->second);
    }
}

// ---------------------------------------------------------------------------------------------
// Summarise.

int summarise(Tally& tally, std::size_t nfiles) {
    if (!tally.failedFiles.empty()) {
        std::string names;
        for (const auto& f : tally.failedFiles) names += (names.empty() ? "" : ", ") + f;
        printLine("batchProcessing: " + std::to_string(tally.failedFiles.size()) + " of " +
                  std::to_string(nfiles) + " files failed: " + names);
        tally.failed = true;
    }
    if (!tally.incompleteFiles.empty()) {
        std::string names;
        for (const auto& [f, n] : tally.incompleteFiles)
            names += (names.empty() ? "" : ", ") + f + " (" + std::to_string(n) + ")";
        printLine("batchProcessing: " + std::to_string(tally.unwritten) +
                  (tally.unwritten == 1 ? " output" : " outputs") + " of " +
                  std::to_string(tally.incompleteFiles.size()) + " of " + std::to_string(nfiles) +
                  " files could not be written: " + names);
        tally.failed = true;
    }
    for (const std::string& table : platform::runtime::refusedTables()) {
        printLine("batchProcessing: the installation table " + table +
                  " was refused; the products that need it were not made");
        tally.failed = true;
    }
    printLine(tally.failed ? "Batch Processing completed with errors."
                           : "Batch Processing completed.");
    return tally.failed ? 1 : 0;
}

}  // namespace

int batchProcessing(const Value& fileList, const Value& rawDirectory, const Value& levelValue) {
    printLine("Batch Processing started.");
    const StepPlan plan = planSteps(textOf(levelValue));
    const fs::path base = levelFoldersBase(textOf(rawDirectory));
    UnfinishedCasts unfinished;
    if (plan.levelFolders) unfinished = findUnfinishedCasts(base, plan.end, plan.multicast);
    if (fileList.isEmpty() && unfinished.toFinish.empty() && unfinished.left.empty()) return 0;
    platform::runtime::forgetRunOutputs();
    platform::runtime::forgetRefusedTables();
    platform::runtime::setGlobal("GUI_ENABLE", Value(0.0));
    platform::graphics::setBatchMode(true);

    Tally tally;
    if (!reportMissingSteps(plan, tally.failed)) return 1;
    Jobs jobs = gatherJobs(fileList, rawDirectory, std::move(unfinished));
    if (!chainFunctionAvailable("read_qnt_calfiles")) {
        printLine("batchProcessing: reading instrument contexts is not available in this build.");
        return 1;
    }
    const ContextTables context = readContextTables();
    if (context.error) return 1;

    tally.failedFiles = jobs.left;
    Run run{plan, context, allProductsOptions(), base, jobs.heldElsewhere, {}};
    for (Job& job : jobs.list) runJob(job, run, tally);
    return summarise(tally, jobs.count);
}

}  // namespace kelvara
