/*
 * Removes the dark signal of shuttered light sensors by subtracting readings taken with the
 * shutter closed, interpolated to the times of the light frames. The three public functions differ
 * only in the kind and sensor names they hand to frontEnd, which selects the light and dark
 * instruments and builds a table of frame counters and times. shutter_dark_correction then pairs
 * the sensors, puts both sides on that time axis, trims them, stretches the dark side over the
 * light side's ends and stores the difference. All changes go into a copy of the instrument set,
 * so the caller's set stays as it was.
 */
#include "kelvara/level2/shutter_dark_correction.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/corrections/check_sensorhead_attributes.h"
#include "kelvara/level2/master_level1b_level2.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

using Rows = std::vector<std::vector<double>>;  // one row per channel, one column per frame

// Positions count from 1 and indices from 0, so 4 becomes 3; a position below 1 must not get here.
std::size_t index0(double oneBased) {
    return static_cast<std::size_t>(oneBased) - 1;
}

// One side (light or dark) of a sensor on its own time axis.
struct Side {
    std::size_t instrument = 0;  // from 0
    std::size_t sensor = 0;      // position within the instrument, from 0
    std::size_t frames = 0;      // before trimming
    // Every row stays as long as times: trimming and the padding of the dark ends change both
    // together.
    Rows data;
    std::vector<double> times;
    std::vector<std::size_t> kept;  // frames (from 0) still in data
};

// The sensor's channel vectors with the frame time of each frame, joined through the instrument's
// frame counter and its column of the coordinate table; nullopt without a frame counter.
std::optional<Side> sideOf(const std::string& name, std::size_t instrument, std::size_t sensor,
                           const Value& channels, const Value& ext, const InstrumentSet& c,
                           const Value& coordat1C, const Value& coorExt1M,
                           const Value& coord_posframe_instrindV, std::size_t fallbackColumn) {
    const double number = static_cast<double>(instrument + 1);
    const ExtractSensorDatResult pos = c.sensor(Value(number), "POSFRAME");
    if (pos.status == -1) return std::nullopt;
    // The frame counter goes in front of the channels to match "POSFRAME," put before the channel
    // names below; combine_coord_dat drops it again, so joined.datC holds the sensor's channels
    // alone.
    std::vector<Value> list{pos.datC.cellAt(0).cellAt(0)};
    for (std::size_t k = 0; k < channels.numel(); ++k) list.push_back(channels.cellAt(k));
    const auto ids = coord_posframe_instrindV.numbers();
    const auto at = std::find(ids.begin(), ids.end(), number);
    // Used only when the instrument has no column of its own in the table; the caller derives it
    // from whether the light or the dark instrument comes first.
    std::size_t column = fallbackColumn;
    if (at == ids.end())
        printLine("shutter_dark_correction: WARNING! Coordinates do not match:  " + name);
    else
        column = static_cast<std::size_t>(at - ids.begin());
    // Row 0 of the table holds the frame counters and row 1 the times, so a smaller table or a
    // column past its end cannot be joined.
    if (coordat1C.rows() < 2 || column >= coordat1C.cols()) platform::runtime::indexOutOfRange();
    const Value coordinates =
        Value::cellColumn({coordat1C.cellAt(0, column), coordat1C.cellAt(1, column)});
    const level2::CombineCoordDatResult joined = level2::combine_coord_dat(
        Value::cellRow(std::move(list)), coordinates, Value("POSFRAME," + ext.text()), coorExt1M);
    if (!joined.CoordC) platform::runtime::indexOutOfRange();
    Side s;
    s.instrument = instrument;
    s.sensor = sensor;
    // The second coordinate is the time, the first being the frame counter. Joining by counter
    // value rather than by index still finds the right time after an earlier sensor name has made
    // the instrument lose frames.
    const auto t = joined.CoordC->cellAt(1).numbers();
    s.times.assign(t.begin(), t.end());
    s.frames = s.times.size();
    for (std::size_t k = 0; k < joined.datC.numel(); ++k) {
        const auto v = joined.datC.cellAt(k).numbers();
        // A channel of another length would pair its values with the wrong times.
        if (v.size() != s.frames) platform::runtime::dimensionMismatch();
        s.data.emplace_back(v.begin(), v.end());
    }
    // Starts as every frame in order; trim narrows it, and storeLight uses it to cut the
    // instrument's other channels alike.
    s.kept.resize(s.frames);
    for (std::size_t k = 0; k < s.frames; ++k) s.kept[k] = k;
    return s;
}

