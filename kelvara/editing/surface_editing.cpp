/*
 * Drops the high-tilt records from the timed instruments in three stages: resample, search, cut.
 * The resampling must come first, since it brings those instruments to one record count, and the
 * record numbers marked on the tilt channel are then applied to all of them. One local set passes
 * from stage to stage, and its current state is handed back wherever the run ends. A run-time
 * error caught in a stage prints a line and gives error 1, while a reference without a timed tilt
 * ends with error 0.
 */
#include "kelvara/editing/surface_editing.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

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
using platform::runtime::Value;

namespace surface_edit {

// Gives 1 for a record to drop and 0 for one to keep, in the orientation of the tilt channel. With
// a limit of 10, tilts of 3, 10, 12 and NaN become 0, 0, 1 and 0, because 10 > 10 and NaN > 10 are
// both false.
SurfaceRecSearchResult surface_rec_search(const Value& ptilt, const Value& HIGH_TILT) {
    // Without a tilt there is nothing to judge the records by.
    if (ptilt.isEmpty()) platform::runtime::indexOutOfRange();
    const double limit = HIGH_TILT.scalarValue();
    const auto tilt = ptilt.numbers();
    std::vector<double> marks(tilt.size());
    std::transform(tilt.begin(), tilt.end(), marks.begin(),
                   [limit](double t) { return t > limit ? 1.0 : 0.0; });
    Value cut_records =
        ptilt.rows() == 1 ? Value::row(std::move(marks)) : Value::column(std::move(marks));
    return {std::move(cut_records), 0};
}

// Turns the marks into one list of kept positions and uses it for each instrument that is cut, so
// those instruments must share the record count of the marks.
InstrumentSet cut_data(const Value& cut_records, const InstrumentSet& instruments, double instrNum,
                       double tilt_abs_ind, const std::vector<bool>& uncut) {
    // Positions count from 0 here: marks 0 1 0 0 give 0, 2 and 3. With frame positions 5 6 7 8 the
    // range text becomes "5 8", although frame 6 between them is dropped.
    std::vector<std::size_t> keep_index;
    const auto marks = cut_records.numbers();
    for (std::size_t k = 0; k < marks.size(); ++k)
        if (marks[k] == 0) keep_index.push_back(k);
    // The instrument number counts from 1 and must be whole. The negated comparison also turns
    // away NaN, and the test has to come before the unsigned conversion, where 0 would wrap round
    // on the subtraction.
    if (!(tilt_abs_ind >= 1) || tilt_abs_ind != std::floor(tilt_abs_ind))
        platform::runtime::indexOutOfRange();
    // No kept record leaves no first and last position: an index error, as for any cut past
    // the end of a channel.
    if (keep_index.empty()) platform::runtime::indexOutOfRange();
    const auto tiltInstrument = static_cast<std::size_t>(tilt_abs_ind) - 1;
    if (tiltInstrument >= instruments.count()) platform::runtime::indexOutOfRange();
    const Value kept = instruments[tiltInstrument].positions.elements(keep_index);
    const std::string range = platform::runtime::num2str(kept.number(0)) + " " +
                              platform::runtime::num2str(kept.number(kept.numel() - 1));
    return editing::cut_data(
        instruments, static_cast<std::size_t>(std::max(0.0, instrNum)), range,
        [&](std::size_t i) -> std::optional<std::vector<std::size_t>> {
            // A flag list shorter than the set, such as the default empty one, leaves the
            // remaining instruments to be cut.
            if (i < uncut.size() && uncut[i]) return std::nullopt;
            return keep_index;
        },
        [](const Value& channel, const std::vector<std::size_t>& keep) {
            return channel.elements(keep);
        });
}

}  // namespace surface_edit

