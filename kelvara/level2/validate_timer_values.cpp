#include "kelvara/level2/validate_timer_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// A TIMETAG2 (HHMMSSmmm) that is a whole number in (0, 2^32), as an integer: its hours and
// minutes are then whole and its milliseconds a whole remainder.
bool wholeTag(double tag, std::uint32_t& w) {
    if (!(tag > 0 && tag < 4294967296.0)) return false;
    w = static_cast<std::uint32_t>(tag);
    return static_cast<double>(w) == tag;
}

std::int64_t hoursAndMinutes(std::uint32_t w) {
    return 3600 * static_cast<std::int64_t>(w / 10'000'000) +
           60 * static_cast<std::int64_t>(w % 10'000'000 / 100'000);
}

// A repaired frame's value, raised to the last finite one + 0.0001 s when not above it, so the
// timer rises strictly; a NaN stays and is no last value.
double raisedAboveLast(double v, bool& seen, double& prev) {
    if (!std::isnan(v)) {
        if (seen && v <= prev) v = prev + kTimerStep;
        prev = v;
        seen = true;
    }
    return v;
}

// The stamp axis being written. The seconds since the first stamp are the sum of the day, hour,
// minute and second differences, in that order. Between whole tags on days whose difference is
// a whole number of seconds below 2^52, the first three terms and their partial sums are whole
// numbers below 2^53, so exact: they add up to the day's base (its term less the first stamp's
// hours and minutes) plus the frame's hours and minutes, and only the seconds' difference and
// the last sum round, as they do term by term. Other stamps take the sum term by term.
struct StampAxis {
    std::span<const double> timer, timetag2, datetag;
    double* axis;
    double origin, firstSecond;
    // The base of the DATETAG met last, when it has one.
    std::int64_t base = 0;
    // The last whole tag's value, seconds of hours and minutes, and milliseconds: a tag later in
    // the same minute only adds to its milliseconds. None at first (a full minute's worth).
    std::uint32_t lastTag = 0, lastMillis = 100'000;
    std::int64_t lastHm = 0;
    bool seen = false;
    double prev = 0;  // the last finite value, once seen

    // Writes the frames from k on while each has no timer value or a whole tag on the day of
    // `datetag` (which has a base); gives the first frame it leaves. Its state is kept in locals,
    // which the stores into the axis cannot change.
    std::size_t wholeRun(std::size_t k, double day) {
        std::uint32_t tag = lastTag, millis = lastMillis;
        std::int64_t hm = lastHm;
        bool seenHere = seen;
        double prevHere = prev;
        const std::size_t n = timer.size();
        for (; k < n; ++k) {
            if (std::isnan(timer[k])) continue;
            std::uint32_t w;
            if (datetag[k] != day || !wholeTag(timetag2[k], w)) break;
            const std::uint32_t step = w - tag;  // wraps round for an earlier tag
            if (step < 100'000 - millis) {
                millis += step;
            } else {
                hm = hoursAndMinutes(w);
                millis = w % 100'000;
            }
            tag = w;
            const double seconds =
                static_cast<double>(base + hm) + (static_cast<double>(millis) / 1000 - firstSecond);
            axis[k] = raisedAboveLast(origin + seconds, seenHere, prevHere);
        }
        lastTag = tag;
        lastMillis = millis;
        lastHm = hm;
        seen = seenHere;
        prev = prevHere;
        return k;
    }
};

// Sets each frame with a timer value to the first such value plus the seconds since that frame,
// from the logger stamps, in `out` (the timer's copy), each value not above the last finite one
// raised to it + 0.0001 s in the same pass; false, with `out` partly written, when a frame with a
// timer value lacks a stamp.
bool fromStampSeconds(std::span<const double> timer, const LoggerStamps& stamps,
                      std::vector<double>& out) {
    const std::size_t n = timer.size();
    if (stamps.timetag2.size() != n || stamps.datetag.size() != n) return false;
    std::size_t k = 0;
    while (k < n && std::isnan(timer[k])) ++k;
    if (k == n) return true;
    const double t0 = stamps.timetag2[k], d0 = stamps.datetag[k];
    if (std::isnan(t0) || std::isnan(d0)) return false;
    TagClock clock;
    const TagParts first = clock.parts(t0, d0);
    StampAxis a{.timer = timer,
                .timetag2 = stamps.timetag2,
                .datetag = stamps.datetag,
                .axis = out.data(),
                .origin = timer[k],
                .firstSecond = first.second};
    std::uint32_t firstWhole = 0;
    const bool wholeFirst = wholeTag(t0, firstWhole);
    double baseDatetag = std::numeric_limits<double>::quiet_NaN();  // never equal: no base yet
    bool haveBase = false;
    while (k < n) {
        if (std::isnan(timer[k])) {
            ++k;
            continue;
        }
        const double t = stamps.timetag2[k], d = stamps.datetag[k];
        if (d != baseDatetag) {
            baseDatetag = d;
            haveBase = false;
            if (wholeFirst && !std::isnan(d)) {
                const double days = (clock.day(d) - first.day) * 86400;
                haveBase = std::abs(days) < 4503599627370496.0 && days == std::trunc(days) &&
                           !(days == 0 && std::signbit(days));
                a.base =
                    haveBase ? static_cast<std::int64_t>(days) - hoursAndMinutes(firstWhole) : 0;
            }
        }
        std::uint32_t w;
        if (haveBase && wholeTag(t, w)) {
            k = a.wholeRun(k, d);
            continue;
        }
        const double seconds = clock.secondsFrom(first, t, d);
        if (std::isnan(seconds)) return false;
        a.axis[k] = raisedAboveLast(a.origin + seconds, a.seen, a.prev);
        ++k;
    }
    return true;
}

}  // namespace

