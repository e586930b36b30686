/*
 * Cuts a free-falling profiler cast down to the part between a first and a last pressure record.
 * profile_editing looks up pressure, timer, tilt and velocity, brings the series to one length and
 * lets either the automatic search or the editor window choose the two records.
 * profile_edit::cut_data turns these into a range of frame positions and applies it to the
 * instruments of the wanted kind. The choice of path and the search thresholds come from run-time
 * globals. A cast that is not free-falling comes back uncut with error 0, one for which no range
 * was found uncut with error 1.
 */
#include "kelvara/editing/profile_editing.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "kelvara/editing/auto_rec_search.h"
#include "kelvara/editing/cell_edits.h"
#include "kelvara/editing/editpro.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

// Record `rec` (from 1) of a vector, as a 0-based index; an index error when there is none.
std::size_t recordIndex(double rec, std::size_t count) {
    // Written as !(rec >= 1) so that NaN is refused too. With count 10, record 10 gives index 9,
    // while 0, 2.5 and 11 raise the error.
    if (!(rec >= 1) || rec != std::floor(rec) || rec > static_cast<double>(count))
        platform::runtime::indexOutOfRange();
    return static_cast<std::size_t>(rec) - 1;
}

// The sensor's first channel as the instrument set holds it: a view, nothing copied.
std::span<const double> firstChannelOf(const Value& sensorChannels) {
    // The span is valid only while the Value behind it lives; profile_editing holds its lookup
    // results in locals until the range is chosen.
    if (!sensorChannels.isCell() || sensorChannels.isEmpty()) platform::runtime::indexOutOfRange();
    return sensorChannels.cellAt(0).numbers();
}

// Position (from 0) in `list` of the first instrument that also occurs in `others`; 0 when none.
std::size_t firstShared(std::span<const double> list, std::span<const double> others) {
    // The order of `list` decides: [2 5] against [5 7] gives 1. A 0 may mean a match at the front
    // or no match; callers use the first instrument in both cases.
    for (std::size_t p = 0; p < list.size(); ++p)
        if (std::find(others.begin(), others.end(), list[p]) != others.end()) return p;
    return 0;
}

// The first "MeasMode" entry decides, and later ones are not looked at. A name without a value at
// the same position counts as empty and so as not free-falling.
bool freeFalling(const Value& names, const Value& values) {
    for (std::size_t k = 0; k < names.numel(); ++k) {
        const Value& name = names.cellAt(k);
        if (!name.isChar() || !platform::runtime::strcmpiText(name.text(), "MeasMode")) continue;
        const Value& mode = k < values.numel() ? values.cellAt(k) : platform::runtime::emptyValue();
        return mode.isChar() && platform::runtime::strcmpiText(mode.text(), "FreeFall");
    }
    return false;
}

// The value of the first header tag named `tag` (any case); "NONE" without one.
Value label(const Value& fulltagC, const Value& tagDatC, const char* tag) {
    for (std::size_t k = 0; k < fulltagC.numel() && k < tagDatC.numel(); ++k) {
        const Value& name = fulltagC.cellAt(k);
        if (name.isChar() && platform::runtime::strcmpiText(name.text(), tag))
            return tagDatC.cellAt(k);
    }
    return Value("NONE");
}

// An empty or non-numeric GUI_ENABLE counts as windows off; both are ruled out before scalarValue
// is called.
bool windowsEnabled() {
    const Value& gui = platform::runtime::getGlobal("GUI_ENABLE");
    return gui.isNumberLike() && !gui.isEmpty() && gui.scalarValue() == 1;
}

}  // namespace

