// Synthetic raw telemetry: the frames of a context's instruments as a deck unit or data logger
// records them during a cast (the profiler falls through a light field that decays with depth,
// the reference looks at the sky, the GPS reports a drifting ship), with header frames ("QNTHDR"),
// logger date and time stamps after the frames of every instrument but GPS, and several recordings
// one after another in one logger file. The writer reports what it put where, so tests can check
// decoded files value by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/context.h"

namespace sim {

// The standard context for logger recordings: the definitions carry no time-tag fields of their
// own, the logger appends them.
Context loggerContext(const ContextOptions& options = {});

// The profiler falls at this speed (m/s) unless a recording says otherwise.
inline constexpr double kProfilerFallSpeed = 0.6;

struct RawRecording {
    // Value of the recording's time-stamp header frame; its fourth word is the time of day. A
    // logger writes it when it opens the file, which may be well before its first frame.
    std::string timeStamp = "Fri Mar 07 14:05:33 2008";
    int year = 2008;
    int dayOfYear = 67;
    double startSeconds = 14 * 3600 + 5 * 60 + 33;  // time of day of the first frame
    std::size_t cycles = 20;     // each cycle: one frame of every binary instrument
    std::size_t gpsEvery = 4;    // one sentence of every text instrument per this many cycles
    double cycleSeconds = 0.25;  // logger time between cycles
    double gpsClockAhead = 0;    // seconds the GPS receiver's clock runs ahead of the logger's
    bool loggerStamps = true;    // header declares stamps; binary frames are followed by them
    bool headerFrames = true;
    // The deck unit's header also logs the pressure tare taken before the cast ("PRESSURE-TARE"),
    // as text; empty: no such header frame. "0" is what a unit logs when no tare was taken.
    std::string pressureTare;
    std::size_t seed = 0;  // varies the counts between recordings
    // A multicast record: after each drop of dropSeconds the profiler is hauled back to its
    // starting depth at 2 m/s and dropped again, `drops` times in all.
    std::size_t drops = 1;
    double dropSeconds = 10;
    // The profiler hangs tilted (about 10 degrees) for this long after the first frame and before
    // the last, as when it leaves the surface and when it nears the bottom; 0: upright throughout.
    double tiltedSeconds = 0;
    // The sun's light (Ed, Lu and Es alike) changes by this fraction of its first value every
    // second, as under thin passing haze.
    double lightDriftPerSecond = 0;
    // The profiler soaks at the surface (1 m), floating tilted, this long after the first frame
    // before it falls, as when it is held there for its sensors to settle; profile editing cuts
    // those records.
    double soakSeconds = 0;
    // The GPS receiver has no fix until this many seconds after the first frame: its sentences
    // till then have status "V" and empty time, date and position fields.
    double gpsLockSeconds = 0;
    // Every binary instrument starts its TIMER again at 0 every this many cycles, as heads do at
    // each acquisition sequence, while the logger's stamps run on; 0: the timers run on.
    std::size_t timerRestartCycles = 0;
    // Profiler frames (cycles, from 0) whose pressure field holds `counts` in place of the cast's
    // depth, as a pressure port that drops out sends (65535 or 0 counts); none: a clean record.
    struct PressureGlitch {
        std::size_t frame = 0;
        std::uint64_t counts = 0;
    };
    std::vector<PressureGlitch> pressureGlitches;
    // From this cycle on the profiler's pressure sensor reads `pressureStep` dbar more than the
    // cast's depth, as a failing sensor does; 0: no step.
    std::size_t pressureStepCycle = 0;
    double pressureStep = 0;
    // The logger lost every frame of `lostCycles` cycles from `lostFrom` (a telemetry link that
    // dropped out): nothing of them is in the file, while the cast and the timers go on.
    std::size_t lostFrom = 0, lostCycles = 0;
    double fallSpeed = kProfilerFallSpeed;  // m/s
    // Every Ed, Lu and Es channel sees the light at its own wavelength (spectralLight), not that
    // of the standard channel at its position, so instruments of different channels see one sky.
    bool spectralLight = false;
};

// A logger's time-stamp text ("Fri Mar 07 14:05:33 2008") of `seconds` (whole seconds kept) after
// the start of day `dayOfYear` of `year`; negative seconds or more than a day move the date.
std::string loggerTimeStamp(int year, int dayOfYear, double seconds);

// The light field of the cast at channel `channel` (from 0) of each radiometer of the standard
// context, in the order of its wavelengths: Ed and Lu at depth 0 (pressure 0) at the first frame,
// and the attenuation coefficient both decay with.
struct CastLight {
    double Ed0, Lu0, K;
    double Eu0;  // the upwelling irradiance head of the water sensors
    // The water-leaving radiance just above the surface: Lu0 carried through the sea surface.
    double Lw;
};
CastLight castLight(std::size_t channel);
// The light field of RawRecording::spectralLight at `wavelength` (nm, 350 to 800): smooth
// spectra, Ed0 a quadratic in wavelength, so a cubic spline through any of its channels gives it
// back exactly.
CastLight spectralLight(double wavelength);

// The attenuation (1/m) the falling profiler records at `channel` while the sun's light changes
// by `lightDriftPerSecond` of its first value every second: the light field's K less the change
// of light it meets per metre fallen.
double recordedAttenuation(std::size_t channel, double lightDriftPerSecond);

// The sea surface the light field crosses: the Fresnel reflectance of the water-air interface
// seen from below and the refractive index of sea water. Upwelling radiance leaves the water
// reduced by (1 - reflectance) / index^2 (the n-squared law of radiance), so Lw = 0.545 Lu0.
inline constexpr double kSurfaceFresnelReflectance = 0.021;
inline constexpr double kSeaWaterRefractiveIndex = 1.34;
inline constexpr double kSurfaceTransmittance =
    (1 - kSurfaceFresnelReflectance) / (kSeaWaterRefractiveIndex * kSeaWaterRefractiveIndex);
// The fraction of the downwelling irradiance the sea surface sends back to the sky: just above
// the surface the downwelling irradiance is Ed0 / (1 - albedo).
inline constexpr double kSurfaceAlbedo = 0.043;

// What an operator enters in the logger for the station before a recording, as header tags in
// frame order: investigators, affiliation, contact, experiment, cruise and station, the ship's
// position at the GPS's first fix in degrees and minutes ("48 07.038 N", "11 31.000 W"), cloud
// cover (%), wave height (m) and wind speed (m/s).
std::vector<std::pair<std::string, std::string>> stationMetadata(const RawRecording& recording);

// The dark signal (in the channel's units) that the shutter head of ContextOptions::
// shutterReference adds to every light frame and records alone in its dark frames, at channel
// `channel` and `elapsed` seconds: a slow drift, as the head warms. Dark frames come every
// kShutterDarkCycles cycles.
double shutterDark(std::size_t channel, double elapsed);
inline constexpr std::size_t kShutterDarkCycles = 5;
// The profiler's depth (m) at `elapsed` seconds after the first frame: the truth its pressure
// sensor reads, glitches aside.
double castDepth(const RawRecording& recording, double elapsed);

// The water the water sensors fall through, at depth `z` (m): temperature (degrees Celsius),
// conductivity (mS/cm), turbidity (NTU) and the volume scattering at 117 degrees (1/m/sr) at a
// wavelength in nm. Each varies linearly with depth, so depth bins keep their values.
double waterTemperature(double z);
double waterConductivity(double z);
double turbidity(double z);
double volumeScattering(double wavelength, double z);

// The time a multicast record takes from one drop to the next.
double dropPeriod(const RawRecording& recording);

// What the writer put into one recording, per instrument of the context (in context order).
struct WrittenField {
    std::string name;
    std::vector<double> numbers;     // binary fields: one value per frame
    std::vector<std::string> texts;  // text fields: one value per frame
    // What each frame's value stands for in the field's own units once calibrated with the
    // context (counts for fields kept as they are); empty for texts without a numeric meaning.
    std::vector<double> physical;
};
struct WrittenInstrument {
    std::string frameTag;
    std::vector<double> startPositions;  // 1-based, within the recording
    std::vector<WrittenField> fields;    // frame fields in order, then DATETAG and TIMETAG2
};
struct WrittenRecording {
    std::vector<std::pair<std::string, std::string>> header;  // tag, value, in frame order
    std::vector<WrittenInstrument> instruments;
};

// Header frames are this long: "QNTHDR <value> (<TAG>)", blank-padded, ending in CR LF.
inline constexpr std::size_t kHeaderFrameLength = 128;

// One recording's bytes: its time-stamp and mode header frames, the station metadata, the stamp
// switches, then the frames. `written` (optional) receives what was put where.
std::string rawRecording(const Context& context, const RawRecording& recording,
                         WrittenRecording* written = nullptr);

// A logger file: the recordings one after another.
std::string loggerFile(const Context& context, const std::vector<RawRecording>& recordings,
                       std::vector<WrittenRecording>* written = nullptr);

// Recordings of a logger file whose frames together come to at least `bytes`, one per
// `recordingBytes`, stamped on successive days from 1 January 2008 (365 days a year, on into the
// years after), so that the file's stamps only move forward.
std::vector<RawRecording> recordingsOfSize(const Context& context, std::size_t bytes,
                                           std::size_t recordingBytes);

}  // namespace sim
