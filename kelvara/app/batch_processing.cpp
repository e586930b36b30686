#include "batch_processing.h"

#include "chain_steps.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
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

bool isOne(const Value& v) {
    return v.isNumberLike() && v.numel() == 1 && v.number(0) == 1.0;
}

// With DYNAMIC_FILES the raw file moves to "Raw Files" as soon as its Level 1a file exists, so a
// run that dies before Level 1b leaves nothing in the raw folder to show the cast is unfinished.
// Such casts are the Level 1a files in "Level 1a Files" without a Level 1b file in "Level 1b
// Files"; a rerun finishes them (sorted by name).
std::vector<std::string> unfinishedLevel1a(const fs::path& level1aFolder,
                                           const fs::path& level1bFolder) {
    constexpr std::string_view kSuffix = "_L1a.hdf";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(level1aFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (!name.ends_with(kSuffix) || !e.is_regular_file(ec)) continue;
        const std::string level1b = name.substr(0, name.size() - kSuffix.size()) + "_L1b.hdf";
        if (!fs::exists(level1bFolder / level1b, ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int batchProcessing(const Value& fileListIn, const Value& rawDirectory, const Value& levelValue) {
    printLine("Batch Processing started.");
    Value fileList = fileListIn;
    const std::string level = textOf(levelValue);
    const auto steps = chainSteps();
    std::size_t last = 0;
    while (last < steps.size() && level != steps[last].level) ++last;

    std::vector<std::string> unfinished;
    fs::path level1aFolder;
    if (getGlobal("DYNAMIC_FILES").isTrue() && last >= 1) {
        fs::path base(textOf(rawDirectory));
        if (!base.has_filename()) base = base.parent_path();
        if (platform::runtime::strcmpiText(base.filename().string(), "Raw Files"))
            base = base.parent_path();
        level1aFolder = base / "Level 1a Files";
        unfinished = unfinishedLevel1a(level1aFolder, base / "Level 1b Files");
    }
    if (fileList.isEmpty() && unfinished.empty()) return 0;
    platform::runtime::forgetRunOutputs();
    platform::runtime::forgetRefusedTables();
    platform::runtime::setGlobal("GUI_ENABLE", Value(0.0));
    platform::graphics::setBatchMode(true);

    // Steps that this build does not have end the chain early; the run then counts as failed.
    std::size_t available = 0;
    while (available <= last && available < steps.size() &&
           platform::runtime::findEntryPoint(steps[available].entry))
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

    if (isOne(getGlobal("PARSE_ENABLE")))
        fileList = platform::runtime::feval("largefileparser", 1, {fileList, rawDirectory})[0];

    if (!platform::runtime::findEntryPoint("read_qnt_calfiles")) {
        printLine("batchProcessing: reading instrument contexts is not available in this build.");
        return 1;
    }
    const ContextTables context = readContextTables();
    if (context.error) return 1;

    const Value options = allProductsOptions();
    const bool multicast = textOf(getGlobal("MULTICAST")) == "ON";
    std::vector<std::string> failedFiles;
    // The files that reached their level with outputs missing, and how many each.
    std::vector<std::pair<std::string, std::size_t>> incompleteFiles;
    std::size_t unwritten = 0;
    // The unfinished casts of an earlier run first, from their Level 1b step; then the raw files.
    struct Job {
        Value name, directory;
        std::size_t firstStep;
    };
    std::vector<Job> jobs;
    for (const auto& name : unfinished) {
        printLine("batchProcessing: " + name + " in " + level1aFolder.string() +
                  " has no Level 1b file; an earlier run stopped after Level 1a, finishing it");
        jobs.push_back({Value(name), Value(level1aFolder.string()), 1});
    }
    for (std::size_t i = 0; i < fileList.numel(); ++i)
        jobs.push_back({fileList.cellAt(i), rawDirectory, 0});
    const std::size_t nfiles = jobs.size();
    for (const Job& job : jobs) {
        const std::string rawName = textOf(job.name);
        StepResult previous{false, job.name, job.directory};
        bool fileFailed = false;
        std::size_t fileUnwritten = 0;
        const ChainStep* current = nullptr;
        // A file that breaks a step is reported and the run goes on with the next file. A failed
        // step ends the file's chain: the next step would read what an earlier run left. A step
        // that made its level file without all its other outputs does not: they are counted.
        try {
            for (std::size_t s = job.firstStep; s <= last && s < available && !fileFailed; ++s) {
                const ChainStep& step = steps[s];
                if (multicast && !step.inMulticast) break;
                current = &step;
                const std::size_t before = platform::runtime::unwrittenOutputs();
                const Value input = previous.fileName;
                try {
                    previous =
                        runStep(step, step.entry, input, previous.directory, context, options);
                } catch (const std::exception& e) {
                    // What the step had noted before it broke is missing too.
                    fileUnwritten += platform::runtime::unwrittenOutputs() - before;
                    throw;
                }
                fileFailed = previous.error;
                fileUnwritten += previous.unwrittenOutputs;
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
        if (fileFailed) failedFiles.push_back(rawName);
        if (fileUnwritten != 0) incompleteFiles.emplace_back(rawName, fileUnwritten);
        unwritten += fileUnwritten;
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