// Keeps the frames up to the first largest time (NaN ignored), then those with a time.
void trim(Side& s) {
    // The strict comparison keeps the first of equal largest times. Times 1, 2, NaN, 5, 3 give
    // index 3, so frames 0, 1 and 3 stay and the last one, where time runs back, goes.
    std::optional<std::size_t> top;
    for (std::size_t k = 0; k < s.times.size(); ++k)
        if (!std::isnan(s.times[k]) && (!top || s.times[k] > s.times[*top])) top = k;
    // With nothing but NaN times, end is at most 1 and the loop below rejects that frame too, so
    // the side comes out empty; the caller tests for this before it reads the first and last time.
    const std::size_t end = std::min(s.times.size(), top.value_or(0) + 1);
    std::vector<std::size_t> keep;
    for (std::size_t k = 0; k < end; ++k)
        if (!std::isnan(s.times[k])) keep.push_back(k);
    auto pick = [&](const std::vector<double>& v) {
        std::vector<double> out;
        for (std::size_t k : keep) out.push_back(v[k]);
        return out;
    };
    std::vector<std::size_t> kept;
    for (std::size_t k : keep) kept.push_back(s.kept[k]);
    // Goes through the old list, so the entries remain frame numbers of the untrimmed record.
    s.kept = std::move(kept);
    s.times = pick(s.times);
    for (auto& row : s.data) row = pick(row);
}

// Values lie column by column, one column per frame: with 2 channels, channel 1 of frame 3 is at 3
// * 2 + 1 = 7. Each row must hold at least `frames` values.
Value rowsToMatrix(const Rows& rows, std::size_t frames) {
    std::vector<double> m(rows.size() * frames);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < frames; ++j) m[j * rows.size() + i] = rows[i][j];
    return Value::matrix(rows.size(), frames, std::move(m));
}

// The inverse of rowsToMatrix. The sizes come from rows, not from m, so rows must already have the
// shape of the matrix.
void matrixToRows(const Value& m, Rows& rows) {
    const auto v = m.numbers();
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j) rows[i][j] = v[j * rows.size() + i];
}

void appendAncillary(InstrumentSet& c, std::size_t instrument, const std::string& name,
                     const std::string& value) {
    // Name and value are appended together, as the two lists are matched by position.
    c[instrument].ancillaryNames.appendCell(Value(name));
    c[instrument].ancillaryValues.appendCell(Value(value));
}

// Subtracts the dark spline from every light channel; a channel whose dark points (NaN dropped,
// times kept strictly rising) are fewer than two stays as it is, after a console line.
void subtractDark(const std::string& name, const Value& channelNames, Side& light,
                  const Side& dark) {
    // Splits the channel names at commas for the warning below. The added comma closes the last
    // name: "a,b" gives "a" and "b".
    const std::vector<std::string> names = [&] {
        std::vector<std::string> out;
        std::string field;
        for (char ch : channelNames.text() + ",") {
            if (ch != ',') {
                field += ch;
                continue;
            }
            out.push_back(field);
            field.clear();
        }
        return out;
    }();
    for (std::size_t i = 0; i < light.data.size(); ++i) {
        std::vector<double> t, d;
        // Light channel i takes dark channel i, and its points are chosen per channel, as NaN may
        // fall in different frames. Dark times 1, 2, 2, 3 keep the first 2 only, since a spline
        // needs distinct, rising times.
        for (std::size_t k = 0; k < dark.times.size(); ++k)
            if (!std::isnan(dark.data[i][k]) && (t.empty() || dark.times[k] > t.back())) {
                t.push_back(dark.times[k]);
                d.push_back(dark.data[i][k]);
            }
        if (t.size() < 2) {
            printLine("shutter_dark_correction: WARNING! " + name + " channel " +
                      (i < names.size() ? names[i] : std::to_string(i + 1)) +
                      " has fewer than two dark values; not corrected");
            continue;
        }
        const std::vector<double> dk =
            platform::runtime::interp1(t, d, light.times, "spline", true);
        for (std::size_t k = 0; k < dk.size(); ++k) light.data[i][k] -= dk[k];
    }
}

