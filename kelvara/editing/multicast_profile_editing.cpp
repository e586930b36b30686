/*
 * Edits a free-fall record that may hold several casts: it puts the instruments on the profiler's
 * timer records, marks the records to drop, and cuts the rest into casts. Control runs in that
 * order through timer_interp_timed, multicast_rec_search and cut_data, the last two tied together
 * by a mask whose record k is record k of the re-timed data. A failed search or cut prints a line
 * and returns error 1 with the data as far as it got, while a set that is not free fall is a
 * run-time error.
 */
#include "kelvara/editing/multicast_profile_editing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "kelvara/editing/auto_rec_search.h"
#include "kelvara/editing/cell_edits.h"
#include "kelvara/editing/timer_interp_data.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

namespace {

// Why a search or cut of the record failed: crossed pressure limits leave no record to keep,
// whatever else the error says.
std::string failureText(const std::string& fileName, const RuntimeError& e) {
    const double lo = platform::runtime::getGlobal("MC_MIN_PRES").scalarValue();
    const double hi = platform::runtime::getGlobal("MC_MAX_PRES").scalarValue();
    const std::string why = hi > lo ? e.message()
                                    : "MC_MAX_PRES (" + platform::runtime::num2str(hi) +
                                          " dbar) is not above MC_MIN_PRES (" +
                                          platform::runtime::num2str(lo) +
                                          " dbar), so no record lies between them";
    return editing::failedIn(fileName, why);
}

// A stretch must have more records than this to count as a cast: 10 are dropped, 11 are kept.
constexpr std::size_t DATA_SEGMENT_MIN_POINTS = 10;
// Compared between neighbouring kept records: 9 to 7.5 starts a new cast, while 9, 8.5, 7.75 does
// not, although it falls by more than 1 in all.
constexpr double kCastSplitDrop = 1;  // dbar

// A processing parameter as a number; an unset or non-numeric one compares false with anything.
double parameter(std::string_view name) {
    const Value& v = platform::runtime::getGlobal(name);
    if (v.isChar()) return platform::runtime::str2double(v.text());
    return v.isNumberLike() && !v.isEmpty() ? v.scalarValue()
                                            : std::numeric_limits<double>::quiet_NaN();
}

std::vector<double> numbersOf(const Value& v) {
    const auto s = v.numbers();
    return {s.begin(), s.end()};
}

// The smallest instrument number of `candidates` that also appears in `others`, as its position
// in `candidates`; the first position when there is none.
std::size_t commonPosition(const Value& candidates, const Value& others) {
    const auto c = candidates.numbers();
    const auto o = others.numbers();
    std::size_t best = 0;
    bool found = false;
    // The strict comparison keeps the earlier position on a tie. Candidates 3, 1, 2 against 2, 3
    // give position 2, the place of number 2.
    for (std::size_t p = 0; p < c.size(); ++p)
        if (std::find(o.begin(), o.end(), c[p]) != o.end() && (!found || c[p] < c[best])) {
            best = p;
            found = true;
        }
    return best;
}

// Channel 1 of the entry at `position` of a lookup; an index error when there is none.
Value firstChannelAt(const ExtractSensorDatResult& found, std::size_t position) {
    if (position >= found.datC.numel() || found.datC.cellAt(position).isEmpty())
        platform::runtime::indexOutOfRange();
    return found.datC.cellAt(position).cellAt(0);
}

// Half-open ranges of kept records, one per cast.
struct Cast {
    std::size_t first, end;
};

std::vector<Cast> splitCasts(std::span<const double> pres, std::size_t minPoints) {
    std::vector<Cast> all;
    std::size_t first = 0;
    // The loop goes one step past the last record to close the final stretch, and the size test
    // comes first so that pres[r] is not read there. Pressures 2, 5, 9, 3, 6 give the ranges 0 to
    // 3 and 3 to 5, ends excluded; no records give no range.
    for (std::size_t r = 1; r <= pres.size(); ++r)
        if (r == pres.size() || pres[r - 1] - pres[r] > kCastSplitDrop) {
            all.push_back({first, r});
            first = r;
        }
    std::vector<Cast> kept;
    // Short stretches are dropped after the split and not joined to a neighbour, so the kept casts
    // may have gaps between them.
    for (const Cast& c : all)
        if (c.end - c.first > minPoints) kept.push_back(c);
    return kept;
}

// A gathered channel in the orientation of its source.
Value shapedLike(const Value& source, std::vector<double> values) {
    const bool column = source.cols() == 1 && source.rows() != 1;
    return column ? Value::column(std::move(values)) : Value::row(std::move(values));
}

}  // namespace

