#include "kelvara/level2/pressure_glitches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "kelvara/level2/validate_timer_values.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// "instrument 1 (SATHPR0001)": its number and, when its frames say it, its name and serial.
std::string instrumentLabel(std::size_t i, const InstrumentSet& instruments) {
    std::string label = "instrument " + std::to_string(i + 1);
    const AncillaryLookup text{.skipNonText = true};
    const std::string name =
        instruments.ancillary(i, "INSTRUMENT", text) + instruments.ancillary(i, "SN", text);
    return name.empty() ? label : label + " (" + name + ")";
}

// "frames 1 to 160 (0.9 to 19.5 dbar)", counted from 1.
std::string describe(const PressureStretch& s) {
    return "frames " + std::to_string(s.first + 1) + " to " + std::to_string(s.last + 1) + " (" +
           platform::runtime::num2str(s.low) + " to " + platform::runtime::num2str(s.high) +
           " dbar)";
}

}  // namespace

PressureJudgement judgePressure(std::span<const double> pres, std::span<const double> timer) {
    PressureJudgement j;
    const double interval = medianFrameInterval(timer);
    if (!(interval > 0)) return j;
    // Seconds from frame a to the later frame b.
    const auto seconds = [&](std::size_t a, std::size_t b) {
        const double apart = static_cast<double>(b - a) * interval;
        const double rise = b < timer.size() ? timer[b] - timer[a] : 0;
        return rise > apart ? rise : apart;
    };
    const auto reaches = [&](std::size_t a, std::size_t b) {
        return std::abs(pres[b] - pres[a]) <= kMaxProfilerSpeed * seconds(a, b) + kPressureScatter;
    };
    std::vector<PressureStretch> stretches;
    // Where each run of consecutive finite frames of one stretch begins, and its stretch: a cast
    // is one long run, so the frames' stretches cost a few entries, not one per frame.
    struct Run {
        std::size_t first, stretch;
    };
    std::vector<Run> runs;
    // The stretches a frame may still join: a few, so that a record of scattered faults stays one
    // pass; the smallest gives way first.
    constexpr std::size_t kOpen = 16;
    std::vector<std::size_t> open;
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t finite = 0, previous = 0;  // the finite frames so far; the last of them
    for (std::size_t k = 0; k < pres.size(); ++k) {
        if (!std::isfinite(pres[k])) continue;
        std::size_t s = kNone;
        // A stretch goes on as long as its frames do: one that steps away and stays away
        // (a sensor fault) is never taken back into the cast however long it lasts.
        bool continues = false;
        if (finite > 0 && reaches(previous, k)) {
            s = runs.back().stretch;
            continues = true;
        } else {
            for (std::size_t o : open)
                if (reaches(stretches[o].last, k) &&
                    (s == kNone || stretches[o].frames > stretches[s].frames))
                    s = o;
        }
        if (s == kNone) {
            s = stretches.size();
            stretches.push_back(
                {.first = k, .last = k, .frames = 0, .low = pres[k], .high = pres[k]});
        }
        PressureStretch& st = stretches[s];
        st.last = k;
        ++st.frames;
        st.low = std::min(st.low, pres[k]);
        st.high = std::max(st.high, pres[k]);
        if (!continues && (runs.empty() || runs.back().stretch != s)) runs.push_back({k, s});
        ++finite;
        previous = k;
        // The previous frame's stretch is open already: nothing leaves the list before the
        // next frame's stretch is put in.
        if (!continues && std::find(open.begin(), open.end(), s) == open.end()) {
            open.push_back(s);
            if (open.size() > kOpen) {
                auto smallest = open.end();
                for (auto o = open.begin(); o != open.end(); ++o)
                    if (*o != s && (smallest == open.end() ||
                                    stretches[*o].frames < stretches[*smallest].frames))
                        smallest = o;
                open.erase(smallest);
            }
        }
        // The frames after it that go on from the finite frame before them: the stretch's run,
        // kept in locals while it lasts, as nothing else changes meanwhile.
        std::size_t last = k, next = k + 1, frames = st.frames, more = 0;
        double low = st.low, high = st.high;
        for (; next < pres.size(); ++next) {
            const double p = pres[next];
            if (!std::isfinite(p)) continue;
            if (!reaches(last, next)) break;
            last = next;
            ++frames;
            ++more;
            low = std::min(low, p);
            high = std::max(high, p);
        }
        st.last = last;
        st.frames = frames;
        st.low = low;
        st.high = high;
        finite += more;
        previous = last;
        k = next - 1;
    }
    if (finite < 3) return j;
    const auto moves = [](const PressureStretch& st) {
        return st.high - st.low > kPressureScatter;
    };
    // A port stuck at one reading is no cast, however long it stays: the cast is the largest
    // stretch that moves, the largest of all only where none does.
    std::size_t cast = 0;
    for (std::size_t s = 1; s < stretches.size(); ++s) {
        const bool better = moves(stretches[s]) == moves(stretches[cast])
                                ? stretches[s].frames > stretches[cast].frames
                                : moves(stretches[s]);
        if (better) cast = s;
    }
    j.cast = stretches[cast];
    std::size_t glitched = 0;
    std::optional<std::size_t> rival, before;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        if (s == cast) continue;
        glitched += stretches[s].frames;
        if (!rival || stretches[s].frames > stretches[*rival].frames) rival = s;
        const PressureStretch& st = stretches[s];
        if (!moves(st)) continue;
        if (4 * st.frames >= j.cast.frames && (!j.ambiguous || st.frames > j.rival.frames)) {
            j.ambiguous = true;
            j.rival = st;
        }
        if (st.first < j.cast.first && seconds(st.first, st.last) >= kRealStretchSeconds &&
            (!before || st.frames > stretches[*before].frames))
            before = s;
    }
    if (!rival) return j;
    // A profiler's cast begins where it was let go, near the surface: seconds of readings that
    // move like a profiler before the cast and out of its reach may be its real start, the cast
    // after them the sensor stepped away; which depths are true cannot be told.
    if (before && !j.ambiguous) {
        j.ambiguous = true;
        j.rival = stretches[*before];
    }
    if (glitched > j.cast.frames && !j.ambiguous) {
        j.ambiguous = true;
        j.rival = stretches[*rival];
    }
    if (j.ambiguous) return j;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (runs[r].stretch == cast) continue;
        const std::size_t end = r + 1 < runs.size() ? runs[r + 1].first : pres.size();
        for (std::size_t k = runs[r].first; k < end; ++k)
            if (std::isfinite(pres[k])) j.glitches.push_back(k);
    }
    return j;
}

