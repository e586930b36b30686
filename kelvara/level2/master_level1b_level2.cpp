#include "master_level1b_level2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <filesystem>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/corrections/check_wl_sequence.h"
#include "kelvara/corrections/deglitch_dat2.h"
#include "kelvara/corrections/sampledelaycorrection.h"
#include "kelvara/corrections/stray_light_correction.h"
#include "kelvara/corrections/thermal_resp_correction.h"
#include "kelvara/editing/multicast_profile_editing.h"
#include "kelvara/editing/pres_tare_dialog.h"
#include "kelvara/editing/profile_editing.h"
#include "kelvara/editing/surface_editing.h"
#include "kelvara/level2/calculate_abs_tilt.h"
#include "kelvara/level2/calculate_velocity.h"
#include "kelvara/level2/later_steps.h"
#include "kelvara/level2/pressure_glitches.h"
#include "kelvara/level2/profiler_pressure_tare_correction.h"
#include "kelvara/level2/shutter_dark_correction.h"
#include "kelvara/level2/validate_timer_values.h"
#include "kelvara/level2/write2level2hdf.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "kelvara/levelfile/get_level1b_data.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/levelfile/logger_start.h"
#include "kelvara/levelfile/look_fc.h"
#include "kelvara/levelfile/processing_level.h"
#include "kelvara/stdfuncs/guihandles.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/free_memory.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first field (from 0) that is "POSFRAME" inside it or inside "POSFRAME", if any.
std::optional<std::size_t> framePositionField(const Value& names) {
    static const std::string kPosFrame = "POSFRAME";
    const Value fields =
        look_fc(names, {Value(9.0), Value(32.0), Value(10.0), Value(",")}).out_cell;
    for (std::size_t k = 0; k < fields.numel(); ++k) {
        const std::string f = fields.cellAt(k).text();
        if (f.empty()) continue;
        const bool inside = f.size() <= kPosFrame.size() ? kPosFrame.find(f) != std::string::npos
                                                         : f.find(kPosFrame) != std::string::npos;
        if (inside) return k;
    }
    return std::nullopt;
}

const Value& cellElement(const Value& c, std::size_t i) {
    if (!c.isCell()) platform::runtime::notACell();
    if (i >= c.numel()) platform::runtime::indexOutOfRange();
    return c.cellAt(i);
}

// For each query, the index (from 0) of the nearest reference value, the first on a tie; NaN
// distances are passed over and a query without any number nearby takes index 0. Sorting the
// references once makes each query a binary search.
std::vector<std::size_t> nearestIndices(std::span<const double> queries,
                                        std::span<const double> refs) {
    std::vector<std::size_t> order;
    for (std::size_t j = 0; j < refs.size(); ++j)
        if (!std::isnan(refs[j])) order.push_back(j);
    // Equal values keep their original order, so the first of a run is its lowest index.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return refs[a] < refs[b]; });
    std::vector<std::size_t> out(queries.size(), 0);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const double x = queries[i];
        if (std::isnan(x) || order.empty()) continue;
        const auto lb = std::lower_bound(order.begin(), order.end(), x,
                                         [&](std::size_t j, double v) { return refs[j] < v; });
        std::optional<std::size_t> best;
        double bestDist = 0;
        auto consider = [&](std::size_t j) {
            const double d = std::abs(x - refs[j]);
            if (std::isnan(d)) return;
            if (!best || d < bestDist || (d == bestDist && j < *best)) {
                best = j;
                bestDist = d;
            }
        };
        if (lb != order.end()) consider(*lb);
        if (lb != order.begin()) {
            // The run of the largest value below x starts at its lowest index.
            auto prev = std::prev(lb);
            const double v = refs[*prev];
            while (prev != order.begin() && refs[*std::prev(prev)] == v) --prev;
            consider(*prev);
        }
        if (best) out[i] = *best;
    }
    return out;
}

}  // namespace