// Writes the corrected light channels back; frames the light sensor lost leave every other
// sensor and the frame positions of its instrument too.
void storeLight(InstrumentSet& c, const Side& light) {
    // trim only removes frames, so equal counts mean that none was lost.
    const bool trimmed = light.kept.size() != light.frames;
    Instrument& instrument = c[light.instrument];
    Value& sensors = instrument.data;
    for (std::size_t s = 0; s < sensors.numel(); ++s) {
        Value channels = sensors.cellAt(s);
        for (std::size_t k = 0; k < channels.numel(); ++k) {
            // The light sensor's rows are already trimmed and are written back whole. Other
            // channels are cut only when they have the untrimmed frame count; one of another
            // length does not follow these frames, and light.kept would not fit it.
            if (s == light.sensor)
                channels.setCell(k, Value::row(light.data[k]));
            else if (trimmed && channels.cellAt(k).numel() == light.frames)
                channels.setCell(k, channels.cellAt(k).elements(light.kept));
        }
        sensors.setCell(s, std::move(channels));
    }
    if (trimmed && instrument.positions.numel() == light.frames)
        instrument.positions = instrument.positions.elements(light.kept);
}

}  // namespace

InstrumentSet shutter_dark_correction(const Value& parnameC, const Value& coordat1C,
                                      const Value& coorExt1M, const Value& light_prof_ind,
                                      const Value& dark_prof_ind, const Value& dark_deglitch_flagV,
                                      const Value& coord_posframe_instrindV,
                                      const InstrumentSet& instruments) {
    InstrumentSet c = instruments;
    if (light_prof_ind.isEmpty() || dark_prof_ind.isEmpty()) platform::runtime::indexOutOfRange();
    // Sets the fallback columns for a table with one light and one dark instrument in position
    // order: light 2 and dark 3 give light column 0 and dark column 1.
    const bool lightFirst = light_prof_ind.number(0) < dark_prof_ind.number(0);
    const std::size_t lightFallback = lightFirst ? 0 : 1, darkFallback = lightFirst ? 1 : 0;
    std::vector<std::string> corrected(c.count());
    for (std::size_t p = 0; p < parnameC.numel(); ++p) {
        const std::string name = parnameC.cellAt(p).text();
        // Looked up in the copy, not in the input, so that frames dropped for an earlier sensor
        // name are already gone here as well.
        const ExtractSensorDatResult lights = c.sensor(light_prof_ind, name);
        if (lights.status == -1) continue;
        const ExtractSensorDatResult darks = c.sensor(dark_prof_ind, name);
        // Light and dark sensors pair by their order in the two results: lights on instruments 1
        // and 3 with darks on 2 and 4 give the pairs 1-2 and 3-4.
        for (std::size_t k = 0; k < lights.instrindV.numel(); ++k) {
            const std::size_t li = index0(lights.instrindV.number(k));
            if (darks.status == -1 || k >= darks.instrindV.numel()) {
                printLine("shutter_dark_correction: WARNING! no dark " + name + " for instrument " +
                          std::to_string(li + 1) + "; not corrected");
                continue;
            }
            const std::size_t di = index0(darks.instrindV.number(k));
            std::optional<Side> light =
                sideOf(name, li, index0(lights.sensindV.number(k)), lights.datC.cellAt(k),
                       lights.extC.cellAt(k), c, coordat1C, coorExt1M, coord_posframe_instrindV,
                       lightFallback);
            // The dark side is built only once the light side exists, so the warning below can
            // name the instrument that lacks the counter.
            std::optional<Side> dark =
                light ? sideOf(name, di, index0(darks.sensindV.number(k)), darks.datC.cellAt(k),
                               darks.extC.cellAt(k), c, coordat1C, coorExt1M,
                               coord_posframe_instrindV, darkFallback)
                      : std::nullopt;
            if (!dark) {
                printLine("shutter_dark_correction: WARNING! no POSFRAME beside " + name +
                          " of instrument " + std::to_string((light ? di : li) + 1) +
                          "; not corrected");
                continue;
            }
            trim(*light);
            trim(*dark);
            if (light->times.empty() || dark->times.empty()) {
                printLine("WARNING: " + name +
                          " data consists only from NaN's; Shutter dark correction is not applied");
                continue;
            }
            // Repeats the first dark value at the light side's start, and the last one at its end,
            // so the spline need not run on past its outer points. Dark times 2 to 9 against light
            // times 1 to 10 gain points at 1 and 10.
            if (dark->times.front() > light->times.front()) {
                dark->times.insert(dark->times.begin(), light->times.front());
                for (auto& row : dark->data) row.insert(row.begin(), row.front());
            }
            if (dark->times.back() < light->times.back()) {
                dark->times.push_back(light->times.back());
                for (auto& row : dark->data) row.push_back(row.back());
            }
            // The flags are indexed by instrument, not by sensor. Deglitching comes before the
            // subtraction, where dark values that are NaN are left out of the spline.
            if (di < dark_deglitch_flagV.numel() && dark_deglitch_flagV.number(di) == 1) {
                matrixToRows(level2::deglitch_datm(rowsToMatrix(dark->data, dark->times.size())),
                             dark->data);
                appendAncillary(c, di, "SHUTTER_DARK_DEGLITCH", "ON");
            }
            subtractDark(name, lights.extC.cellAt(k), *light, *dark);
            storeLight(c, *light);
            // Collects the names for one tag per light instrument, such as "ED,LU", written after
            // the loop over all names.
            std::string& list = corrected[li];
            list += (list.empty() ? "" : ",") + name;
        }
    }
    for (std::size_t i = 0; i < corrected.size(); ++i)
        if (!corrected[i].empty()) appendAncillary(c, i, "SHUTTER_DARK_CORRECTED", corrected[i]);
    return c;
}