namespace profile_edit {

// The records count from 1 and belong to the pressure instrument. They are translated into its
// frame positions because another instrument may have a different number of records over the same
// frames. With pressure positions [1 5 9 13], records 2 to 3 mean frames 5 to 9, and an instrument
// with a record at every frame keeps five.
InstrumentSet cut_data(double first_rec, double last_rec, const InstrumentSet& instruments,
                       const std::string& InstS, double pres_abs_ind) {
    const Value& presPos = instruments[recordIndex(pres_abs_ind, instruments.count())].positions;
    const double min_pos = presPos.number(recordIndex(first_rec, presPos.numel()));
    const double max_pos = presPos.number(recordIndex(last_rec, presPos.numel()));
    const std::string range =
        platform::runtime::num2str(min_pos) + " " + platform::runtime::num2str(max_pos);
    // An inverted or empty range cuts nothing, and nothing may claim that it did.
    if (!(min_pos <= max_pos)) {
        // A NaN position ends up here as well, because no comparison with it holds.
        printLine("cut_data: WARNING, the frame range " + range +
                  " is inverted or empty; no instrument is cut");
        return instruments;
    }
    // Gives the 0-based records to keep, both range ends included, or nullopt to leave the
    // instrument whole. The latter covers another kind than InstS and a selection that would keep
    // nothing.
    const auto keptOf = [&](std::size_t i) -> std::optional<std::vector<std::size_t>> {
        const Value& type = instruments[i].kind;
        if (!type.isChar() || !platform::runtime::strcmpiText(type.text(), InstS))
            return std::nullopt;
        const auto pos = instruments[i].positions.numbers();
        std::vector<std::size_t> ind;
        for (std::size_t k = 0; k < pos.size(); ++k)
            if (pos[k] <= max_pos && pos[k] >= min_pos) ind.push_back(k);
        if (ind.empty()) {
            printLine("cut_data: WARNING, no frame of instrument " + std::to_string(i + 1) +
                      " lies in the frame range " + range + "; it is not cut");
            return std::nullopt;
        }
        return ind;
    };
    // Two functions carry the rules of this cut: keptOf picks the records per instrument, and the
    // one below applies them to a single channel.
    return editing::cut_data(instruments, instruments.count(), range, keptOf,
                             [](const Value& channel, const std::vector<std::size_t>& ind) {
                                 // A channel can be shorter than its instrument's positions, so
                                 // indexes past its end are dropped first: {3, 4, 5} on a channel
                                 // of 5 values leaves {3, 4}. If none is left, the channel goes
                                 // back whole and not empty.
                                 std::vector<std::size_t> ind1;
                                 for (std::size_t x : ind)
                                     if (x < channel.numel()) ind1.push_back(x);
                                 if (ind1.empty()) {
                                     printLine("cut_data: can not cut data");
                                     return channel;
                                 }
                                 return channel.elements(ind1);
                             });
}

}  // namespace profile_edit