namespace level2 {

CombineCoordDatResult combine_coord_dat(const Value& dat1C, const Value& coordatC,
                                        const Value& Ext1M, const Value& coorExtM) {
    CombineCoordDatResult r;
    r.datC = dat1C;
    const std::optional<std::size_t> ia = framePositionField(Ext1M);
    if (!ia) return r;
    const Value& dat1V = cellElement(dat1C, *ia);
    const std::optional<std::size_t> ic = framePositionField(coorExtM);
    if (!ic) return r;
    const Value& coordatV = cellElement(coordatC, *ic);
    const std::vector<std::size_t> valV = nearestIndices(dat1V.numbers(), coordatV.numbers());
    if (!valV.empty() && coordatV.isEmpty()) platform::runtime::indexOutOfRange();

    std::vector<Value> kept;
    for (std::size_t k = 0; k < dat1C.numel(); ++k)
        if (k != *ia) kept.push_back(dat1C.cellAt(k));
    r.datC = dat1C.rows() > 1 && dat1C.cols() == 1 ? Value::cellColumn(std::move(kept))
                                                   : Value::cellRow(std::move(kept));
    const Value& first = cellElement(coordatC, 0);
    const Value& second = cellElement(coordatC, 1);
    for (const Value* c : {&first, &second})
        for (std::size_t j : valV)
            if (j >= c->numel()) platform::runtime::indexOutOfRange();
    r.CoordC = Value::cellColumn({first.elements(valV), second.elements(valV)});
    return r;
}

Value cell2datm(const Value& datC) {
    if (!datC.isCell()) {
        printLine("cell2datm: ERROR input should be a cell vector");
        return Value();
    }
    if (datC.isEmpty() || datC.cellAt(0).isEmpty()) {
        printLine("cell2datm: ERROR input empty cell");
        return Value();
    }
    const std::size_t n = datC.numel();
    const std::size_t m = datC.cellAt(0).numel();
    Value DatM = Value::zeros(n, m);
    std::span<double> out = DatM.mutableNumbers();
    for (std::size_t i = 0; i < n; ++i) {
        const Value& v = datC.cellAt(i);
        if (!v.isNumberLike()) platform::runtime::wrongClass("numeric", v.className());
        if (v.numel() != m)
            platform::runtime::dimensionMismatch(platform::runtime::Mismatch::assignment);
        const auto in = v.numbers();
        for (std::size_t j = 0; j < m; ++j) out[j * n + i] = in[j];
    }
    return DatM;
}

Value datm2cell(const Value& datM) {
    const std::size_t r = datM.rows();
    const std::size_t c = datM.cols();
    const auto in = datM.numbers();
    Value DatC = Value::cell(1, c);
    for (std::size_t k = 0; k < c; ++k)
        DatC.setCell(k, Value::row(std::vector<double>(
                            in.begin() + static_cast<std::ptrdiff_t>(k * r),
                            in.begin() + static_cast<std::ptrdiff_t>(k * r + r))));
    return DatC;
}

Value deglitch_dat(Value datV) {
    constexpr double NoiseThresh = 10;
    const auto v = datV.numbers();
    if (v.size() < 2) return datV;
    std::vector<double> ddatV(v.size() - 1);
    std::vector<double> steps;
    for (std::size_t k = 0; k + 1 < v.size(); ++k) {
        ddatV[k] = v[k + 1] - v[k];
        if (!std::isnan(ddatV[k])) steps.push_back(std::abs(ddatV[k]));
    }
    if (steps.empty()) return datV;
    const double stdV = platform::runtime::medianInPlace(steps);
    const double threshold = stdV + NoiseThresh * stdV;
    std::span<double> out = datV.mutableNumbers();
    for (std::size_t k = 0; k < ddatV.size(); ++k)
        if (std::abs(ddatV[k]) > threshold) out[k] = kNaN;
    return datV;
}

Value deglitch_datm(Value darkDatM) {
    const std::size_t r = darkDatM.rows();
    const std::size_t c = darkDatM.cols();
    if (c < 10) return darkDatM;
    std::span<double> m = darkDatM.mutableNumbers();
    for (std::size_t k = 0; k < c; ++k) {
        const auto first = m.begin() + static_cast<std::ptrdiff_t>(k * r);
        const Value col = deglitch_dat(
            Value::row(std::vector<double>(first, first + static_cast<std::ptrdiff_t>(r))));
        std::copy(col.numbers().begin(), col.numbers().end(), first);
    }
    return darkDatM;
}

namespace {

// The user confirms or corrects the proposed tare in the pressure-tare dialog. A dialog closed
// without OK keeps the proposal: the tare is needed to go on, and the minimum is what batch
// runs take.
double confirmedTare(double proposed) {
    namespace pg = platform::graphics;
    const double fig = pres_tare_dialog(1, {}).at(0).scalarValue();
    const Value handles = guihandles(Value(fig));
    pg::set(handles.field("PresTare").scalarValue(), "String",
            Value(platform::runtime::num2str(proposed)));
    pg::uiwait(fig);
    if (!pg::isHandle(fig)) return proposed;
    const Value answer = pg::getappdata(fig, "PresTare");
    pg::deleteObject(fig);
    return answer.isEmpty() ? proposed : answer.scalarValue();
}

}  // namespace

double pressure_tare_check(double pres_tare, const Value& Pres) {
    if (pres_tare == 0) {
        if (Pres.isEmpty()) platform::runtime::indexOutOfRange();
        double lowest = kNaN;  // NaN only when every pressure is NaN
        for (double p : Pres.numbers())
            if (!std::isnan(p) && !(p >= lowest)) lowest = p;
        pres_tare = lowest;
        const Value& gui = platform::runtime::getGlobal("GUI_ENABLE");
        if (!gui.isEmpty() && gui.isNumberLike() && gui.scalarValue() == 1)
            pres_tare = confirmedTare(pres_tare);
    }
    const Value& where = platform::runtime::getGlobal("PRESS_TARE");
    if (where.isText() && platform::runtime::strcmpiText(where.text(), "On Deck")) {
        double ed_dist_press = 0;
        const Value& sensors = platform::runtime::getGlobal("Sensor");
        if (sensors.isStruct() && sensors.hasField("name"))
            for (std::size_t k = 0; k < sensors.numel(); ++k) {
                const Value& name = sensors.field("name", k);
                if (name.isText() && platform::runtime::strcmpiText(name.text(), "ED")) {
                    ed_dist_press = sensors.field("distancePressure", k).scalarValue();
                    break;
                }
            }
        pres_tare += ed_dist_press;
    }
    return pres_tare;
}

SyncronizeTimerResult syncronize_timer(const Value& coord_datC, const Value&, const Value&,
                                       const Value& DatC, const Value&, const Value&,
                                       const Value& timer_coord_instrindV, const Value&,
                                       const Value&, const Value&, const Value&,
                                       const Value& pres_coord_instrindV) {
    SyncronizeTimerResult r{DatC, coord_datC, -1};
    if (pres_coord_instrindV.isEmpty()) platform::runtime::indexOutOfRange();
    const double pres_timetag2 = pres_coord_instrindV.number(0);
    const auto t = timer_coord_instrindV.numbers();
    if (std::find(t.begin(), t.end(), pres_timetag2) == t.end())
        printLine("syncronize_timer: EROR, missing pressure timetag2");
    return r;
}

}  // namespace level2

