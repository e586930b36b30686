/*
 * Merges and sorts the radiometric channels of every instrument in two passes. The first pass
 * joins the heads of each kind, the second sorts the channels of the joined head by the number
 * ending each label. Names, labels, units and data are parallel lists indexed by sensor, so each
 * step has to change them together. The registered entry point wraps four separate lists in an
 * instrument set, runs both passes and hands the four lists back.
 */
#include "check_wl_sequence.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "kelvara/levelfile/look_fc.h"
#include "kelvara/levelfile/strm2cellv.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// Sorting weight of a channel without a wavelength: after every real one.
constexpr double blanking_const = 99999;

// kindUpper must already be upper case, as only the name is converted. A name that is not text
// matches no kind.
bool isKind(const Value& name, const std::string& kindUpper) {
    return name.isChar() && platform::runtime::upper(name.text()) == kindUpper;
}

std::vector<std::string> pieces(const Value& text, const char* delimiter) {
    const LookFcResult r = look_fc(text, {Value(delimiter)});
    std::vector<std::string> out;
    for (std::size_t k = 0; k < r.out_cell.numel(); ++k) out.push_back(r.out_cell.cellAt(k).text());
    return out;
}

// Appends every element of `extra` to the cell `target`.
void appendCells(Value& target, const Value& extra) {
    for (std::size_t k = 0; k < extra.numel(); ++k) target.appendCell(extra.cellAt(k));
}

// Folds later heads of kind j of one instrument into its first head.
void mergeHeads(Value& sensors, Value& ext, Value& units, Value& dat, const std::string& kind) {
    // The lists are rebuilt rather than edited: count is the next free output slot and ind1 the
    // slot of the first head of this kind. For sensors Ed, Lu, Ed and kind ED, the output is Ed,
    // Lu, with the third sensor's channels added to slot 0. With a single head the contents stay
    // as they were.
    Value newSensors = Value::cell(1, 0), newExt = Value::cell(1, 0), newUnits = Value::cell(1, 0),
          newDat = Value::cell(1, 0);
    std::size_t count = 0, ind1 = 0;
    bool first = true;
    for (std::size_t k = 0; k < sensors.numel(); ++k) {
        const bool ofKind = isKind(sensors.cellAt(k), kind);
        if (!ofKind || first) {
            newSensors.setCell(count, sensors.cellAt(k));
            newExt.setCell(count, ext.cellAt(k));
            newUnits.setCell(count, units.cellAt(k));
            newDat.setCell(count, dat.cellAt(k));
            if (ofKind) {
                ind1 = count;
                first = false;
            }
            ++count;
            continue;
        }
        // Labels are joined in the same order in which units and data are appended below, so that
        // position m means the same channel in all three.
        newExt.setCell(ind1, Value(newExt.cellAt(ind1).text() + "," + ext.cellAt(k).text()));
        const std::size_t names = pieces(ext.cellAt(k), ",").size();
        Value targetUnits = newUnits.cellAt(ind1);
        const Value& laterUnits = units.cellAt(k);
        // Units are taken one per label, so extra unit entries of the later head are not carried
        // over, whereas its data cells are all appended.
        for (std::size_t m = 0; m < names; ++m) targetUnits.appendCell(laterUnits.cellAt(m));
        newUnits.setCell(ind1, std::move(targetUnits));
        Value targetDat = newDat.cellAt(ind1);
        appendCells(targetDat, dat.cellAt(k));
        newDat.setCell(ind1, std::move(targetDat));
    }
    sensors = std::move(newSensors);
    ext = std::move(newExt);
    units = std::move(newUnits);
    dat = std::move(newDat);
}

// The sort key is the number after the last underscore: Lu_412.5 gives 412.5, and a last piece
// that is not a number gives blanking_const. NaN must not be returned, since it would break the
// ordering std::stable_sort relies on.
double wavelengthOf(const std::string& channel) {
    const std::vector<std::string> parts = pieces(Value(channel), "_");
    if (parts.empty()) return blanking_const;
    const double w = platform::runtime::str2double(parts.back());
    return std::isnan(w) ? blanking_const : w;
}