namespace {

// The kind decides the console wording, whether TIMER is required and whether the timer check at
// the end runs.
enum class Kind { profiler, reference, dks };

struct FrontEnd {
    Kind kind;
    std::string who;  // the front end's name, which starts its console lines
    std::vector<std::string> parnames;
};

// Each early return hands back an unchanged copy, so a set that cannot be corrected still passes
// on to the caller.
InstrumentSet frontEnd(const FrontEnd& f, const Value& index, const InstrumentSet& instruments) {
    InstrumentSet c = instruments;
    auto select = [&](std::vector<Value> pairs) {
        return check_sensorhead_attributes(index, instruments, pairs);
    };
    // The list alternates attribute name and wanted value: CALDARK must be SHUTTER and FRAMETYPE
    // must be SHUTTERLIGHT.
    Value light =
        select({Value("CALDARK"), Value("SHUTTER"), Value("FRAMETYPE"), Value("SHUTTERLIGHT")});
    const Value dark =
        select({Value("CALDARK"), Value("SHUTTER"), Value("FRAMETYPE"), Value("SHUTTERDARK")});
    // Sensors are paired by order, so unequal counts would leave no sure partner for each light
    // sensor.
    if (light.numel() != dark.numel()) {
        if (f.kind == Kind::profiler) {
            printLine(f.who + ": WARNING!! different number of shutter light and dark sensors");
            printLine(f.who + ": SHUTTER DARK CORRECTION WILL BE NOT CARRIED OUT");
        } else {
            printLine(f.who + ": ERROR: different number of shutter light and dark sensors");
        }
        return c;
    }
    bool subtract = true;
    // The counts are equal, so no light instruments means no dark ones either. Only a profiler
    // goes on, with lights chosen by frame type alone, because the timer check below still needs
    // them.
    if (light.isEmpty()) {
        if (f.kind != Kind::profiler) return c;
        subtract = false;
        light = select({Value("FRAMETYPE"), Value("SHUTTERLIGHT")});
        if (light.isEmpty()) return c;
    }
    std::vector<double> flags(instruments.count(), 0.0);
    const Value& deglitch = platform::runtime::getGlobal("SHUT_DARK_DEGLITCH");
    // The range test keeps a position outside the instrument set from writing past the flags;
    // position 3 sets flags[2].
    if (subtract && deglitch.isText() && deglitch.text() == "ON")
        for (double d : dark.numbers())
            if (d >= 1 && d <= static_cast<double>(flags.size())) flags[index0(d)] = 1;

    const ExtractSensorDatResult pos = instruments.sensor(index, "POSFRAME");
    if (pos.status == -1) {
        printLine(f.who +
                  (f.kind == Kind::profiler ? ": missing POSFRAME" : ": missing sensor POSFRAME"));
        return c;
    }
    // For dks the frame counter itself stands in for the time, so both rows of the table are equal
    // and the spline runs over frame positions.
    ExtractSensorDatResult timer = pos;
    if (f.kind != Kind::dks) {
        timer = instruments.sensor(index, "TIMER");
        if (timer.status == -1) {
            printLine(f.who + ": ERROR: missing TIMER");
            return c;
        }
    }
    // Row 1 the frame counters, row 2 the times; a kind whose instruments do not all carry both
    // cannot form the table.
    if (timer.datC.numel() != pos.datC.numel())
        platform::runtime::dimensionMismatch(platform::runtime::Mismatch::concatenation);
    Value coordat1C = Value::cell(2, pos.datC.numel());
    for (std::size_t j = 0; j < pos.datC.numel(); ++j) {
        // Cells count down the columns: for j = 1 the counter goes to cell 2 and the time to cell
        // 3, which is column 1.
        coordat1C.setCell(2 * j, pos.datC.cellAt(j).cellAt(0));
        coordat1C.setCell(2 * j + 1, timer.datC.cellAt(j).cellAt(0));
    }
    const Value coorExt1M("POSFRAME," + timer.extC.cellAt(0).text());

    // pos.instrindV names the instrument behind each table column, and sideOf searches it to find
    // the right one.
    if (subtract)
        c = shutter_dark_correction(Value::cellstrRow(f.parnames), coordat1C, coorExt1M, light,
                                    dark, Value::row(flags), pos.instrindV, instruments);
    if (f.kind != Kind::profiler) return c;

    auto find = [&](const char* name) { return c.sensor(index, name); };
    const ExtractSensorDatResult timetag = find("TIMETAG2");
    const ExtractSensorDatResult pres = find("PRES");
    const ExtractSensorDatResult date = find("DATETAG");
    // The timer check takes these lists side by side, so it runs only with as many TIMETAG2 as
    // TIMER sensors and with both pressure and date present.
    if (timetag.instrindV.numel() == timer.instrindV.numel() && timetag.status != -1 &&
        pres.status != -1 && date.status != -1) {
        level2::SyncronizeTimerResult r = level2::syncronize_timer(
            timer.datC, timer.instrindV, timer.sensindV, c.list(&Instrument::data), light,
            timetag.datC, timetag.instrindV, timetag.sensindV, date.datC, date.instrindV,
            date.sensindV, pres.instrindV);
        c.take(r);
    }
    return c;
}

}  // namespace

// The only front end that can reach the timer check, even when no dark correction is possible for
// lack of matching shutter instruments.
InstrumentSet profiler_shutter_dark_correction(const Value& indexProfiler,
                                               const InstrumentSet& instruments) {
    static const FrontEnd f{
        Kind::profiler, "profiler_shutter_dark_correction", {"ED", "LU", "EU", "LD"}};
    return frontEnd(f, indexProfiler, instruments);
}

// Follows the same path with ES added, and returns without a console line when there are no
// shutter instruments.
InstrumentSet reference_shutter_dark_correction(const Value& indexReference,
                                                const InstrumentSet& instruments) {
    static const FrontEnd f{
        Kind::reference, "reference_shutter_dark_correction", {"ED", "LU", "EU", "LD", "ES"}};
    return frontEnd(f, indexReference, instruments);
}

// Needs no TIMER sensor: light and dark are matched on POSFRAME alone.
InstrumentSet dks_shutter_dark_correction(const Value& indexDks, const InstrumentSet& instruments) {
    static const FrontEnd f{
        Kind::dks, "dks_shutter_dark_correction", {"ED", "LU", "EU", "LD", "LI", "LT", "ES"}};
    return frontEnd(f, indexDks, instruments);
}

}  // namespace kelvara
