#include "kelvara/level2/validate_timer_values.h"

#include <cmath>
#include <memory>
#include <optional>

#include "kelvara/levelfile/generateserialdate.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr double kTimerStep = 0.0001;  // seconds

std::optional<std::size_t> nextFinite(std::span<const double> timer, std::size_t i) {
    for (std::size_t k = i + 1; k < timer.size(); ++k)
        if (!std::isnan(timer[k])) return k;
    return std::nullopt;
}

// How many finite frames after a drop are looked at to tell a restart from a glitch.
constexpr std::size_t kRestartLookahead = 8;

// A step between consecutive finite values that is one frame interval, give or take half of one.
bool oneInterval(double step, double interval) {
    return step >= 0.5 * interval && step <= 1.5 * interval;
}

// Frames at which the timer restarts, in order: a step back of more than a frame interval between
// two consecutive values that the following frames continue from at the frame interval. A drop
// that the next frames jump back from (to the value before the drop or beyond, by more than a
// frame interval) is a glitch; so is a drop at the last frame, with nothing after it to continue.
std::vector<std::size_t> restartFrames(std::span<const double> timer, double interval) {
    std::vector<std::size_t> restarts;
    if (std::isnan(interval)) return restarts;
    for (std::size_t i = 1; i < timer.size(); ++i) {
        const double before = timer[i - 1];
        if (!(before - timer[i] > interval)) continue;
        std::optional<std::size_t> next = nextFinite(timer, i);
        if (!next || !oneInterval(timer[*next] - timer[i], interval)) continue;
        bool climbsBack = false;
        for (std::size_t seen = 0, last = i; next && seen < kRestartLookahead; ++seen) {
            if (timer[*next] >= before) {
                climbsBack = !oneInterval(timer[*next] - timer[last], interval);
                break;
            }
            last = *next;
            next = nextFinite(timer, *next);
        }
        if (!climbsBack) restarts.push_back(i);
    }
    return restarts;
}

// Sets each frame with a timer value to the first such value plus the seconds since that frame,
// from the logger stamps, in `out` (the timer's copy); false, with `out` partly written, when a
// frame with a timer value lacks a stamp.
bool fromStampSeconds(std::span<const double> timer, const LoggerStamps& stamps,
                      std::vector<double>& out) {
    if (stamps.timetag2.size() != timer.size() || stamps.datetag.size() != timer.size())
        return false;
    TagClock clock;
    std::optional<TagParts> first;
    double origin = 0;
    for (std::size_t k = 0; k < timer.size(); ++k) {
        if (std::isnan(timer[k])) continue;
        if (!first) {
            if (std::isnan(stamps.timetag2[k]) || std::isnan(stamps.datetag[k])) return false;
            first = clock.parts(stamps.timetag2[k], stamps.datetag[k]);
            origin = timer[k];
        }
        const double seconds = clock.secondsFrom(*first, stamps.timetag2[k], stamps.datetag[k]);
        if (std::isnan(seconds)) return false;
        out[k] = origin + seconds;
    }
    return true;
}

}  // namespace

double medianFrameInterval(std::span<const double> timer) {
    if (timer.size() < 2) return std::numeric_limits<double>::quiet_NaN();
    // One scratch array of the timer's length, left unset and filled in one pass that keeps the
    // finite rising steps.
    const std::unique_ptr<double[]> steps(new double[timer.size() - 1]);
    std::size_t n = 0;
    for (std::size_t i = 1; i < timer.size(); ++i) {
        const double d = timer[i] - timer[i - 1];
        steps[n] = d;
        n += d > 0 && d <= std::numeric_limits<double>::max();
    }
    return n == 0 ? std::numeric_limits<double>::quiet_NaN()
                  : platform::runtime::medianInPlace(std::span<double>(steps.get(), n));
}

TimerRepair validate_timer_values(std::span<const double> timer, const LoggerStamps* stamps) {
    TimerRepair r;
    // The interval's scratch steps are gone before the repaired copy is made.
    r.frameInterval = medianFrameInterval(timer);
    r.timer.assign(timer.begin(), timer.end());
    r.restartFrames = restartFrames(timer, r.frameInterval);
    r.restarts = r.restartFrames.size();
    if (r.restarts > 0 && stamps) {
        r.fromStamps = fromStampSeconds(timer, *stamps, r.timer);
        if (!r.fromStamps) r.timer.assign(timer.begin(), timer.end());
    }
    double offset = 0;
    bool seen = false;
    double prev = 0;  // the last finite repaired value, once seen
    auto nextRestart = r.fromStamps ? r.restartFrames.end() : r.restartFrames.begin();
    for (std::size_t k = 0; k < timer.size(); ++k) {
        const bool restart = nextRestart != r.restartFrames.end() && *nextRestart == k;
        if (restart) ++nextRestart;
        double v = r.timer[k];
        if (std::isnan(v)) continue;
        if (!r.fromStamps) {
            if (restart && seen) offset = prev + r.frameInterval - timer[k];
            v += offset;
        }
        if (seen && v <= prev) v = prev + kTimerStep;
        r.timer[k] = v;
        prev = v;
        seen = true;
    }
    return r;
}

TimerRepair validate_timer_values(const InstrumentSet& instruments, std::size_t i,
                                  std::span<const double> timer) {
    const std::optional<Value> timetag2 = instruments.firstChannel(i, "TIMETAG2");
    const std::optional<Value> datetag = instruments.firstChannel(i, "DATETAG");
    const LoggerStamps stamps{timetag2 ? timetag2->numbers() : std::span<const double>{},
                              datetag ? datetag->numbers() : std::span<const double>{}};
    return validate_timer_values(timer, &stamps);
}

Value validate_timer_values(Value time_coord_datC) {
    if (!time_coord_datC.isCell()) platform::runtime::notACell();
    if (time_coord_datC.isEmpty()) platform::runtime::indexOutOfRange();
    Value channels = time_coord_datC.cellAt(0);
    if (!channels.isCell()) platform::runtime::notACell();
    if (channels.isEmpty()) platform::runtime::indexOutOfRange();
    Value timer = channels.cellAt(0);
    if (timer.numel() < 2) return time_coord_datC;
    const TimerRepair repaired = validate_timer_values(timer.numbers());
    for (std::size_t i = 0; i < repaired.timer.size(); ++i) timer.setNumber(i, repaired.timer[i]);
    channels.setCell(0, std::move(timer));
    time_coord_datC.setCell(0, std::move(channels));
    return time_coord_datC;
}

}  // namespace kelvara
