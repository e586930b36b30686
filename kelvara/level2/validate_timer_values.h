#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The logger's stamps of an instrument's frames: one TIMETAG2 and one DATETAG per timer value.
struct LoggerStamps {
    std::span<const double> timetag2, datetag;
};

// One instrument's timer after its repair.
struct TimerRepair {
    std::vector<double> timer;
    // Steps back of more than a frame interval that the next frames continued from at the frame
    // interval: the instrument restarted its timer. A drop that the next frames jump back from,
    // or one at the last frame, is a glitch, not a restart.
    std::size_t restarts = 0;
    std::vector<std::size_t> restartFrames;  // where each restart begins (from 0)
    // The median step between consecutive finite timer values (s); NaN when none is positive.
    double frameInterval = std::numeric_limits<double>::quiet_NaN();
    // The restarts were bridged with the logger stamps rather than with the frame interval.
    bool fromStamps = false;
};

// The median of a timer's finite rising steps (s); NaN when it never rises.
double medianFrameInterval(std::span<const double> timer);

// Makes a frame timer strictly increasing. A timer that restarts takes its axis from the logger
// stamps, when every frame with a timer value has a pair: its first value plus the seconds since
// the first such frame's stamps. Without stamps each restart continues one frame interval after
// the value before it. Then every value not above the last finite repaired value becomes that
// value + 0.0001 s (repeats and jitter); NaN stays NaN and leaves the comparison to the finite
// value before it.
TimerRepair validate_timer_values(std::span<const double> timer,
                                  const LoggerStamps* stamps = nullptr);

// The same on instrument i's (from 0) timer with the logger stamps of its frames, where its
// TIMETAG2 and DATETAG sensors give them.
TimerRepair validate_timer_values(const InstrumentSet& instruments, std::size_t i,
                                  std::span<const double> timer);

// The same on the first channel of the first entry (a TIMER sensor's channel cells, as
// extract_sensor_dat gives them), without stamps.
platform::runtime::Value validate_timer_values(platform::runtime::Value time_coord_datC);

}  // namespace kelvara
