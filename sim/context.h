// Synthetic instrument contexts: the context file (".cfs") and the calibration (".cal") and
// telemetry-definition (".tdf") files of a free-falling profiler (Ed and Lu optical channels,
// pressure, tilt, timer), a surface reference radiometer (Es) and a GPS receiver sending RMC
// sentences; on request also an above-water radiometer (Lt, Li, Es) and two IOP sensors
// (backscatter and fluorescence), one at the surface and one falling with the profiler, or the
// water sensors (an upwelling irradiance head and a CTD on the profiler, a turbidity and
// volume-scattering meter falling with it). The definitions also describe the frames, so raw
// telemetry can be made from them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One seven-tag row of a definition file and the coefficient rows that follow it.
struct SensorLine {
    std::string type;      // tag 1: sensor kind ("ED", "PRES", the header keyword ...)
    std::string id;        // tag 2: identifier (wavelength, channel name, "NONE")
    std::string units;     // tag 3
    int bytes = 0;         // tag 4: field length in the frame (0: not in the frame)
    std::string dataType;  // tag 5: "BU", "BF", "BD", "AS", "AI", "AF" or "NONE"
    std::string fit;       // tag 7: fit type
    // Calibration files: tag 6 is their count. Telemetry definitions: at most one row.
    std::vector<std::vector<double>> coefficients;
    // Telemetry definitions only: a delimited field is written behind a "field" row holding the
    // delimiter text as the definition spells it ("','", "'*'").
    std::optional<std::string> delimiter;
};

// One instrument block: the header row first, then the frame's fields in frame order.
struct InstrumentBlock {
    std::vector<SensorLine> lines;
};

// Where a sensor sits: its head identifiers and its two mounting distances in metres.
struct SensorPlacement {
    std::string name;
    std::vector<std::string> heads;
    double pressureDistance = 0;
    double surfaceDistance = 0;
};

// One definition file of the context with the settings of its "CalFileName" row.
struct DefinitionFile {
    std::string name;  // ends in ".cal" or ".tdf"
    std::string instrumentType;
    std::string immersion;
    std::string measurementMode;
    std::string frameType;
    std::string frameTag;
    std::vector<InstrumentBlock> blocks;
    std::vector<SensorPlacement> sensors;
    bool isTelemetryDefinition() const;
};

struct Context {
    std::string name;
    std::string pressureTare = "In Water";
    std::string waterMedium = "sea water";
    std::vector<DefinitionFile> files;
};

struct ContextOptions {
    std::string name = "SimProfiler";
    // The profiler's Ed and Lu heads as instruments with frames of their own ("SATHED" in
    // "PRO0001.cal", "SATHLU" in "PLU0001.cal") and the pressure and tilt sensors in a third
    // ("SATPAN" in "PAN0001.cal", frame type "Anc"), instead of one combined frame.
    bool splitProfilerHeads = false;
    // After the GPS receiver: the above-water radiometer ("DKS0004.cal", type "DKS"), the surface
    // IOP sensor ("IOP0005.cal") and the free-falling one ("IOP0006.cal", with pressure), both of
    // type "ECO Series IOP".
    bool aboveWaterAndIop = false;
    // The combined profiler frame also carries an upwelling irradiance head (EU, after LU) and a
    // CTD (water temperature "T" "W" and conductivity "COND", after the tilts); after the other
    // instruments a free-falling "ECO Series IOP" sensor ("IOP0007.cal") measures turbidity
    // ("NTU") and the volume scattering at 117 degrees at 470 and 700 nm ("BETA_BLUE",
    // "BETA_RED"). Not with split profiler heads.
    bool waterSensors = false;
    // The reference's Es head has a shutter: its frames are light frames (frame type
    // "ShutterLight") and, every kShutterDarkCycles cycles, dark frames of an instrument of their
    // own after it ("RED0002.cal", "SATHSD0002", frame type "ShutterDark").
    bool shutterReference = false;
    // The profiler's Ed and Lu channels at these wavelengths (nm), in this order, instead of the
    // five standard ones (empty: the standard ones); channel k sees the light of the standard
    // channel k, the last one beyond the fifth.
    std::vector<double> edWavelengths = {}, luWavelengths = {};
    // In a logger context the GPS definition keeps its DATETAG and TIMETAG2 fields: the logger
    // follows each GPS sentence with its date and time stamps, as it does the binary frames.
    bool gpsLoggerStamps = false;
    // The GPS definition reads UTCPOS as text ("AS"), which its fit GPSTIME turns into seconds of
    // the day (unit 'seconds'), instead of as the receiver's number hhmmss ("AF").
    bool gpsTimeText = false;
    // The receiver's sentences carry its date (DATE, ddmmyy); false: its definition has no DATE
    // field and its sentences none, so the program dates each fix from the logger.
    bool gpsDate = true;
    // The reference's Es channels at these wavelengths (nm) instead of the standard five.
    std::vector<double> esWavelengths = {};
};

// The profiler, the reference radiometer and the GPS receiver (then the instruments the options
// add), one definition file each.
Context standardContext(const ContextOptions& options = {});

enum class LineEnd { LF, CRLF };

// File texts, exactly as written.
std::string definitionText(const DefinitionFile& file, LineEnd lineEnd = LineEnd::LF);
std::string contextText(const Context& context, LineEnd lineEnd = LineEnd::LF);

// Writes "<name>.cfs" and every definition file into `folder` (created when missing), each
// through an AtomicFile, so none is left half-written.
void writeContext(const Context& context, const std::filesystem::path& folder,
                  LineEnd lineEnd = LineEnd::LF);

}  // namespace sim