namespace {

namespace fs = std::filesystem;
using platform::runtime::getGlobal;
using platform::runtime::strcmpiText;

// A processing flag counts as on only as the exact text "ON".
bool flagOn(std::string_view name) {
    const Value& v = getGlobal(name);
    return v.isText() && v.text() == "ON";
}

// A global as a header tag's text: texts stay, numbers as the runtime writes them.
Value tagText(std::string_view name) {
    const Value& v = getGlobal(name);
    return v.isChar() ? v : platform::runtime::num2str(v);
}

double numberOf(const Value& v) {
    if (v.isChar()) return platform::runtime::str2double(v.text());
    return v.isEmpty() ? kNaN : v.scalarValue();
}

// The logger's first sample of the recording: the earliest stamp pair of any instrument's
// frames, before a soak or a tilted start is cut. Nothing when no instrument carries stamps.
std::optional<levelfile::LoggerStamp> firstLoggerSample(const InstrumentSet& s) {
    std::optional<levelfile::LoggerStamp> first;
    for (std::size_t i = 0; i < s.count(); ++i) {
        const Value& names = s[i].sensors;
        std::optional<std::size_t> date, time;
        for (std::size_t j = 0; names.isCell() && j < names.numel(); ++j) {
            const Value& name = names.cellAt(j);
            if (!name.isChar()) continue;
            if (strcmpiText(name.text(), "DATETAG")) date = j;
            if (strcmpiText(name.text(), "TIMETAG2")) time = j;
        }
        if (!date || !time) continue;
        const auto channel = [&](std::size_t j) {
            const Value& channels = elementOrEmpty(s[i].data, j);
            const Value& v = channels.isCell() ? elementOrEmpty(channels, 0) : channels;
            return v.isNumberLike() ? v.cast(platform::runtime::ClassId::Double) : Value();
        };
        const Value d = channel(*date), t = channel(*time);
        first = levelfile::earliestStamp(first, d.numbers(), t.numbers());
    }
    return first;
}

// The header tags and the instruments the step carries from stage to stage.
struct Cells : InstrumentSet {
    Value fulltagC, tagDatC;
    std::string fileName;  // the Level 1b file, as the lines of its stages name it

    InstrumentSet& instruments() { return *this; }

    void appendTag(const std::string& name, Value value) {
        fulltagC.appendCell(Value(name));
        tagDatC.appendCell(std::move(value));
    }

    // A derived single-channel sensor, appended as the instrument's new last sensor.
    void appendSensor(std::size_t i, const std::string& name, const std::string& units,
                      Value data) {
        Instrument& instrument = (*this)[i];
        const std::size_t at = instrument.sensors.numel();
        // The data first: the other three grow to the same new position.
        instrument.data.setCell(at, Value::cellRow({std::move(data)}));
        instrument.units.setCell(at, Value::cellstrRow({units}));
        instrument.labels.setCell(at, Value("NONE"));
        instrument.sensors.setCell(at, Value(name));
    }

    // Instrument numbers (from 1) whose type, upper-cased, is `type`.
    Value ofType(const std::string& type) const {
        std::vector<double> out;
        for (std::size_t i = 0; i < count(); ++i) {
            const Value& t = (*this)[i].kind;
            if (t.isChar() && platform::runtime::upper(t.text()) == type)
                out.push_back(static_cast<double>(i + 1));
        }
        return Value::row(std::move(out));
    }

