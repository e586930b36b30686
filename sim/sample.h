// The sample job: a data folder holding an instrument context and a parameter set, and a folder
// of raw files recorded with that context, laid out as kelvara expects them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sim/raw_writer.h"

namespace sim {

struct Sample {
    std::string contextName = "SimProfiler";
    std::string parameterSetName = "SimStandard";
    std::size_t casts = 3;
    // The GPS receiver's clock runs this many seconds ahead of the logger's.
    double gpsClockAhead = 180;
    // One more raw file, "tilt01.raw": a deeper free-fall cast whose profiler is tilted near the
    // surface and near the bottom, records that profile editing cuts.
    bool tiltedCast = true;
    // One more raw file after it, "soak01.raw": a cast whose profiler soaks at the surface for
    // three minutes before it falls, records that profile editing cuts.
    bool soakedCast = true;
    // The profiler's Ed and Lu heads send frames of their own (see ContextOptions).
    bool splitProfilerHeads = false;
    // The context also holds the above-water radiometer and the two IOP sensors.
    bool aboveWaterAndIop = false;
    // The profiler also carries an Eu head and a CTD, beside a turbidity and scattering meter.
    bool waterSensors = false;
    // One more raw file, "restart01.raw": a cast like "tilt01.raw", upright, whose instruments
    // start their timers again every 40 cycles while the logger's stamps run on.
    bool restartingCast = true;
    // The reference's Es head has a shutter (see ContextOptions).
    bool shutterReference = false;
    // The profiler's Ed and Lu wavelengths (see ContextOptions); empty: the standard five.
    std::vector<double> edWavelengths = {}, luWavelengths = {};
    // The reference's Es wavelengths (empty: the standard five), and whether every radiometer
    // sees the light at its channels' own wavelengths (RawRecording::spectralLight).
    std::vector<double> esWavelengths = {};
    bool spectralLight = false;
};

// Writes the context into `appdata`/"Kelvara 8.0"/"Instruments"/<context>, the parameter set into
// `appdata`/"Kelvara 8.0"/"Processing Parameters"/<set>.mat, the list, start-up and options files
// beside them (the context and the set chosen, `rawFolder` the last folder) and one raw file per
// cast ("cast01.raw", ..., then "tilt01.raw", "soak01.raw" and "restart01.raw") into
// `rawFolder`. Returns the raw files' names; `written` (optional) receives what each raw file
// holds, physical values included.
std::vector<std::string> writeSample(const std::filesystem::path& appdata,
                                     const std::filesystem::path& rawFolder,
                                     const Sample& sample = {},
                                     std::vector<WrittenRecording>* written = nullptr);

// A survey job: the sample with the context "SimSurvey", whose instruments include the
// above-water radiometer and the two IOP sensors, two casts and no tilted or restarting one.
Sample surveySample();

// A water job: the sample with the context "SimWater", whose instruments include the water
// sensors (see ContextOptions), so that every Level 4 product can be formed; two casts and no
// tilted or restarting one.
Sample waterSample();

// A multicast station beside the sample job: the sample's data folder (as writeSample leaves it,
// no casts) with a second parameter set "SimMulticast" (multicast processing on), and in
// `rawFolder` one raw record "station01.raw" in which the profiler is dropped three times while
// the sun's light drifts by kStationLightDrift per second (castLight gives the light field).
// Returns the raw file's name.
inline constexpr double kStationLightDrift = 0.0005;
// `pressureGlitches` go into the record as RawRecording's do.
std::string writeMulticastStation(
    const std::filesystem::path& appdata, const std::filesystem::path& rawFolder,
    WrittenRecording* written = nullptr,
    const std::vector<RawRecording::PressureGlitch>& pressureGlitches = {});

}  // namespace sim