std::vector<std::size_t> pressureGlitchFrames(std::span<const double> pres,
                                              std::span<const double> timer) {
    return judgePressure(pres, timer).glitches;
}

namespace {

// The judgement on a repaired time axis. Where the timer restarted and no logger stamps bridge
// it, the time across the restart is unknown (a logger file of several recordings, days apart):
// the stretches between restarts are judged each on its own.
PressureJudgement judgeAcrossRestarts(std::span<const double> pres, const TimerRepair& axis) {
    std::vector<std::size_t> cuts{0};
    if (!axis.fromStamps)
        cuts.insert(cuts.end(), axis.restartFrames.begin(), axis.restartFrames.end());
    cuts.push_back(pres.size());
    const std::span<const double> time(axis.timer);
    PressureJudgement all;
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const std::size_t from = std::min(cuts[c], pres.size());
        const std::size_t to = std::min(cuts[c + 1], pres.size());
        if (to <= from) continue;
        const std::size_t timeFrom = std::min(from, time.size());
        PressureJudgement j =
            judgePressure(pres.subspan(from, to - from),
                          time.subspan(timeFrom, std::min(to, time.size()) - timeFrom));
        for (PressureStretch* st : {&j.cast, &j.rival}) {
            st->first += from;
            st->last += from;
        }
        if (j.ambiguous) return j;
        for (std::size_t g : j.glitches) all.glitches.push_back(g + from);
    }
    return all;
}

}  // namespace

bool remove_pressure_glitches(InstrumentSet& instruments,
                              std::map<std::size_t, TimerRepair>* repairs) {
    bool told = true;
    for (std::size_t i = 0; i < instruments.count(); ++i) {
        const Value& type = instruments[i].kind;
        if (!type.isChar() || !platform::runtime::strcmpiText(type.text(), "Profiler")) continue;
        const Value instrument(static_cast<double>(i + 1));
        const ExtractSensorDatResult pres = instruments.sensor(instrument, "PRES");
        if (pres.status != 0) continue;
        const ExtractSensorDatResult timer = instruments.sensor(instrument, "TIMER");
        if (timer.status != 0) continue;
        Value channels = pres.datC.cellAt(0);
        if (channels.isEmpty() || timer.datC.cellAt(0).isEmpty()) continue;
        Value presV = channels.cellAt(0);
        TimerRepair axis =
            validate_timer_values(instruments, i, timer.datC.cellAt(0).cellAt(0).numbers());
        const PressureJudgement judged = judgeAcrossRestarts(presV.numbers(), axis);
        if (repairs) (*repairs)[i] = std::move(axis);
        const std::string who = instrumentLabel(i, instruments);
        if (judged.ambiguous) {
            // Both stretches in frame order, as a person would look for them.
            const auto [a, b] = judged.cast.first < judged.rival.first
                                    ? std::pair{judged.cast, judged.rival}
                                    : std::pair{judged.rival, judged.cast};
            platform::runtime::printLine("master_level1b_level2: pressure of " + who +
                                         " cannot be told from its faults: " + describe(a) +
                                         " and " + describe(b) +
                                         " are out of reach of each other for a profiler at " +
                                         platform::runtime::num2str(kMaxProfilerSpeed) + " m/s");
            told = false;
            continue;
        }
        if (judged.glitches.empty()) continue;
        for (std::size_t k : judged.glitches) {
            platform::runtime::printLine("master_level1b_level2: pressure glitch in " + who +
                                         ", frame " + std::to_string(k + 1) + ": " +
                                         platform::runtime::num2str(presV.number(k)) +
                                         " dbar set to NaN");
            presV.setNumber(k, std::numeric_limits<double>::quiet_NaN());
        }
        channels.setCell(0, std::move(presV));
        instruments[i].data.setCell(static_cast<std::size_t>(pres.sensindV.number(0)) - 1,
                                    std::move(channels));
    }
    return told;
}

}  // namespace kelvara