namespace multicast {

// Fills a mask with true for each record to cut. It first checks that the positive pressures go
// deeper somewhere, then applies the pressure, tilt and velocity limits in turn, so breaking one
// of them is enough to cut a record. Having no pressure records is a run-time error; pressures
// that fail the check set error to 1 and leave the mask all false.
RecSearchResult multicast_rec_search(std::span<const double> ptilt, std::span<const double> pvel,
                                     std::span<const double> pres, double HIGH_TILT, double LOW_VEL,
                                     double MIN_PRES, double MAX_PRES) {
    if (pres.empty())
        platform::runtime::error("kelvara:editing:noPressure",
                                 "multicast_rec_search: no pressure records");
    RecSearchResult r{std::vector<bool>(pres.size(), false), 0};
    std::vector<double> chk_pres;
    for (double p : pres)
        if (p > 0) chk_pres.push_back(p);
    const auto fatal = [&] {
        printLine("multicast_rec_search: FATAL ERROR, CHECK PRESSURE VALUES");
        r.error = 1;
    };
    if (chk_pres.empty()) {
        fatal();
        if (std::none_of(pres.begin(), pres.end(), [](double p) { return std::isfinite(p); }))
            printLine(kNoFinitePressure);
        return r;
    }
    // A multicast record must go deeper somewhere; casts are told apart by where it rises again.
    bool deeper = false, rises = false;
    // One deeper step anywhere is enough: 3, 2, 4 passes, 4, 3, 2 is reported as only decreasing
    // and 3, 3 as constant. A single positive pressure never enters the loop and is reported as
    // constant too.
    for (std::size_t k = 1; k < chk_pres.size(); ++k) {
        deeper = deeper || chk_pres[k] > chk_pres[k - 1];
        rises = rises || chk_pres[k] < chk_pres[k - 1];
    }
    if (!deeper) {
        fatal();
        printLine(rises ? "NO DEPTH-INCREASING STEP: THE PRESSURE ONLY DECREASES"
                        : "CONSTANT PRESSURE");
        printLine("error = 1");
        return r;
    }
    // Records beyond the pressure have no depth to keep them by: the mask covers the pressure.
    const auto mark = [&](std::span<const double> v, auto breaks) {
        // A tilt or velocity vector shorter than the pressure cuts nothing beyond its own end.
        for (std::size_t k = 0; k < std::min(v.size(), pres.size()); ++k)
            if (breaks(v[k])) r.cut_records[k] = true;
    };
    // A record without a pressure (a glitch taken out) has no depth inside the window either.
    mark(pres, [&](double p) { return !(p >= MIN_PRES && p <= MAX_PRES); });
    // These two tests are not negated, unlike the pressure test: a NaN reading or a NaN limit cuts
    // nothing here, whereas a NaN pressure limit cuts every record.
    mark(ptilt, [&](double t) { return t > HIGH_TILT; });
    mark(pvel, [&](double v) { return v < LOW_VEL; });
    return r;
}

// Keeps the unmarked records of the instruments not flagged in uncut, then slices the kept data by
// cast. The gathering goes through editing::cut_data, which is given two callbacks: one names the
// records to keep for an instrument, the other picks them out of a channel.
CutDataResult cut_data(const std::vector<bool>& cut_records, const InstrumentSet& instruments,
                       const Value& presV, std::size_t instrNum, std::size_t pres_abs_ind,
                       std::size_t minPoints, const std::vector<bool>& uncut) {
    std::vector<std::size_t> keep_index;
    for (std::size_t k = 0; k < cut_records.size(); ++k)
        if (!cut_records[k]) keep_index.push_back(k);
    if (keep_index.empty())
        platform::runtime::error("kelvara:editing:everyRecordCut", "cut_data: every record is cut");
    // The index counts from 1; without the lower test, 0 would wrap round in the subtraction
    // below.
    if (pres_abs_ind < 1 || pres_abs_ind > instruments.count())
        platform::runtime::indexOutOfRange();
    const Value aa = instruments[pres_abs_ind - 1].positions.elements(keep_index);
    // First and last kept position of the pressure instrument as text: positions 1 to 100 with
    // records 11 to 90 kept give "11 90".
    const std::string range = platform::runtime::num2str(aa.number(0)) + " " +
                              platform::runtime::num2str(aa.number(aa.numel() - 1));

    CutDataResult r{Value(), InstrumentSet(), presV.elements(keep_index)};
    // The split runs on pressures already cut, so the ranges count kept records and fit the cut
    // channels below. Taking records out can itself bring a drop between new neighbours, and so a
    // new cast.
    const std::vector<Cast> casts = splitCasts(r.presV.numbers(), minPoints);
    // An instrument beyond the end of uncut is cut, so an empty list exempts none.
    const auto cut = [&](std::size_t i) { return !(i < uncut.size() && uncut[i]); };
    r.instruments = editing::cut_data(
        instruments, instrNum, range,
        [&](std::size_t i) -> std::optional<std::vector<std::size_t>> {
            if (!cut(i)) return std::nullopt;
            return keep_index;
        },
        [&](const Value& source, const std::vector<std::size_t>& keep) {
            const auto values = source.numbers();
            std::vector<double> kept(keep.size());
            for (std::size_t n = 0; n < keep.size(); ++n) {
                // A channel shorter than the mask is an index error as soon as a kept record lies
                // beyond its end.
                if (keep[n] >= values.size()) platform::runtime::indexOutOfRange();
                kept[n] = values[keep[n]];
            }
            return shapedLike(source, std::move(kept));
        });
    // Without a long enough cast the cut data are still returned, with ProfilesDatC left as the
    // default Value.
    if (casts.empty()) return r;
    // Each cast: the kept records of its stretch; an instrument left whole is whole in each.
    std::vector<Value> castDat(casts.size(), instruments.list(&Instrument::data));
    for (std::size_t i = 0; i < instrNum; ++i) {
        if (!cut(i)) continue;
        const Value& sensors = r.instruments[i].data;
        for (std::size_t c = 0; c < casts.size(); ++c) {
            Value castSensors = sensors;
            for (std::size_t j = 0; j < sensors.numel(); ++j) {
                Value channels = sensors.cellAt(j);
                for (std::size_t k = 0; k < channels.numel(); ++k) {
                    const auto kept = channels.cellAt(k).numbers();
                    // A slice is stored as a row even where the source channel is a column.
                    channels.setCell(
                        k, Value::row({kept.begin() + static_cast<std::ptrdiff_t>(casts[c].first),
                                       kept.begin() + static_cast<std::ptrdiff_t>(casts[c].end)}));
                }
                castSensors.setCell(j, std::move(channels));
            }
            castDat[c].setCell(i, std::move(castSensors));
        }
    }
    r.ProfilesDatC = Value::cellRow(std::move(castDat));
    return r;
}

}  // namespace multicast