    // Instruments of `type` whose "FrameType" entry is exactly ShutterLight or LightAncCombined.
    std::vector<std::size_t> toDeglitch(const std::string& type) const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < count(); ++i) {
            const Value& t = (*this)[i].kind;
            if (!t.isChar() || !strcmpiText(t.text(), type)) continue;
            const Value& names = (*this)[i].ancillaryNames;
            for (std::size_t k = 0; k < names.numel(); ++k) {
                if (!names.cellAt(k).isChar() || !strcmpiText(names.cellAt(k).text(), "FrameType"))
                    continue;
                const Value& v = (*this)[i].ancillaryValues.cellAt(k);
                const std::string kind = v.isChar() ? v.text() : std::string();
                if (kind == "ShutterLight" || kind == "LightAncCombined") out.push_back(i);
                break;
            }
        }
        return out;
    }

    // Deglitches instrument i; frames taken out of its sensors leave its frame positions too,
    // so every later stage indexes the same records.
    void deglitch(std::size_t i, double threshold, const Value& upper, const Value& lower) {
        Instrument& instrument = (*this)[i];
        const auto frames = [&] {
            const Value& sensors = instrument.data;
            return sensors.numel() && sensors.cellAt(0).numel()
                       ? sensors.cellAt(0).cellAt(0).numel()
                       : std::size_t{0};
        };
        const std::size_t before = frames();
        // The instrument alone, its data given away (held nowhere else), so that each channel
        // is freed as its cut copy is made.
        std::vector<Value> data;
        data.push_back(std::move(instrument.data));
        DeglitchDat2Result r =
            deglitch_dat2(Value::cellRow({instrument.sensors}), Value::cellRow({instrument.labels}),
                          Value::cellRow(std::move(data)), threshold, 1, upper, lower);
        instrument.data = std::move(r.Dat1C.takeCells().at(0));
        if (frames() == before || r.crit_final_ind.isEmpty()) return;
        const Value& pos = instrument.positions;
        std::vector<bool> drop(pos.numel(), false);
        for (double f : r.crit_final_ind.numbers())
            if (f >= 1 && f <= static_cast<double>(pos.numel()))
                drop[static_cast<std::size_t>(f) - 1] = true;
        std::vector<std::size_t> keep;
        for (std::size_t k = 0; k < drop.size(); ++k)
            if (!drop[k]) keep.push_back(k);
        instrument.positions = pos.elements(keep);
    }
};

// Ends the step; `error` is the flag the step returns.
struct StageFailed {
    double error = 1;
};

// Ends the step with error 1 after the stage's console line(s).
[[noreturn]] void stageFailed(const std::string& line) {
    printLine("master_level1b_level2: " + line);
    throw StageFailed{};
}

// A trapped failure whose stage line was printed already: its detail line ends the step.
[[noreturn]] void stageFailed2(const std::string& detail) {
    printLine(detail);
    throw StageFailed{};
}

void shutterDark(Cells& c, ShutterDarkFrontEnd& frontEnd, const Value& selection) {
    c.instruments() = frontEnd(selection, c);
}

// A trapped stage: its run-time errors fail the file with the stage's line.
void shutterDarkTrapped(Cells& c, ShutterDarkFrontEnd& frontEnd, const Value& selection,
                        const std::string& stage) {
    try {
        shutterDark(c, frontEnd, selection);
    } catch (const platform::runtime::RuntimeError&) {
        stageFailed(stage + " shutter dark correction error.");
    }
}

// What one hyperspectral correction did over the whole file.
struct CorrectionRecord {
    bool applied = false;
    bool skipped = false;
};
struct RadiometricRecord {
    CorrectionRecord stray, thermal;
};

// Takes a correction's cells and notes on each corrected instrument which kinds it corrected
// (an ancillary entry `tag`, kinds joined by blanks), so the file says what was applied.
void takeCorrection(Cells& c, HyperspectralCorrectionResult r, const std::string& tag,
                    CorrectionRecord& record) {
    c.take(r);
    std::vector<std::string> kinds(c.count());
    for (const InstrumentSensor& s : r.applied)
        kinds[s.instrument - 1] += (kinds[s.instrument - 1].empty() ? "" : " ") + s.kind;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i].empty()) continue;
        c[i].ancillaryNames.appendCell(Value(tag));
        c[i].ancillaryValues.appendCell(Value(kinds[i]));
    }
    record.applied = record.applied || !r.applied.empty();
    record.skipped = record.skipped || !r.skipped.empty();
}

void radiometricCorrections(Cells& c, const Value& selection, const std::string& who, bool withEs,
                            RadiometricRecord& record) {
    std::vector<std::string> kinds{"ED", "LU", "EU", "LD"};
    if (withEs) kinds.push_back("ES");
    const Value parnameC = Value::cellstrRow(kinds);
    if (flagOn("STRAYLIGHT")) {
        try {
            takeCorrection(c, stray_light_correction(selection, parnameC, c), "STRAY_LIGHT_CORRECT",
                           record.stray);
        } catch (const platform::runtime::RuntimeError& e) {
            printLine("master_level1b_level2: " + who + " stray light correction error.");
            stageFailed2("error: " + e.message());
        }
    }
    if (flagOn("THERMALRESP")) {
        try {
            takeCorrection(c, thermal_resp_correction(selection, parnameC, c),
                           "THERMAL_RESPONSIVITY_CORRECT", record.thermal);
        } catch (const platform::runtime::RuntimeError&) {
            stageFailed(who + " thermal response correction error.");
        }
    }
}