// Orders the channels of sensor k of one instrument by wavelength.
void orderChannels(Value& ext, Value& units, Value& dat, std::size_t k) {
    const std::vector<std::string> names = pieces(ext.cellAt(k), ",");
    std::vector<double> wavelV(names.size());
    for (std::size_t l = 0; l < names.size(); ++l) wavelV[l] = wavelengthOf(names[l]);
    // oind[m] is the old position of the channel that ends up at m. Wavelengths 555, 412, 490 give
    // oind 1, 2, 0, and applying it to labels, units and data alike keeps them aligned.
    std::vector<std::size_t> oind(names.size());
    std::iota(oind.begin(), oind.end(), std::size_t{0});
    // A stable sort keeps channels of equal wavelength, and those without one, in their previous
    // order.
    std::stable_sort(oind.begin(), oind.end(),
                     [&](std::size_t a, std::size_t b) { return wavelV[a] < wavelV[b]; });
    std::string extS;
    for (std::size_t m = 0; m < oind.size(); ++m) extS += (m ? "," : "") + names[oind[m]];
    const Value& oldUnits = units.cellAt(k);
    const Value& oldDat = dat.cellAt(k);
    // Starting from a copy keeps unit entries beyond the number of labels in place; the data below
    // keep just the cells that oind picks.
    Value newUnits = oldUnits;
    for (std::size_t m = 0; m < oind.size(); ++m) newUnits.setCell(m, oldUnits.cellAt(oind[m]));
    Value newDat = oldDat.elements(oind);
    // Results are stored only after all of them are built, because oldUnits and oldDat may refer
    // to cells inside the lists being overwritten.
    ext.setCell(k, Value(extS));
    units.setCell(k, std::move(newUnits));
    dat.setCell(k, std::move(newDat));
}

}  // namespace

void check_wl_sequence(InstrumentSet& instruments) {
    const Value SensorListC = strm2cellv(
        Value::charMatrix({"Ls", "Lu", "Lv", "Ld", "Li", "Lt", "Es", "Eu", "Ev", "Ef", "Ed"}));
    // Upper-cased here because isKind compares against an upper-case kind.
    std::vector<std::string> kinds;
    for (std::size_t j = 0; j < SensorListC.numel(); ++j)
        kinds.push_back(platform::runtime::upper(SensorListC.cellAt(j).text()));

    // Worked on copies, so that an error leaves the set as it was.
    InstrumentSet r = instruments;
    // Merging has to come before sorting: it appends the later head's channels at the end, which
    // would undo an order set earlier.
    for (int pass = 1; pass <= 2; ++pass) {
        for (Instrument& i : r) {
            Value &sensors = i.sensors, &ext = i.labels, &units = i.units, &dat = i.data;
            for (const std::string& kind : kinds) {
                // Positions are looked up afresh for each kind and pass, since merging removes
                // sensors and shifts those behind them. A sensor list that is not a cell yields no
                // positions and is skipped.
                std::vector<std::size_t> ind;
                for (std::size_t k = 0; sensors.isCell() && k < sensors.numel(); ++k)
                    if (isKind(sensors.cellAt(k), kind)) ind.push_back(k);
                if (ind.empty()) continue;
                // After the first pass at most one head per kind is left in an instrument, so
                // ind.front() is the only one to sort.
                if (pass == 1)
                    mergeHeads(sensors, ext, units, dat, kind);
                else
                    orderChannels(ext, units, dat, ind.front());
            }
        }
    }
    instruments = std::move(r);
}

namespace {
using platform::runtime::Args;
using platform::runtime::EntryPoint;
using platform::runtime::Results;

// Results are checked before inputs, so the entry does its own counting.
void registerCheckWlSequence() {
    platform::runtime::registerEntryPoint({
        "check_wl_sequence",
        [](int nargout, const Args& args) -> Results {
            // Used only to word the two count errors below; the table entry itself is registered
            // further down.
            const EntryPoint declared("check_wl_sequence", {}, 4, 4, "check_wl_sequence");
            if (nargout > 4)
                throw platform::runtime::RuntimeError(
                    platform::runtime::argumentCountMessage(declared, false));
            if (args.size() > 4)
                throw platform::runtime::RuntimeError(
                    platform::runtime::argumentCountMessage(declared, true));
            static const char* const names[] = {"SensorC", "ExtC", "UnitsC", "DatC"};
            // The argument count doubles as the index of the first missing input: with two
            // arguments given, names[2] reports UnitsC.
            if (args.size() < 4) platform::runtime::undefinedError(names[args.size()]);
            InstrumentSet r = InstrumentSet::fromLists({args[0], args[1], args[2], args[3]});
            check_wl_sequence(r);
            InstrumentLists l = std::move(r).toLists();
            return {std::move(l.SensorC), std::move(l.ExtC), std::move(l.UnitsC),
                    std::move(l.DatC)};
        },
        -1,
        -1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void check_wl_sequence() {
    registerCheckWlSequence();
}
}  // namespace entries

}  // namespace kelvara
