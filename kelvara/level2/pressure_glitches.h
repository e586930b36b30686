// Pressure frames that no free-falling profiler could produce: a pressure port that drops out
// sends full-scale or zero counts (65535 counts read as 1304 dbar in a 40 m cast) for a frame or
// for seconds, and a failing sensor steps by hundreds of dbar and stays there.
// Left in, such frames become the cast's deepest record or its surface: the down-cast runs to
// 1304 m, or the search for the usable cast trims everything above a frame at -6 dbar.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <vector>

#include "kelvara/level1b/instrument_set.h"
#include "kelvara/level2/validate_timer_values.h"

namespace kelvara {

// The fastest a profiler in the water changes depth, m/s. Free-falling profilers sink at 0.3 to
// 1 m/s, winches haul at about 2 m/s and surface heave rarely passes 2 m/s: 5 m/s leaves a margin
// of more than two over anything real.
inline constexpr double kMaxProfilerSpeed = 5;
// What a sound pressure reading may scatter from frame to frame however slowly the profiler moves
// (sensor noise and count steps), dbar.
inline constexpr double kPressureScatter = 0.5;

// How long a stretch moving like a profiler must last to be taken for one, s: a dropout or a
// burst of faulty frames lasts a second or two and holds one reading or scatters out of reach.
inline constexpr double kRealStretchSeconds = 2;

// A stretch of frames that follow one another at a profiler's speed: its first and last frame
// (from 0), how many finite frames it holds and the pressures it spans (dbar).
struct PressureStretch {
    std::size_t first = 0, last = 0, frames = 0;
    double low = 0, high = 0;
};

// What a pressure record's frames are. Each finite frame joins the stretch of the frame before it
// when it lies within kMaxProfilerSpeed times the time between them plus kPressureScatter of it;
// otherwise the largest stretch whose last frame it lies that close to (a glitch run or a step
// ends there, whatever its length), or a stretch of its own. The stretch with the most frames
// among those that move (more than kPressureScatter) is the cast, the largest of all where none
// moves, and the frames of every other are glitches. The time between two frames is their
// distance in frames times the record's frame interval (the median of the timer's rising steps),
// or the timer's own rise between them when that is longer (frames lost on the way). NaN frames
// are passed over and stay. Without a rising timer step, or with fewer than three finite frames,
// nothing is judged. One pass over the frames.
struct PressureJudgement {
    std::vector<std::size_t> glitches;
    PressureStretch cast;
    // The cast cannot be told from its faults: another stretch that moves (it does not hold one
    // reading, as a port stuck at full scale or zero counts does) holds at least a quarter as
    // many frames as the cast (`rival`, the largest such); or one that moves for at least
    // kRealStretchSeconds begins before the cast (`rival`, the largest such: the cast's real
    // start, or the cast stepped away from it); or the glitches outnumber the cast's frames
    // (`rival`, the largest other stretch). Nothing is set to NaN. A stretch that moves after the
    // cast's first frame is the sensor failing later, its frames glitches.
    bool ambiguous = false;
    PressureStretch rival;
};
PressureJudgement judgePressure(std::span<const double> pres, std::span<const double> timer);

// The glitches of judgePressure (none when the cast is ambiguous).
std::vector<std::size_t> pressureGlitchFrames(std::span<const double> pres,
                                              std::span<const double> timer);

// Sets to NaN the glitched pressures of every profiler (instrument type "Profiler", any case)
// that has a "PRES" and a "TIMER" sensor, judged on the first channel of each, the timer repaired
// as the step repairs it (its restarts bridged by the logger stamps; without stamps the stretches
// between restarts are judged each on its own, the time across a restart being unknown). Each
// glitch prints one console line naming the instrument, the frame (from 1) and the value. A
// profiler whose cast cannot be told from its faults prints one line naming it and the two
// stretches, changes nothing, and makes the result false. `repairs` (optional) receives each
// judged profiler's timer repair by instrument (from 0), so the step need not repair it again.
[[nodiscard]] bool remove_pressure_glitches(InstrumentSet& instruments,
                                            std::map<std::size_t, TimerRepair>* repairs = nullptr);

}  // namespace kelvara