// A correction's header flag says "ON" only when it was asked for, applied to some sensor and
// left none of the hyperspectral sensors uncorrected.
void correctionFlag(Cells& c, const std::string& tag, const std::string& switchName,
                    const CorrectionRecord& record) {
    if (!flagOn(switchName)) return;
    for (std::size_t k = c.fulltagC.numel(); k-- > 0;) {
        const Value& name = c.fulltagC.cellAt(k);
        if (!name.isChar() || name.text() != tag) continue;
        c.tagDatC.setCell(k, Value(record.applied && !record.skipped ? "ON" : "OFF"));
        return;
    }
}

// The editors: their error flag ends the step with it, a run-time error with the stage's line.
void profileEditing(Cells& c, const Value& profilers) {
    ProfileEditingResult r;
    try {
        r = profile_editing(profilers, c.fulltagC, c.tagDatC, c);
    } catch (const platform::runtime::RuntimeError&) {
        stageFailed("Profiler tilt editing error.");
    }
    if (r.error != 0) throw StageFailed{r.error};
    c.fulltagC = std::move(r.fulltagC);
    c.tagDatC = std::move(r.tagDatC);
    c.take(r);
}

void surfaceEditing(Cells& c, const Value& references) {
    SurfaceEditingResult r;
    try {
        r = surface_editing(references, c, c.fileName);
    } catch (const platform::runtime::RuntimeError&) {
        stageFailed("Surface tilt editing error.");
    }
    if (r.error != 0) throw StageFailed{r.error};
    c.take(r);
}

// The first channel of instrument i's sensor `name`, or nothing.

// How a console line names instrument i: its number and frame tag (or calibration file).
std::string instrumentLabel(const Cells& c, std::size_t i) {
    std::string label = "instrument " + std::to_string(i + 1);
    for (const char* attribute : {"FrameTag", "CalFileName"}) {
        const std::string value =
            c.ancillary(i, attribute, {.skipNonText = true, .skipEmpty = true});
        if (!value.empty()) return label + " (" + value + ")";
    }
    return label;
}

// Instrument i's timer made strictly increasing, its restarts bridged by the logger stamps of
// its frames where it has them (`known`, when the glitch search repaired it already); a timer
// that restarted is named on the console.
// The repaired values become the timer's array, not a copy of them.
Value repairedTimer(const Cells& c, std::size_t i, const Value& timer, TimerRepair* known) {
    TimerRepair computed;
    TimerRepair& r = known ? *known : (computed = validate_timer_values(c, i, timer.numbers()));
    if (r.restarts > 0) {
        const std::string head = "master_level1b_level2: " + instrumentLabel(c, i) +
                                 ": TIMER restarts " + std::to_string(r.restarts) + " times";
        printLine(r.fromStamps ? head + "; its time axis is taken from the logger stamps"
                               : head +
                                     "; without logger stamps for every frame, each restart "
                                     "continues one frame interval (" +
                                     platform::runtime::num2str(r.frameInterval) +
                                     " s) after the value before it");
    }
    if (timer.isDouble() && timer.numel() == r.timer.size())
        return Value::matrix(timer.rows(), timer.cols(), std::move(r.timer));
    Value out = timer;
    for (std::size_t k = 0; k < r.timer.size(); ++k) out.setNumber(k, r.timer[k]);
    return out;
}

// The repairs are used up: their timers become the instruments' own.
void tiltAndVelocity(Cells& c, std::map<std::size_t, TimerRepair> repairs) {
    for (std::size_t i = 0; i < c.count(); ++i) {
        const ExtractSensorDatResult tilt = c.sensor(Value(static_cast<double>(i + 1)), "TILT");
        if (tilt.status == 0)
            c.appendSensor(i, "ABS_TILT", "'degrees'", calculate_abs_tilt(tilt.datC.cellAt(0)));
    }
    for (std::size_t i = 0; i < c.count(); ++i) {
        const Value instrument(static_cast<double>(i + 1));
        Value timeV;
        std::size_t timerSensor = 0;
        {
            // The timer as read is let go of before the velocity is formed: both are as long
            // as the whole record.
            const ExtractSensorDatResult timer = c.sensor(instrument, "TIMER");
            if (timer.status != 0) continue;
            const Value& channels = timer.datC.cellAt(0);
            if (!channels.isCell()) platform::runtime::notACell();
            if (channels.isEmpty()) platform::runtime::indexOutOfRange();
            const auto known = repairs.find(i);
            timeV = repairedTimer(c, i, channels.cellAt(0),
                                  known == repairs.end() ? nullptr : &known->second);
            timerSensor = static_cast<std::size_t>(timer.sensindV.number(0)) - 1;
        }
        c[i].data.setCell(timerSensor, Value::cellRow({timeV}));
        const ExtractSensorDatResult pres = c.sensor(instrument, "PRES");
        if (pres.status != 0) continue;
        c.appendSensor(i, "VELOCITY", "'m/sec'",
                       calculate_velocity(timeV, pres.datC.cellAt(0).cellAt(0)));
    }
}

