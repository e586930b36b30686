// Pressure frames that no free-falling profiler could produce: a pressure port that drops out
// sends full-scale or zero counts for a frame or a few (65535 counts read as 1304 dbar in a 40 m
// cast). Left in, one such frame becomes the cast's deepest record or its surface: the down-cast
// runs to 1304 m, or the search for the usable cast trims everything above a frame at -6 dbar.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "kelvara/level1b/instrument_set.h"

namespace kelvara {

// The fastest a profiler in the water changes depth, m/s. Free-falling profilers sink at 0.3 to
// 1 m/s, winches haul at about 2 m/s and surface heave rarely passes 2 m/s: 5 m/s leaves a margin
// of more than two over anything real.
inline constexpr double kMaxProfilerSpeed = 5;
// What a sound pressure reading may scatter from frame to frame however slowly the profiler moves
// (sensor noise and count steps), dbar.
inline constexpr double kPressureScatter = 0.5;
// The longest run of glitched frames told apart from the cast: each frame is judged against the
// 2 kLongestGlitchRun + 1 finite frames around it, of which a run this long is still fewer than
// half.
inline constexpr std::size_t kLongestGlitchRun = 4;

// The frames (from 0) of a pressure record (dbar, one value per frame) that are glitches. Each
// finite frame is compared with the frame holding the median pressure of the 2 kLongestGlitchRun
// + 1 finite frames around it (itself among them; the window shifts inwards near the ends of the
// record, the lower median of an even count): a real frame, as long as fewer than half of the
// window are glitches. The frame is a glitch when it departs from that frame by more than
// kMaxProfilerSpeed times the time between them plus kPressureScatter, so a sound frame never is,
// whatever the profiler does. The time between two frames is their distance in frames times the
// record's frame interval (the median of the timer's rising steps), or the timer's own rise
// between them when that is longer (frames lost on the way). NaN frames are passed over and stay.
// Without a rising timer step, or with fewer than three finite frames, nothing is judged.
std::vector<std::size_t> pressureGlitchFrames(std::span<const double> pres,
                                              std::span<const double> timer);

// Sets to NaN the glitched pressures of every profiler (instrument type "Profiler", any case)
// that has a "PRES" and a "TIMER" sensor, judged on the first channel of each. Each glitch prints
// one console line naming the instrument, the frame (from 1) and the value.
void remove_pressure_glitches(InstrumentSet& instruments);

}  // namespace kelvara