SurfaceEditingResult surface_editing(const Value& indexReference, const InstrumentSet& instruments,
                                     const std::string& fileName) {
    platform::runtime::warningOff("Zorvat:divideByZero");
    // The set as the stage leaves it, handed back in list form.
    InstrumentSet edited = instruments;
    // Moves the set out of `edited`, so a path may call this only once, as its last step.
    const auto result = [&edited](double error) {
        SurfaceEditingResult r;
        std::move(edited).handTo(r);
        r.error = error;
        return r;
    };
    const double instrNum = static_cast<double>(instruments.count());
    const auto failed = [&result](const std::string& line) {
        printLine(line);
        return result(1);
    };

    // An instrument without a timer (a GPS receiver) has no records to put onto the tilt
    // instrument's: it is left whole, as multicast editing leaves it.
    const std::vector<bool> untimed =
        untimedInstruments(instruments, static_cast<std::size_t>(instrNum));
    printLine("surface editing performing data interpolation");
    try {
        TimerInterpDataResult t = timer_interp_timed(indexReference, untimed, instruments);
        // Without a timed tilt its line says why, and the step goes on unedited.
        if (t.error == 1) return result(0);
        // Reached only when the resampling succeeded; after a throw `edited` still holds the
        // instruments as given.
        edited.take(t);
    } catch (const platform::runtime::RuntimeError&) {
        return failed("surface_editing: Time based data interpolation error.");
    }

    // Looked up in the resampled set, so that the tilt has the record count the cut will work on.
    const ExtractSensorDatResult timer = edited.sensor(indexReference, "TIMER");
    const ExtractSensorDatResult tilt = edited.sensor(indexReference, "ABS_TILT");
    if (tilt.status == -1 || timer.status == -1) return result(0);
    // The tilt instrument: the first reference carrying both the tilt and a timer, else the
    // first with a tilt.
    const auto tiltInstr = tilt.instrindV.numbers();
    const auto timeInstr = timer.instrindV.numbers();
    // A position in the tilt results, not an instrument number; it stays 0 when no instrument has
    // both. With tilts on 2 and 4 and timers on 1 and 4 it becomes 1, which selects instrument 4.
    std::size_t in2N = 0;
    for (std::size_t p = 0; p < tiltInstr.size(); ++p)
        if (std::find(timeInstr.begin(), timeInstr.end(), tiltInstr[p]) != timeInstr.end()) {
            in2N = p;
            break;
        }
    const double tilt_abs_ind = tiltInstr[in2N];
    const Value& tiltChannels = tilt.datC.cellAt(in2N);
    if (tiltChannels.isEmpty()) platform::runtime::indexOutOfRange();
    const Value ptiltV = tiltChannels.cellAt(0);

    printLine("surface editing performing data record search");
    Value cut_records;
    double error = 0;
    try {
        surface_edit::SurfaceRecSearchResult s = surface_edit::surface_rec_search(
            ptiltV, platform::runtime::getGlobal("SURF_HIGH_TILT"));
        cut_records = std::move(s.cut_records);
        error = s.error;
    } catch (const platform::runtime::RuntimeError& e) {
        return failed("surface_editing: Data record search function error." +
                      editing::failedIn(fileName, e.message()));
    }

    printLine("surface editing performing data record cut");
    try {
        // Assigned only when the cut returns, so a failed cut hands back the resampled set with no
        // record dropped.
        edited = surface_edit::cut_data(cut_records, edited, instrNum, tilt_abs_ind, untimed);
    } catch (const platform::runtime::RuntimeError& e) {
        return failed("surface_editing: Data record cut function error." +
                      editing::failedIn(fileName, e.message()));
    }
    return result(error);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerSurfaceEditing() {
    platform::runtime::registerEntryPoint({
        "surface_editing",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 9, 9);
            // The reference index and eight lists come in; seven lists and the error flag go out.
            SurfaceEditingResult r = surface_editing(
                a[0], InstrumentSet::fromLists({a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]}));
            return {r.SensorC,   r.ExtC,     r.UnitsC, r.DatC,
                    r.PosFrameC, r.ASensorC, r.ADatC,  Value(r.error)};
        },
        9,
        8,
        "surface_editing",
        20,
    });
    platform::runtime::registerLocalFunction(
        "surface_editing", {"surface_rec_search",
                            [](int, const Args& a) -> Results {
                                platform::runtime::checkArgumentCount(a.size(), 2, 2);
                                surface_edit::SurfaceRecSearchResult r =
                                    surface_edit::surface_rec_search(a[0], a[1]);
                                return {r.cut_records, Value(r.error)};
                            },
                            2, 2, "surface_editing/surface_rec_search", 120});
    platform::runtime::registerLocalFunction(
        "surface_editing", {"cut_data",
                            [](int, const Args& a) -> Results {
                                platform::runtime::checkArgumentCount(a.size(), 7, 7);
                                // After the four lists come instrNum and tilt_abs_ind. `uncut` is
                                // left out, so no instrument is exempt from the cut here.
                                InstrumentLists r =
                                    surface_edit::cut_data(
                                        a[0], editing::cutLists(a[1], a[2], a[3], a[4]),
                                        a[5].scalarValue(), a[6].scalarValue())
                                        .toLists();
                                return {r.DatC, r.PosFrameC, r.ASensorC, r.ADatC};
                            },
                            7, 4, "surface_editing/cut_data", 151});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void surface_editing() {
    registerSurfaceEditing();
}
}  // namespace entries

}  // namespace kelvara
