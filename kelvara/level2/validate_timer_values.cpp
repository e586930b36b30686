#include "kelvara/level2/validate_timer_values.h"

#include <cmath>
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

// Frames at which the timer restarts: a step back of more than a frame interval between two
// consecutive values that the following frames continue from at the frame interval. A drop that
// the next frames jump back from (to the value before the drop or beyond, by more than a frame
// interval) is a glitch; so is a drop at the last frame, with nothing after it to continue.
std::vector<bool> restartFrames(std::span<const double> timer, double interval) {
    std::vector<bool> restart(timer.size(), false);
    if (std::isnan(interval)) return restart;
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
        restart[i] = !climbsBack;
    }
    return restart;
}

// Seconds since the first frame with a timer value, from the logger stamps; nothing when a frame
// with a timer value lacks a stamp.
std::optional<std::vector<double>> stampSeconds(std::span<const double> timer,
                                                const LoggerStamps& stamps) {
    if (stamps.timetag2.size() != timer.size() || stamps.datetag.size() != timer.size())
        return std::nullopt;
    std::vector<double> seconds(timer.size(), std::numeric_limits<double>::quiet_NaN());
    TagClock clock;
    std::optional<TagParts> first;
    for (std::size_t k = 0; k < timer.size(); ++k) {
        if (std::isnan(timer[k])) continue;
        if (!first) {
            if (std::isnan(stamps.timetag2[k]) || std::isnan(stamps.datetag[k]))
                return std::nullopt;
            first = clock.parts(stamps.timetag2[k], stamps.datetag[k]);
        }
        seconds[k] = clock.secondsFrom(*first, stamps.timetag2[k], stamps.datetag[k]);
        if (std::isnan(seconds[k])) return std::nullopt;
    }
    return seconds;
}

}  // namespace

double medianFrameInterval(std::span<const double> timer) {
    // One array of the timer's length at most, filled in one pass.
    std::vector<double> steps;
    steps.reserve(timer.size());
    for (std::size_t i = 1; i < timer.size(); ++i) {
        const double d = timer[i] - timer[i - 1];
        if (d > 0 && std::isfinite(d)) steps.push_back(d);
    }
    return steps.empty() ? std::numeric_limits<double>::quiet_NaN()
                         : platform::runtime::medianInPlace(steps);
}

TimerRepair validate_timer_values(std::span<const double> timer, const LoggerStamps* stamps) {
    TimerRepair r;
    // The interval's scratch steps are gone before the repaired copy is made.
    r.frameInterval = medianFrameInterval(timer);
    r.timer.assign(timer.begin(), timer.end());
    const std::vector<bool> restart = restartFrames(timer, r.frameInterval);
    for (std::size_t k = 0; k < restart.size(); ++k)
        if (restart[k]) r.restartFrames.push_back(k);
    r.restarts = r.restartFrames.size();
    if (r.restarts > 0 && stamps) {
        if (const auto seconds = stampSeconds(timer, *stamps)) {
            std::optional<double> origin;
            for (std::size_t k = 0; k < timer.size(); ++k) {
                if (std::isnan(timer[k])) continue;
                if (!origin) origin = timer[k];
                r.timer[k] = *origin + (*seconds)[k];
            }
            r.fromStamps = true;
        }
    }
    double offset = 0;
    std::optional<double> prev;  // the last finite repaired value
    for (std::size_t k = 0; k < timer.size(); ++k) {
        double v = r.timer[k];
        if (std::isnan(v)) continue;
        if (!r.fromStamps) {
            if (restart[k] && prev) offset = *prev + r.frameInterval - timer[k];
            v += offset;
        }
        if (prev && v <= *prev) v = *prev + kTimerStep;
        r.timer[k] = v;
        prev = v;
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