void deglitching(Cells& c) {
    if (flagOn("DEGLITCH_PRODAT")) {
        for (std::size_t i : c.toDeglitch("Profiler"))
            c.deglitch(i, numberOf(getGlobal("PRO_NOISE_THRESH")), getGlobal("UPPER_PRES_LEVEL"),
                       getGlobal("LOWER_PRES_LEVEL"));
        for (const char* tag :
             {"DEGLITCH_PRODAT", "PRO_NOISE_THRESH", "UPPER_PRES_LEVEL", "LOWER_PRES_LEVEL"})
            c.appendTag(tag, tagText(tag));
    } else {
        c.appendTag("DEGLITCH_PRODAT", Value("OFF"));
    }
    if (flagOn("DEGLITCH_REFDAT")) {
        for (std::size_t i : c.toDeglitch("Reference"))
            c.deglitch(i, numberOf(getGlobal("REF_NOISE_THRESH")), Value(), Value());
        for (const char* tag : {"DEGLITCH_REFDAT", "REF_NOISE_THRESH"})
            c.appendTag(tag, tagText(tag));
    } else {
        c.appendTag("DEGLITCH_REFDAT", Value("OFF"));
    }
    c.appendTag("STRAY_LIGHT_CORRECT", getGlobal("STRAYLIGHT"));
    c.appendTag("THERMAL_RESPONSIVITY_CORRECT", getGlobal("THERMALRESP"));
}

// What the multicast stages hand to the output branch: the casts and, once the multicast
// Level 4 processing ran, its per-wavelength results.
struct MulticastRun {
    Value casts;
    std::optional<MulticastLevel4Result> level4;
};

// The casts fitted together; its header tags join the cells. The processing lives in a later
// folder of the chain, which a build may lack.
void multicastLevel4(Cells& c, const Value& profilers, const Value& references, const Value& presV,
                     const Value& timeV, MulticastRun& mc) {
    const auto& level4 = laterSteps().multicastLevel4;
    if (!level4) {
        printLine(
            "master_level1b_level2: Multicast Level 4 processing is not available in this "
            "version");
        return;
    }
    MulticastLevel4Result r;
    try {
        r = level4(profilers, references, c.fulltagC, c.tagDatC, c, presV.numbers(),
                   timeV.numbers());
    } catch (const platform::runtime::RuntimeError& e) {
        stageFailed("Multicast level4 error: " + e.message());
    }
    if (r.error != 0) throw StageFailed{r.error};
    c.fulltagC = r.fulltagC;
    c.tagDatC = r.tagDatC;
    mc.level4 = std::move(r);
}

// Cuts the profiler record into casts (the cells keep the cut, unsplit record) and fits them
// together.
void multicastEditing(Cells& c, const Value& profilers, const Value& references, MulticastRun& mc) {
    MulticastProfileEditingResult r;
    try {
        r = multicast_profile_editing(profilers, c, c.fileName);
    } catch (const platform::runtime::RuntimeError& e) {
        stageFailed("Multicast profile editing error: " + e.message());
    }
    if (r.error != 0) throw StageFailed{r.error};
    c.take(r);
    mc.casts = std::move(r.ProfilesDatC);
    // Without a cast there is nothing to fit; the step fails on it below.
    if (!mc.casts.isEmpty()) multicastLevel4(c, profilers, references, r.presV, r.timeV, mc);
}

void corrections(Cells& c, MulticastRun& mc) {
    Value& casts = mc.casts;
    const Value references = c.ofType("REFERENCE");
    const Value profilers = c.ofType("PROFILER");
    const Value dks = c.ofType("DKS");
    RadiometricRecord record;
    if (!references.isEmpty()) {
        shutterDarkTrapped(c, reference_shutter_dark_correction, references, "Reference");
        radiometricCorrections(c, references, "Reference", true, record);
        if (profilers.isEmpty() && flagOn("SURFACE_EDIT")) surfaceEditing(c, references);
    }
    if (!profilers.isEmpty()) {
        shutterDarkTrapped(c, profiler_shutter_dark_correction, profilers, "Profiler");
        radiometricCorrections(c, profilers, "Profiler", false, record);
        try {
            profiler_pressure_tare_correction(profilers, c.fulltagC, c.tagDatC, c,
                                              level2::pressure_tare_check);
        } catch (const platform::runtime::RuntimeError& e) {
            printLine("master_level1b_level2: Profiler pressure tare correction error.");
            stageFailed2("error: " + e.message());
        }
        if (flagOn("MULTICAST"))
            multicastEditing(c, profilers, references, mc);
        else if (flagOn("PROFILE_EDIT"))
            profileEditing(c, profilers);
    }
    if (!dks.isEmpty()) shutterDark(c, dks_shutter_dark_correction, dks);
    correctionFlag(c, "STRAY_LIGHT_CORRECT", "STRAYLIGHT", record.stray);
    correctionFlag(c, "THERMAL_RESPONSIVITY_CORRECT", "THERMALRESP", record.thermal);
    InstrumentSet ordered = c.instruments();
    check_wl_sequence(ordered);
    // Each cast is written with the reordered names, so its channels take the same order.
    for (std::size_t k = 0; k < casts.numel(); ++k) {
        InstrumentSet cast = c.instruments();
        cast.takeData(casts.cellAt(k));
        check_wl_sequence(cast);
        casts.setCell(k, cast.list(&Instrument::data));
    }
    c.instruments() = std::move(ordered);
    for (std::size_t k = 0; k < c.fulltagC.numel(); ++k) {
        const Value& tag = c.fulltagC.cellAt(k);
        if (tag.isChar() && strcmpiText(tag.text(), "Kelvara"))
            c.tagDatC.setCell(k, getGlobal("KELVARA_VERSION"));
    }
}

