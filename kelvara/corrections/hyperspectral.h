// What the two hyperspectral corrections share: their results and the way a sensor finds its
// calibration file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

// One sensor of one instrument (position from 1 in the level cells).
struct InstrumentSensor {
    std::size_t instrument = 0;
    std::string kind;
};

// The level cells a correction gives back, and which sensors of hyperspectral instruments it
// corrected or had to leave as they were (each of the latter announced on the console), so
// that the caller records only what was applied.
struct HyperspectralCorrectionResult {
    platform::runtime::Value SensorC;
    platform::runtime::Value ExtC;
    platform::runtime::Value DatC;
    std::vector<InstrumentSensor> applied;
    std::vector<InstrumentSensor> skipped;
};

namespace hyperspectral {

// The calibration file of sensor kind `kind` on instrument `instrument` (from 1): the sensor
// table element of that kind whose calfile is the instrument's "CalFileName" entry, so that two
// instruments of one kind each get their own file; else the first element of that kind
// (names compared ignoring case); nothing when the table has no element of that kind.
std::optional<std::string> sensorCalFile(const std::string& kind, const InstrumentSet& instruments,
                                         std::size_t instrument);

// The channels of sensor `sensor` of instrument `instrument` (both from 1) replaced.
void putChannels(InstrumentSet& instruments, std::size_t instrument, std::size_t sensor,
                 platform::runtime::Value channels);

// The number a channel label or identifier spells; an error naming the correction otherwise.
double numberIn(const std::string& who, const platform::runtime::Value& text);

}  // namespace hyperspectral

}  // namespace kelvara