double medianFrameInterval(std::span<const double> timer) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (timer.size() < 2) return kNaN;
    const auto rising = [](double d) { return d > 0 && d <= std::numeric_limits<double>::max(); };
    // A frame timer keeps its pace: most steps are the same double. A pivot taken from a few
    // steps spread over the record is then the median whenever the middle of the sorted steps
    // lies among its copies, which counting shows without sorting anything.
    constexpr std::size_t kSamples = 33;
    std::array<double, kSamples> sample;
    std::size_t sampled = 0;
    for (std::size_t j = 0; j < kSamples; ++j) {
        const std::size_t i = 1 + j * (timer.size() - 1) / kSamples;
        const double d = timer[i] - timer[i - 1];
        if (rising(d)) sample[sampled++] = d;
    }
    if (sampled > 0) {
        std::nth_element(sample.begin(), sample.begin() + sampled / 2, sample.begin() + sampled);
        const double pivot = sample[sampled / 2];
        // The pivot is a rising step itself, so each of its copies is one of the steps kept.
        std::size_t equal = 0, other = 0, below = 0;
        for (std::size_t i = 1; i < timer.size(); ++i) {
            const double d = timer[i] - timer[i - 1];
            if (d == pivot) {
                ++equal;
            } else if (rising(d)) {
                ++other;
                below += d < pivot;
            }
        }
        const std::size_t n = equal + other;
        // The sorted steps below..below+equal-1 are the pivot; the median's one or two middle
        // steps among them make it the pivot, as the median of the steps would give it.
        const std::size_t mid = n / 2;
        const bool odd = n % 2 == 1;
        if (below <= (odd ? mid : mid - 1) && mid < below + equal)
            return odd ? pivot : (pivot + pivot) / 2;
    }
    // One scratch array of the timer's length, left unset and filled in one pass that keeps the
    // finite rising steps.
    const std::unique_ptr<double[]> steps(new double[timer.size() - 1]);
    std::size_t n = 0;
    for (std::size_t i = 1; i < timer.size(); ++i) {
        const double d = timer[i] - timer[i - 1];
        steps[n] = d;
        n += rising(d);
    }
    return n == 0 ? kNaN : platform::runtime::medianInPlace(std::span<double>(steps.get(), n));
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
        if (r.fromStamps) return r;
        r.timer.assign(timer.begin(), timer.end());
    }
    double offset = 0;
    bool seen = false;
    double prev = 0;  // the last finite repaired value, once seen
    auto nextRestart = r.restartFrames.begin();
    for (std::size_t k = 0; k < timer.size(); ++k) {
        const bool restart = nextRestart != r.restartFrames.end() && *nextRestart == k;
        if (restart) ++nextRestart;
        const double v = r.timer[k];
        if (std::isnan(v)) continue;
        if (restart && seen) offset = prev + r.frameInterval - timer[k];
        r.timer[k] = raisedAboveLast(v + offset, seen, prev);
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