// Each cast goes on to Level 2s; a cast whose merge fails does not stop the others. Gives the
// number of casts left without their Level 2s file, each named.
std::size_t mergeCasts(const std::vector<std::string>& file_list, const std::string& folder) {
    const auto& merge = laterSteps().mergeToLevel2s;
    if (!merge) {
        printLine(
            "master_level1b_level2: Level 2s merging is not available in this version; the "
            "casts are not merged");
        return file_list.size();
    }
    std::size_t unmerged = 0;
    for (const std::string& name : file_list) {
        // The step names what went wrong in its own line when it gives up; an error it raises
        // is told here.
        std::string why;
        try {
            if (merge(name, folder)) continue;
        } catch (const platform::runtime::RuntimeError& e) {
            why = ": " + e.message();
        }
        printLine("MasterLevel2Merging: Level 2s processing failed for the cast " + name + why);
        ++unmerged;
    }
    return unmerged;
}

// One of the multicast tables, written by a later folder's writer; false when the writer failed
// (it has named the file and why).
bool multicastTable(const LaterSteps::TableWriter& writer, const char* writerName,
                    const std::string& folder, const std::string& name, const Cells& c,
                    const MulticastLevel4Result& level4, const char* what) {
    if (!writer) {
        printLine(std::string("master_level1b_level2: ") + writerName +
                  " is not available in this build");
        return true;
    }
    try {
        if (writer(folder, name, c.fulltagC, c.tagDatC, level4) == 0) return true;
    } catch (const platform::runtime::RuntimeError&) {
    }
    printLine(std::string("master_level1b_level2: Multicast profile write ") + what +
              " output function error.");
    return false;
}

LevelStepResult failed(double error = 1) {
    LevelStepResult r;
    r.error = error != 0;
    return r;
}

}  // namespace

LevelStepResult master_level1b_level2(const std::string& level1b_file_name,
                                      const std::string& directory) {
    StepFiles files("master_level1b_level2", level1b_file_name, directory);
    return master_level1b_level2(files);
}

