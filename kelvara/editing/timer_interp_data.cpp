#include "kelvara/editing/timer_interp_data.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "kelvara/editing/createtimedatatimer.h"
#include "kelvara/levelfile/extract_sensor_dat.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// Channel 1 of the first instrument found with the sensor; an index error when none has it.
Value firstChannel(const ExtractSensorDatResult& found) {
    if (found.datC.isEmpty() || found.datC.cellAt(0).isEmpty())
        platform::runtime::indexOutOfRange();
    return found.datC.cellAt(0).cellAt(0);
}

std::vector<double> linspace(double first, double last, std::size_t n) {
    std::vector<double> grid(n);
    for (std::size_t k = 0; k < n; ++k)
        grid[k] = k + 1 == n ? last
                             : first + (last - first) * static_cast<double>(k) /
                                           static_cast<double>(n - 1);
    return grid;
}

// A channel resampled onto the instrument's grid, as a column.
Value resampled(const platform::runtime::Interp1Linear& resample, const Value& channel) {
    return Value::column(resample(channel.numbers()));
}

// The instruments 1..numInstruments resampled (see timer_interp_data), nothing (its line
// printed) when no named instrument carries the tilt.
std::optional<InstrumentSet> retimed(const Value& indexInstrument, double numInstruments,
                                     const InstrumentSet& instruments) {
    InstrumentSet result = instruments;
    const auto timers = instruments.sensor(indexInstrument, "TIMER");
    const auto tilts = instruments.sensor(indexInstrument, "ABS_TILT");
    if (tilts.status == -1) {
        platform::runtime::printLine(
            "timer_interp_data: Surface/Profile editing can not be performed since Tilt sensor "
            "data does not exist.");
        return std::nullopt;
    }
    // The reference: the first timer instrument that also carries the tilt, else the first.
    const auto timeInstr = timers.instrindV.numbers();
    const auto tiltInstr = tilts.instrindV.numbers();
    std::size_t in2N = 0;
    double common = 0;
    for (std::size_t p = 0; p < timeInstr.size(); ++p)
        if (std::find(tiltInstr.begin(), tiltInstr.end(), timeInstr[p]) != tiltInstr.end() &&
            (common == 0 || timeInstr[p] < common)) {
            common = timeInstr[p];
            in2N = p;
        }
    if (in2N >= timers.datC.numel()) platform::runtime::indexOutOfRange();
    const Value TimerV = timers.datC.cellAt(in2N).cellAt(0);
    const Value datetagV0 = firstChannel(instruments.sensor(indexInstrument, "DATETAG"));
    const Value timetag2V0 = firstChannel(instruments.sensor(indexInstrument, "TIMETAG2"));

    // Every instrument goes onto timer_len points, and the tags are those of the reference
    // timer at its own grid points, so tags and data describe the same instants.
    const auto refTimer = TimerV.numbers();
    const std::size_t timer_len = refTimer.size();
    const auto refGrid = timer_len == 0 ? std::vector<double>{}
                                        : linspace(refTimer.front(), refTimer.back(), timer_len);
    const auto tags = createtimedatatimer("", Value::column(refGrid), timetag2V0, datetagV0);

    const auto count = static_cast<std::size_t>(std::max(0.0, numInstruments));
    for (std::size_t i = 0; i < count; ++i) {
        // Instrument i's own timer: the instruments before it are resampled already.
        const auto own = result.sensor(Value(static_cast<double>(i + 1)), "TIMER");
        if (own.datC.isEmpty()) platform::runtime::indexOutOfRange();
        const Value coord_vect = own.datC.cellAt(0).cellAt(0);
        const auto x = coord_vect.numbers();
        if (x.empty()) platform::runtime::indexOutOfRange();
        const auto grid = linspace(x.front(), x.back(), timer_len);
        // The pieces are found once for every channel of the instrument.
        const platform::runtime::Interp1Linear resample(x, grid);

        Instrument& instrument = result[i];
        instrument.positions = resampled(resample, instrument.positions);
        Value& sensors = instrument.data;
        const Value& names = instrument.sensors;
        for (std::size_t j = 0; j < names.numel(); ++j) {
            const std::string name = names.cellAt(j).text();
            Value channels = sensors.cellAt(j);
            if (name == "DATETAG" || name == "TIMETAG2") {
                channels.setCell(0, name == "DATETAG" ? tags.dataDatetag : tags.dataTimetag2);
            } else {
                for (std::size_t k = 0; k < channels.numel(); ++k)
                    channels.setCell(k, resampled(resample, channels.cellAt(k)));
            }
            sensors.setCell(j, std::move(channels));
        }
    }
    return result;
}