// Runs the stages in order and keeps in edited the latest finished set, so that an early return
// hands back the furthest state reached. The search works on one tilt, one velocity and one
// pressure vector, taken from the re-timed set.
MulticastProfileEditingResult multicast_profile_editing(const Value& indexProfiler,
                                                        const InstrumentSet& instruments,
                                                        const std::string& fileName) {
    platform::runtime::warningOff("Zorvat:divideByZero");
    // The set as the stage leaves it (re-timed, then cut), handed back in list form.
    InstrumentSet edited = instruments;
    MulticastProfileEditingResult r;
    // Moves edited out, so it may be called only once, as the last act before returning. It
    // captures by reference and therefore hands over whatever set edited holds at that moment.
    const auto result = [&](double error) {
        std::move(edited).handTo(r);
        r.error = error;
        return r;
    };

    const ExtractSensorDatResult pres = instruments.sensor(indexProfiler, "PRES");
    bool freeFall = false;
    // Instrument numbers count from 1. Only the instruments found with a pressure sensor are
    // asked, and one in free fall is enough for the whole set.
    for (double n : pres.instrindV.numbers()) {
        const auto i = static_cast<std::size_t>(n) - 1;
        const Value& names = instruments[i].ancillaryNames;
        for (std::size_t k = 0; k < names.numel(); ++k) {
            if (!names.cellAt(k).isChar() ||
                !platform::runtime::strcmpiText(names.cellAt(k).text(), "MeasMode"))
                continue;
            const Value& mode = instruments[i].ancillaryValues.cellAt(k);
            freeFall = freeFall ||
                       (mode.isChar() && platform::runtime::strcmpiText(mode.text(), "FreeFall"));
            break;
        }
    }
    if (!freeFall)
        platform::runtime::error("kelvara:editing:notFreeFall",
                                 "multicast_profile_editing: Profile editing can not be performed "
                                 "since Measurement Mode is not FreeFalling");

    const std::size_t instrNum = instruments.count();
    // An instrument without a timer (a GPS receiver) cannot be placed on the profiler's timer
    // records; it is left as it is, and the cut leaves it whole.
    const std::vector<bool> untimed = untimedInstruments(instruments, instrNum);
    printLine("multicast profile editing performing data interpolation");
    // Starts as the input, so that if timer_interp_timed throws, the search and the cut go on with
    // the data as given.
    InstrumentSet retimed = instruments;
    try {
        TimerInterpDataResult t = timer_interp_timed(indexProfiler, untimed, instruments);
        // Its line says why; nothing can be cut without the tilt.
        if (t.error == 1) return result(1);
        retimed.take(t);
    } catch (const RuntimeError&) {
        printLine("multicast_profile_editing: Time based data interpolation error.");
    }

    const ExtractSensorDatResult tilt = retimed.sensor(indexProfiler, "ABS_TILT");
    const ExtractSensorDatResult velo = retimed.sensor(indexProfiler, "VELOCITY");
    std::vector<double> ptiltV, velV;
    if (tilt.status != -1) ptiltV = numbersOf(firstChannelAt(tilt, 0));
    // Prefers a pressure sensor whose instrument also appears in the tilt lookup; with none in
    // common, the first pressure sensor is taken. The bounds test then catches an empty lookup,
    // for which the position is 0 as well.
    const std::size_t ndxPres = commonPosition(pres.instrindV, tilt.instrindV);
    if (ndxPres >= pres.instrindV.numel()) platform::runtime::indexOutOfRange();
    const auto pres_abs_ind = static_cast<std::size_t>(pres.instrindV.number(ndxPres));
    // The pressure as re-timed with the data, so record k of the mask is record k everywhere.
    const Value presV = firstChannelAt(retimed.sensor(indexProfiler, "PRES"), ndxPres);
    if (velo.status != -1)
        velV = numbersOf(firstChannelAt(velo, commonPosition(velo.instrindV, tilt.instrindV)));
    // One missing vector becomes zeros of the other's length. With both missing, both stay empty
    // and the search marks by pressure alone.
    if (ptiltV.empty() && !velV.empty())
        ptiltV.assign(velV.size(), 0);
    else if (!ptiltV.empty() && velV.empty())
        velV.assign(ptiltV.size(), 0);

    printLine("multicast profile editing performing data record search");
    multicast::RecSearchResult search;
    try {
        search = multicast::multicast_rec_search(
            ptiltV, velV, presV.numbers(), parameter("PRO_HIGH_TILT"), parameter("PRO_LOW_VEL"),
            parameter("MC_MIN_PRES"), parameter("MC_MAX_PRES"));
    } catch (const RuntimeError& e) {
        printLine("multicast_profile_editing: Data record search function error." +
                  failureText(fileName, e));
        search.error = 1;
    }
    // Set before the error test, so a failed search still returns the re-timed data and its full
    // pressure.
    edited = retimed;
    r.presV = presV;
    if (search.error == 1) return result(1);

    printLine("multicast profile editing performing data record cut");
    try {
        // Results are taken over only after cut_data has returned, so an error inside it hands
        // back the re-timed set with the full-length pressure.
        multicast::CutDataResult cut =
            multicast::cut_data(search.cut_records, retimed, presV, instrNum, pres_abs_ind,
                                DATA_SEGMENT_MIN_POINTS, untimed);
        r.ProfilesDatC = std::move(cut.ProfilesDatC);
        edited = std::move(cut.instruments);
        r.presV = std::move(cut.presV);
        // Read after edited has become the cut set; from retimed it would still hold the removed
        // records.
        r.timeV = firstChannelAt(edited.sensor(indexProfiler, "TIMER"), ndxPres);
    } catch (const RuntimeError& e) {
        printLine("multicast_profile_editing: Data record cut function error." +
                  failureText(fileName, e));
        return result(1);
    }
    return result(0);
}