LevelStepResult master_level1b_level2(StepFiles& files) {
    const std::string& level1b_file_name = files.inputName();
    const std::string& directory = files.inputFolder();
    if (getGlobal("CONTEXT_CHANGE").isTrue()) {
        const InstrumentContext context = read_qnt_calfiles(
            getGlobal("INSTRUMENT_PATH").text(), getGlobal("INSTRUMENT_CONTEXT").text() + ".cfs");
        if (context.error) return failed(context.error);
    }
    printLine("(Level 2) Reading HDF File: " + level1b_file_name);
    // The name becomes part of paths (and of a move): a plain file name only.
    if (!platform::runtime::isPlainName(level1b_file_name)) {
        printLine("master_level1b_level2: File Name Error " + level1b_file_name +
                  ": not a plain file name");
        return failed();
    }
    if (!checkProcessingLevel(
            "master_level1b_level2",
            (directory.empty() ? fs::path() : fs::path(directory)) / level1b_file_name, "1b"))
        return failed();
    GetLevel1bDataResult l1b =
        get_level1b_data(directory.empty() ? std::string() : directory + "/", level1b_file_name,
                         true);
    if (l1b.error) return failed(l1b.error);
    Cells c;
    c.fileName = level1b_file_name;
    c.fulltagC = std::move(l1b.fulltagC);
    c.tagDatC = std::move(l1b.tagDatC);
    c.take(l1b);
    // Taken before anything is cut and kept with the file, so Level 2s still knows when the
    // logger began once the cast is edited.
    const std::optional<levelfile::LoggerStamp> loggerStart = firstLoggerSample(c);

    // Before the pressure gives velocity, tare and the cast's depths; a cast that cannot be
    // told from its faults has no depths to give.
    std::map<std::size_t, TimerRepair> timerRepairs;
    if (!remove_pressure_glitches(c, &timerRepairs)) return failed();
    tiltAndVelocity(c, std::move(timerRepairs));
    sampledelaycorrection(c);
    deglitching(c);
    const bool multicast = flagOn("MULTICAST");
    MulticastRun mc;
    const Value& casts = mc.casts;
    try {
        corrections(c, mc);
        // Without a profiler, or without a cast long enough to keep, nothing is left to write.
        if (multicast && casts.isEmpty())
            stageFailed("Multicast processing found no cast of more than 10 records");
    } catch (const StageFailed& e) {
        return failed(e.error);
    }

    const std::string stem = levelfile::outputStem(level1b_file_name);
    const std::string level2_file_name = levelfile::outputName(level1b_file_name, "2");

    const std::string& level2_directory = files.outputFolder();
    if (!files.readyToWrite()) return failed();
    // The cut profile leaves most of what was read freed but resident; the writer's whole-table
    // buffers would come on top of it.
    platform::runtime::releaseFreeMemory();
    // A multicast record gives one file per cast, each with the cast's data in place of DatC.
    std::vector<std::string> file_list;
    for (std::size_t k = 0; k < (multicast ? casts.numel() : 1); ++k) {
        const std::string name =
            multicast ? levelfile::castOutputName(level1b_file_name, k + 1) : level2_file_name;
        InstrumentSet written = c;
        if (multicast) written.takeData(casts.cellAt(k));
        if (write2level2hdf(level2_directory, name, c.fulltagC, c.tagDatC, written,
                            loggerStart ? levelfile::loggerStartText(*loggerStart) : "") != 0)
            return failed();
        file_list.push_back(name);
    }
    // A failed write left the input where it was.
    files.written();
    printLine("master_level1b_level2: Level 2 processing complete");
    LevelStepResult r;
    r.fileName = Value(multicast ? stem : level2_file_name);
    r.directory = Value(level2_directory);
    if (multicast) {
        r.unwrittenOutputs += mergeCasts(file_list, level2_directory);
        if (mc.level4) {
            // One table that cannot be written does not keep the other from being written.
            const LaterSteps& later = laterSteps();
            const std::size_t tables =
                !multicastTable(later.multicastWriteAscii, "multicast_write_ascii",
                                level2_directory, stem + "MC_L4.dat", c, *mc.level4, "ASCII") +
                !multicastTable(later.multicastWriteSeabass, "multicast_write_seabass",
                                level2_directory, stem + "MC_SB_L4.dat", c, *mc.level4, "SeaBASS");
            r.unwrittenOutputs += tables;
            if (tables != 0) {
                r.error = 1;
                return r;
            }
            platform::runtime::print("Multicast Data processing complete\r\n");
        }
    }
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::EntryPoint;
using platform::runtime::Results;

std::string textArgument(const Value& v) {
    return levelStepText(v, "kelvara:level2:argument", "master_level1b_level2");
}

void registerLocal(const char* name, int nin, int nout, int line,
                   std::function<Results(int, const Args&)> fn) {
    platform::runtime::registerLocalFunction(
        "master_level1b_level2", EntryPoint(name, std::move(fn), nin, nout,
                                            std::string("master_level1b_level2/") + name, line));
}

void registerMasterLevel1bLevel2() {
    platform::runtime::registerEntryPoint({
        "master_level1b_level2",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            LevelStepResult r = master_level1b_level2(textArgument(args[0]), textArgument(args[1]));
            platform::runtime::noteUnwrittenOutputs(r.unwrittenOutputs);
            return {Value(r.error), r.fileName, r.directory};
        },
        2,
        3,
    });
    registerLocal("cell2datm", 1, 1, 1657, [](int, const Args& a) -> Results {
        platform::runtime::checkArgumentCount(a.size(), 1, 1);
        return {level2::cell2datm(a[0])};
    });
    registerLocal("datm2cell", 1, 1, 1677, [](int, const Args& a) -> Results {
        platform::runtime::checkArgumentCount(a.size(), 1, 1);
        return {level2::datm2cell(a[0])};
    });
    registerLocal("combine_coord_dat", 4, 2, 1688, [](int nargout, const Args& a) -> Results {
        platform::runtime::checkArgumentCount(a.size(), 4, 4);
        level2::CombineCoordDatResult r = level2::combine_coord_dat(a[0], a[1], a[2], a[3]);
        if (nargout < 2) return {r.datC};
        if (!r.CoordC) platform::runtime::unassignedOutput("CoordC", "combine_coord_dat");
        return {r.datC, *r.CoordC};
    });
    registerLocal("deglitch_datm", 1, 1, 1789, [](int, const Args& a) -> Results {
        platform::runtime::checkArgumentCount(a.size(), 1, 1);
        return {level2::deglitch_datm(a[0])};
    });
    registerLocal("deglitch_dat", 1, 1, 1799, [](int, const Args& a) -> Results {
        platform::runtime::checkArgumentCount(a.size(), 1, 1);
        return {level2::deglitch_dat(a[0])};
    });
    registerLocal("pressure_tare_check", 2, 1, 1815, [](int, const Args& a) -> Results {
        platform::runtime::checkArgumentCount(a.size(), 2, 2);
        return {Value(level2::pressure_tare_check(a[0].scalarValue(), a[1]))};
    });
    registerLocal("syncronize_timer", 12, 3, 1852, [](int, const Args& a) -> Results {
        platform::runtime::checkArgumentCount(a.size(), 12, 12);
        level2::SyncronizeTimerResult r = level2::syncronize_timer(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
        return {r.DatC, r.coord_datC, Value(r.syncro_flag)};
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void master_level1b_level2() {
    registerMasterLevel1bLevel2();
}
}  // namespace entries

}  // namespace kelvara