// The result of a resampling in list form; without one, the instruments as they were and
// error 1.
TimerInterpDataResult resultOf(std::optional<InstrumentSet> resampled,
                               const InstrumentSet& instruments) {
    TimerInterpDataResult r;
    r.error = resampled ? 0 : 1;
    (resampled ? std::move(*resampled) : InstrumentSet(instruments)).handTo(r);
    return r;
}

}  // namespace

TimerInterpDataResult timer_interp_data(const Value& indexInstrument, double numInstruments,
                                        const InstrumentSet& instruments) {
    return resultOf(retimed(indexInstrument, numInstruments, instruments), instruments);
}

std::vector<bool> untimedInstruments(const InstrumentSet& instruments, std::size_t numInstruments) {
    std::vector<bool> untimed(numInstruments, true);
    for (std::size_t i = 0; i < numInstruments && i < instruments.count(); ++i) {
        const Value& names = instruments[i].sensors;
        if (!names.isCell()) continue;
        for (std::size_t j = 0; j < names.numel() && untimed[i]; ++j)
            untimed[i] = !(names.cellAt(j).isChar() &&
                           platform::runtime::strcmpiText(names.cellAt(j).text(), "TIMER"));
    }
    return untimed;
}

TimerInterpDataResult timer_interp_timed(const Value& indexInstrument,
                                         const std::vector<bool>& untimed,
                                         const InstrumentSet& instruments) {
    const auto instrNum = static_cast<double>(untimed.size());
    if (std::none_of(untimed.begin(), untimed.end(), [](bool u) { return u; }))
        return timer_interp_data(indexInstrument, instrNum, instruments);
    // The timed instruments alone, renumbered in order, and the named ones among them.
    std::vector<std::size_t> timed;
    std::vector<double> compactOf(untimed.size(), 0);
    for (std::size_t i = 0; i < untimed.size(); ++i)
        if (!untimed[i]) {
            timed.push_back(i);
            compactOf[i] = static_cast<double>(timed.size());
        }
    std::vector<double> index;
    for (double n : indexInstrument.numbers())
        if (n >= 1 && n <= instrNum && compactOf[static_cast<std::size_t>(n) - 1] > 0)
            index.push_back(compactOf[static_cast<std::size_t>(n) - 1]);
    std::optional<InstrumentSet> sub = retimed(
        Value::row(std::move(index)), static_cast<double>(timed.size()), instruments.subset(timed));
    if (!sub) return resultOf(std::nullopt, instruments);
    InstrumentSet all = instruments;
    for (std::size_t c = 0; c < timed.size(); ++c) {
        all[timed[c]].data = std::move((*sub)[c].data);
        all[timed[c]].positions = std::move((*sub)[c].positions);
    }
    return resultOf(std::move(all), instruments);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerTimerInterpData() {
    platform::runtime::registerEntryPoint({
        "timer_interp_data",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 6, 6);
            const InstrumentSet instruments = InstrumentSet::fromLists(
                {.SensorC = args[2], .ExtC = args[3], .DatC = args[4], .PosFrameC = args[5]});
            auto r = timer_interp_data(args[0], args[1].scalarValue(), instruments);
            return {r.DatC, r.PosFrameC, Value(r.error)};
        },
        6,
        3,
        "timer_interp_data",
        23,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void timer_interp_data() {
    registerTimerInterpData();
}
}  // namespace entries

}  // namespace kelvara
