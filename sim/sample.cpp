#include "sample.h"

#include <cmath>
#include <cstdio>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/matfile.h"
#include "sim/context.h"
#include "sim/parameter_set.h"
#include "sim/raw_writer.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

// A recording of the sample that starts `later` seconds after the first, its time-stamp header
// moved with it, so each cast's files say when that cast began (the casts stay within one day).
RawRecording recordingLater(double later) {
    RawRecording r;
    r.startSeconds += later;
    const auto s = static_cast<long>(std::lround(r.startSeconds));
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02ld:%02ld:%02ld", s / 3600 % 24, s / 60 % 60, s % 60);
    // "Fri Mar 07 14:05:33 2008": the time of day is the fourth word.
    r.timeStamp.replace(11, 8, clock);
    return r;
}

}  // namespace

std::vector<std::string> writeSample(const fs::path& appdata, const fs::path& rawFolder,
                                     const Sample& sample, std::vector<WrittenRecording>* written) {
    const fs::path data = appdata / "Kelvara 8.0";
    ContextOptions options;
    options.name = sample.contextName;
    options.splitProfilerHeads = sample.splitProfilerHeads;
    options.aboveWaterAndIop = sample.aboveWaterAndIop;
    options.waterSensors = sample.waterSensors;
    options.shutterReference = sample.shutterReference;
    options.edWavelengths = sample.edWavelengths;
    options.luWavelengths = sample.luWavelengths;
    options.esWavelengths = sample.esWavelengths;
    const Context context = loggerContext(options);
    writeContext(context, data / "Instruments" / sample.contextName);
    fs::create_directories(data / "Processing Parameters");
    fs::create_directories(data / "Temp");
    platform::runtime::matSave(
        (data / "Processing Parameters" / (sample.parameterSetName + ".mat")).string(),
        standardParameterSet());
    // The lists of contexts and parameter sets, the choices the main window starts with and the
    // options, as the program leaves them once the context and the set have been made.
    platform::runtime::writeWholeFile(data / "instrument.icf", sample.contextName + "\n");
    platform::runtime::writeWholeFile(data / "parameters.icf", sample.parameterSetName + "\n");
    platform::runtime::writeWholeFile(data / "startupinstrument.icf", sample.contextName);
    platform::runtime::writeWholeFile(data / "startupparameters.icf", sample.parameterSetName);
    platform::runtime::writeWholeFile(data / "startpath.icf", fs::absolute(rawFolder).string());
    platform::runtime::matSave((data / "options.mat").string(),
                               {{"parse_enable", platform::runtime::Value(0.0)},
                                {"parse_size", platform::runtime::Value(1.0)},
                                {"dynamic_files", platform::runtime::Value(0.0)}});

    fs::create_directories(rawFolder);
    std::vector<std::string> names;
    const auto record = [&](const std::string& name, const RawRecording& recording) {
        WrittenRecording w;
        platform::runtime::writeWholeFile(rawFolder / name,
                                          rawRecording(context, recording, written ? &w : nullptr));
        if (written) written->push_back(std::move(w));
        names.push_back(name);
    };
    // Each cast a quarter of an hour after the one before, under the sample's GPS clock.
    const auto nextCast = [&](std::size_t cycles) {
        RawRecording recording = recordingLater(900.0 * static_cast<double>(names.size()));
        recording.seed = names.size();
        recording.cycles = cycles;
        recording.gpsClockAhead = sample.gpsClockAhead;
        recording.spectralLight = sample.spectralLight;
        return recording;
    };
    for (std::size_t i = 0; i < sample.casts; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "cast%02zu.raw", i + 1);
        record(name, nextCast(40));
    }
    if (sample.tiltedCast) {
        // 30 s down to about 19 m, tilted for the first and the last 3 s.
        RawRecording recording = nextCast(120);
        recording.tiltedSeconds = 3;
        record("tilt01.raw", recording);
    }
    if (sample.soakedCast) {
        // Three minutes at the surface, then 30 s down to about 19 m.
        RawRecording recording = nextCast(120 + 180 * 4);
        recording.soakSeconds = 180;
        record("soak01.raw", recording);
    }
    if (sample.restartingCast) {
        // 30 s down to about 19 m; every instrument's timer restarts twice.
        RawRecording recording = nextCast(120);
        recording.timerRestartCycles = 40;
        record("restart01.raw", recording);
    }
    return names;
}

namespace {

// Two casts without a tilted one, under a context of their own.
Sample twoCasts(std::string contextName) {
    Sample sample;
    sample.contextName = std::move(contextName);
    sample.casts = 2;
    sample.tiltedCast = false;
    sample.soakedCast = false;
    sample.restartingCast = false;
    return sample;
}

}  // namespace

Sample surveySample() {
    Sample sample = twoCasts("SimSurvey");
    sample.aboveWaterAndIop = true;
    return sample;
}

Sample waterSample() {
    Sample sample = twoCasts("SimWater");
    sample.waterSensors = true;
    return sample;
}

std::string writeMulticastStation(
    const fs::path& appdata, const fs::path& rawFolder, WrittenRecording* written,
    const std::vector<RawRecording::PressureGlitch>& pressureGlitches) {
    Sample sample;
    sample.casts = 0;
    sample.tiltedCast = false;
    sample.soakedCast = false;
    sample.restartingCast = false;
    writeSample(appdata, rawFolder, sample);
    const fs::path data = appdata / "Kelvara 8.0";
    const std::string set = "SimMulticast";
    platform::runtime::matSave((data / "Processing Parameters" / (set + ".mat")).string(),
                               multicastParameterSet());
    platform::runtime::writeWholeFile(data / "parameters.icf",
                                      sample.parameterSetName + "\n" + set + "\n");
    platform::runtime::writeWholeFile(data / "startupparameters.icf", set);

    RawRecording recording;
    recording.drops = 3;
    recording.lightDriftPerSecond = kStationLightDrift;
    recording.pressureGlitches = pressureGlitches;
    recording.cycles =
        static_cast<std::size_t>(std::ceil(3 * dropPeriod(recording) / recording.cycleSeconds));
    const std::string name = "station01.raw";
    ContextOptions options;
    options.name = sample.contextName;
    platform::runtime::writeWholeFile(rawFolder / name,
                                      rawRecording(loggerContext(options), recording, written));
    return name;
}

}  // namespace sim
