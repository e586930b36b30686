#include "sample.h"

#include <cstdio>

#include "platform/runtime/matfile.h"
#include "sim/context.h"
#include "sim/parameter_set.h"
#include "sim/raw_writer.h"

namespace sim {

namespace fs = std::filesystem;

std::vector<std::string> writeSample(const fs::path& appdata, const fs::path& rawFolder,
                                     const Sample& sample) {
    const fs::path data = appdata / "Kelvara 8.0";
    ContextOptions options;
    options.name = sample.contextName;
    const Context context = loggerContext(options);
    writeContext(context, data / "Instruments" / sample.contextName);
    fs::create_directories(data / "Processing Parameters");
    platform::runtime::matSave(
        (data / "Processing Parameters" / (sample.parameterSetName + ".mat")).string(),
        standardParameterSet());

    // The lists and start-up files the program keeps, as it leaves them once the context and
    // the set are chosen and the raw folder was last used.
    writeFileAtomically(data / "instrument.icf", sample.contextName + "\n");
    writeFileAtomically(data / "parameters.icf", sample.parameterSetName + "\n");
    writeFileAtomically(data / "startupinstrument.icf", sample.contextName);
    writeFileAtomically(data / "startupparameters.icf", sample.parameterSetName);
    fs::create_directories(rawFolder);
    writeFileAtomically(data / "startpath.icf", fs::absolute(rawFolder).string());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sample.casts; ++i) {
        RawRecording recording;
        recording.seed = i;
        recording.cycles = 40;
        // Casts a quarter of an hour apart.
        recording.startSeconds += 900.0 * static_cast<double>(i);
        char name[32];
        std::snprintf(name, sizeof name, "cast%02zu.raw", i + 1);
        writeFileAtomically(rawFolder / name, rawRecording(context, recording));
        names.emplace_back(name);
    }
    return names;
}

}  // namespace sim