ProfileEditingResult profile_editing(const Value& indexProfiler, const Value& fulltagC,
                                     const Value& tagDatC, const InstrumentSet& instruments) {
    // The set handed back in list form, cut or as it came.
    const auto result = [&](InstrumentSet edited, double error) {
        // The header tags pass through unchanged on every path. `edited` is this lambda's own
        // copy, so moving out of it leaves the caller's instruments untouched.
        ProfileEditingResult r;
        r.fulltagC = fulltagC;
        r.tagDatC = tagDatC;
        r.error = error;
        std::move(edited).handTo(r);
        return r;
    };
    const auto lookUp = [&](const char* sensor) {
        return instruments.sensor(indexProfiler, sensor);
    };
    const ExtractSensorDatResult pres = lookUp("PRES");
    const auto presInstr = pres.instrindV.numbers();
    // One free-falling instrument among those with pressure is enough. Without a pressure
    // instrument the loop does not run and the function returns below, so presInstr has at least
    // one element from there on.
    bool anyFreeFall = false;
    for (double k : presInstr) {
        const Instrument& instrument = instruments[recordIndex(k, instruments.count())];
        anyFreeFall =
            anyFreeFall || freeFalling(instrument.ancillaryNames, instrument.ancillaryValues);
    }
    if (!anyFreeFall) {
        printLine(
            "master_level1b_level2: Profiler Tilt editing will be not carried out since "
            "Measurement Mode was not FreeFalling");
        return result(instruments, 0);
    }
    const ExtractSensorDatResult timer = lookUp("TIMER");
    const ExtractSensorDatResult tilt = lookUp("ABS_TILT");
    const ExtractSensorDatResult velo = lookUp("VELOCITY");
    // Only the lack of both ends the work here. With tilt but no timer the first pressure
    // instrument is used and velocity is left empty.
    if (tilt.status == -1 && timer.status == -1) return result(instruments, 0);

    // The pressure (and velocity) of the instrument that carries the tilt, else of the first.
    const auto tiltInstr = tilt.instrindV.numbers();
    // With pressure in instruments [2 5] and tilt in [5], in2N is 1 and pres_abs_ind 5. Both must
    // refer to the same instrument as presV, since cut_data translates the chosen records through
    // that instrument's positions.
    const std::size_t in2N = timer.status != -1 ? firstShared(presInstr, tiltInstr) : 0;
    const double pres_abs_ind = presInstr[in2N];
    std::span<const double> presV = firstChannelOf(pres.datC.cellAt(in2N));
    std::span<const double> velV, ptiltV;
    if (timer.status != -1 && !velo.instrindV.isEmpty())
        velV = firstChannelOf(velo.datC.cellAt(firstShared(velo.instrindV.numbers(), tiltInstr)));
    if (tilt.status != -1) ptiltV = firstChannelOf(tilt.datC.cellAt(0));
    // A cast with only one of tilt and velocity is judged with zeros for the other.
    std::vector<double> zeros;
    // `zeros` is declared outside this block because the filled span points into it until the
    // range is chosen. With 100 tilts and no velocity, velV becomes 100 zeros; left empty, it
    // would bring nn down to 0.
    if (ptiltV.empty() != velV.empty()) {
        zeros.assign(std::max(ptiltV.size(), velV.size()), 0.0);
        (ptiltV.empty() ? ptiltV : velV) = zeros;
    }
    // Cutting to the shortest makes one index mean the same record in all three: lengths 100, 98
    // and 99 give 98.
    const std::size_t nn = std::min({velV.size(), presV.size(), ptiltV.size()});
    velV = velV.first(nn);
    presV = presV.first(nn);
    ptiltV = ptiltV.first(nn);
    // Search and editor both get the pressure with its sign turned, 50 dbar as -50, so a deeper
    // record has the smaller value.
    std::vector<double> negPres(nn);
    std::transform(presV.begin(), presV.end(), negPres.begin(), [](double p) { return -p; });

    AutoRecSearchResult range;
    const Value& autoEdit = platform::runtime::getGlobal("PRO_AUTO_EDIT");
    // The comparison is exact: unlike the header tags, "on" in lower case does not count.
    const bool automatic = autoEdit.isText() && autoEdit.text() == "ON";
    if (automatic || !windowsEnabled()) {
        // Nobody is there to confirm the editor without windows, so the search decides.
        if (!automatic)
            printLine(
                "profile_editing: PRO_AUTO_EDIT is not ON but windows are off (GUI_ENABLE not 1); "
                "the automatic record search cuts the cast");
        // Replaces whatever FD held before, and the value stays set after this function returns.
        platform::runtime::setGlobal("FD", Value(0.1));
        range = auto_rec_search(ptiltV, velV, negPres,
                                platform::runtime::getGlobal("PRO_HIGH_TILT").scalarValue(),
                                platform::runtime::getGlobal("PRO_LOW_VEL").scalarValue(),
                                platform::runtime::getGlobal("FD").scalarValue());
    } else {
        range =
            editpro(label(fulltagC, tagDatC, "Station-ID"), label(fulltagC, tagDatC, "Cruise-ID"),
                    label(fulltagC, tagDatC, "Cast"), velV, ptiltV, negPres);
    }
    // Records count from 1, so a 0 at either end means that no range was chosen. Passed on, it
    // would raise an index error in recordIndex.
    if (range.first_rec == 0 || range.last_rec == 0) return result(instruments, 1);
    // Instruments of another kind than "Profiler" keep all their records. The error is 0 even if
    // cut_data finds the range inverted and returns the set uncut.
    return result(profile_edit::cut_data(range.first_rec, range.last_rec, instruments, "Profiler",
                                         pres_abs_ind),
                  0);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerProfileEditing() {
    platform::runtime::registerEntryPoint({
        "profile_editing",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 11, 11);
            // The eight lists from a[3] on are taken by position, so their order in the call must
            // be that of the fields fromLists expects.
            ProfileEditingResult r = profile_editing(
                a[0], a[1], a[2],
                InstrumentSet::fromLists({a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]}));
            return {r.fulltagC, r.tagDatC,   r.SensorC,  r.ExtC,  r.UnitsC,
                    r.DatC,     r.PosFrameC, r.ASensorC, r.ADatC, Value(r.error)};
        },
        11,
        10,
        "profile_editing",
        1,
    });
    platform::runtime::registerLocalFunction(
        "profile_editing",
        {"cut_data",
         [](int, const Args& a) -> Results {
             platform::runtime::checkArgumentCount(a.size(), 9, 9);
             // Lists not named here keep their defaults. a[5], in the midst of the lists, is the
             // kind of instrument to cut, and a[8] the pressure instrument's number, from 1.
             const InstrumentSet instruments = InstrumentSet::fromLists({.DatC = a[2],
                                                                         .PosFrameC = a[3],
                                                                         .Instrument_TypeC = a[4],
                                                                         .ASensorC = a[6],
                                                                         .ADatC = a[7]});
             InstrumentLists r =
                 profile_edit::cut_data(a[0].scalarValue(), a[1].scalarValue(), instruments,
                                        a[5].text(), a[8].scalarValue())
                     .toLists();
             return {r.DatC, r.PosFrameC, r.ASensorC, r.ADatC};
         },
         9, 4, "profile_editing/cut_data", 145});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void profile_editing() {
    registerProfileEditing();
}
}  // namespace entries

}  // namespace kelvara
