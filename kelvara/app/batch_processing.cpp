#include "batch_processing.h"

#include "chain_steps.h"

#include <string>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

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

}  // namespace

int batchProcessing(const Value& fileListIn, const Value& rawDirectory, const Value& levelValue) {
    printLine("Batch Processing started.");
    Value fileList = fileListIn;
    if (fileList.isEmpty()) return 0;
    platform::runtime::forgetRunOutputs();
    platform::runtime::setGlobal("GUI_ENABLE", Value(0.0));
    platform::graphics::setBatchMode(true);

    const std::string level = textOf(levelValue);
    const auto steps = chainSteps();
    std::size_t last = 0;
    while (last < steps.size() && level != steps[last].level) ++last;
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
    const std::size_t nfiles = fileList.numel();
    for (std::size_t i = 0; i < nfiles; ++i) {
        const std::string rawName = textOf(fileList.cellAt(i));
        StepResult previous{false, fileList.cellAt(i), rawDirectory};
        bool fileFailed = false;
        // A file that breaks a step is reported and the run goes on with the next file. A failed
        // step ends the file's chain: the next step would read what an earlier run left.
        try {
            for (std::size_t s = 0; s <= last && s < available && !fileFailed; ++s) {
                const ChainStep& step = steps[s];
                if (multicast && !step.inMulticast) break;
                previous = runStep(step, step.entry, previous.fileName, previous.directory, context,
                                   options);
                fileFailed = previous.error;
            }
        } catch (const std::exception& e) {
            printLine("batchProcessing: " + rawName + ": " + e.what());
            fileFailed = true;
        }
        if (fileFailed) failedFiles.push_back(rawName);
    }

    if (!failedFiles.empty()) {
        std::string names;
        for (const auto& f : failedFiles) names += (names.empty() ? "" : ", ") + f;
        printLine("batchProcessing: " + std::to_string(failedFiles.size()) + " of " +
                  std::to_string(nfiles) + " files failed: " + names);
        failed = true;
    }
    printLine(failed ? "Batch Processing completed with errors." : "Batch Processing completed.");
    return failed ? 1 : 0;
}

}  // namespace kelvara