namespace {
using platform::runtime::Args;
using platform::runtime::EntryPoint;
using platform::runtime::Results;

std::vector<bool> maskOf(const Value& v) {
    std::vector<bool> mask;
    // Any value but 0 marks a record, NaN included, as NaN != 0 is true.
    for (double x : v.numbers()) mask.push_back(x != 0);
    return mask;
}

Value maskValue(const std::vector<bool>& mask) {
    std::vector<double> v(mask.begin(), mask.end());
    return Value::row(std::move(v));
}

std::size_t count(const Value& v) {
    // A negative or NaN count becomes 0, since converting it to size_t would be undefined. A
    // pressure index of 0 is then refused in cut_data.
    return static_cast<std::size_t>(std::max(0.0, v.scalarValue()));
}

void registerMulticastProfileEditing() {
    platform::runtime::registerEntryPoint({
        "multicast_profile_editing",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 9, 9);
            MulticastProfileEditingResult r = multicast_profile_editing(
                a[0], InstrumentSet::fromLists({a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]}));
            return {r.SensorC, r.ExtC,         r.UnitsC, r.DatC,  r.ASensorC,
                    r.ADatC,   r.ProfilesDatC, r.presV,  r.timeV, Value(r.error)};
        },
        9,
        10,
        "multicast_profile_editing",
        23,
    });
    platform::runtime::registerLocalFunction(
        "multicast_profile_editing",
        EntryPoint(
            "multicast_rec_search",
            [](int, const Args& a) -> Results {
                platform::runtime::checkArgumentCount(a.size(), 7, 7);
                multicast::RecSearchResult r = multicast::multicast_rec_search(
                    a[0].numbers(), a[1].numbers(), a[2].numbers(), a[3].scalarValue(),
                    a[4].scalarValue(), a[5].scalarValue(), a[6].scalarValue());
                return {maskValue(r.cut_records), Value(r.error)};
            },
            7, 2, "multicast_profile_editing/multicast_rec_search", 202));
    platform::runtime::registerLocalFunction(
        "multicast_profile_editing",
        EntryPoint(
            "cut_data",
            [](int, const Args& a) -> Results {
                platform::runtime::checkArgumentCount(a.size(), 9, 9);
                multicast::CutDataResult r =
                    multicast::cut_data(maskOf(a[0]), editing::cutLists(a[1], a[2], a[3], a[4]),
                                        a[5], count(a[6]), count(a[7]), count(a[8]));
                const InstrumentLists cut = std::move(r.instruments).toLists();
                return {r.ProfilesDatC, cut.DatC, cut.PosFrameC, cut.ASensorC, cut.ADatC, r.presV};
            },
            9, 6, "multicast_profile_editing/cut_data", 279));
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void multicast_profile_editing() {
    registerMulticastProfileEditing();
}
}  // namespace entries

}  // namespace kelvara
