/*
 * Holds the non-template steps of picking one sensor by name from several instruments. The
 * pickSensor template in the header drives them: for each requested instrument it checks the
 * position, looks up the name and collects that sensor's entries, and at the end it packs the
 * result. The functions below adapt lists held in cell arrays to that template.
 */
#include "extract_sensor_dat.h"

#include <vector>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace detail {

// Turns a position counted from 1 into an index from 0: with size 3, 2 gives 1, while 0, 2.5, 4
// and NaN raise the index error. The test is written !(d >= 1) so that NaN fails it, and it comes
// first because converting NaN or a negative number to size_t is undefined.
std::size_t sensorPosition(double d, std::size_t size) {
    if (!(d >= 1) || d != static_cast<double>(static_cast<std::size_t>(d)) ||
        static_cast<std::size_t>(d) > size)
        platform::runtime::indexOutOfRange();
    return static_cast<std::size_t>(d) - 1;
}

std::vector<std::size_t> sensorsNamed(const Value& names, const std::string& name) {
    std::vector<std::size_t> ina;
    for (std::size_t s = 0; s < names.numel(); ++s) {
        const Value& nm = names.isCell() ? names.cellAt(s) : names;
        // Entries that are not text are passed over but still counted, so a position found here
        // also fits the instrument's label and data lists.
        if (nm.isChar() && platform::runtime::upper(nm.text()) == name) ina.push_back(s);
    }
    // Duplicates only cause a warning, once per instrument; pickSensor then uses ina[0].
    if (ina.size() > 1) {
        platform::runtime::printLine("extract_sensor_dat: WARNING: more than one Sensorhead " +
                                     name + " is found");
        platform::runtime::printLine("Only the first sensorhead will be used");
    }
    return ina;
}

ExtractSensorDatResult sensorsFound(std::vector<Value> dat, std::vector<Value> ext,
                                    std::vector<double> instr, std::vector<double> sens) {
    ExtractSensorDatResult r;
    // pickSensor fills the four vectors together, so an empty dat means that no instrument had the
    // sensor. That is reported by status -1 with the other fields left at their defaults, not by
    // an error.
    if (dat.empty()) {
        r.status = -1;
        return r;
    }
    r.datC = Value::cellRow(std::move(dat));
    r.extC = Value::cellRow(std::move(ext));
    r.instrindV = Value::row(std::move(instr));
    r.sensindV = Value::row(std::move(sens));
    return r;
}

}  // namespace detail

ExtractSensorDatResult extract_sensor_dat(const Value& indV, const SensorLists& lists,
                                          std::string_view sensorName) {
    const auto& [SensorC, ExtC, DatC] = lists;
    // SensorC alone sets the instrument count, so ExtC and DatC need at least as many cells. The
    // spelled-out reference return types matter: a deduced type would drop the reference and copy
    // a whole cell on each call.
    return pickSensor(
        indV, SensorC.numel(), [&](std::size_t i) -> const Value& { return SensorC.cellAt(i); },
        [&](std::size_t i) -> const Value& { return ExtC.cellAt(i); },
        [&](std::size_t i) -> const Value& { return DatC.cellAt(i); }, sensorName);
}

ExtractSensorDatResult extract_sensor_dat(const Value& indV, const Value& SensorC,
                                          const Value& ExtC, const Value& DatC,
                                          const Value& parnameS) {
    return extract_sensor_dat(indV, SensorLists{SensorC, ExtC, DatC}, parnameS.text());
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerExtractSensorDat() {
    platform::runtime::registerEntryPoint({
        "extract_sensor_dat",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 5, 5);
            ExtractSensorDatResult r =
                extract_sensor_dat(args[0], args[1], args[2], args[3], args[4]);
            // The extC row comes fourth, after the two position rows, unlike in the argument list.
            return {r.datC, r.instrindV, r.sensindV, r.extC, Value(r.status)};
        },
        5,
        5,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void extract_sensor_dat() {
    registerExtractSensorDat();
}
}  // namespace entries

}  // namespace kelvara
