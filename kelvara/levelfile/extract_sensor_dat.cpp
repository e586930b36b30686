#include "extract_sensor_dat.h"

#include <vector>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

std::size_t position(double d, std::size_t size) {
    if (!(d >= 1) || d != static_cast<double>(static_cast<std::size_t>(d)) ||
        static_cast<std::size_t>(d) > size)
        platform::runtime::indexOutOfRange();
    return static_cast<std::size_t>(d) - 1;
}

}  // namespace

ExtractSensorDatResult extract_sensor_dat(const Value& indV, const SensorLists& lists,
                                          std::string_view sensorName) {
    const auto& [SensorC, ExtC, DatC] = lists;
    ExtractSensorDatResult r;
    const std::string name = platform::runtime::upper(sensorName);
    std::vector<Value> dat, ext;
    std::vector<double> instr, sens;
    for (std::size_t n = 0; n < indV.numel(); ++n) {
        const std::size_t i = position(indV.number(n), SensorC.numel());
        const Value& names = SensorC.cellAt(i);
        std::vector<std::size_t> ina;
        for (std::size_t s = 0; s < names.numel(); ++s) {
            const Value& nm = names.isCell() ? names.cellAt(s) : names;
            if (nm.isChar() && platform::runtime::upper(nm.text()) == name) ina.push_back(s);
        }
        if (ina.empty()) continue;
        if (ina.size() > 1) {
            platform::runtime::printLine("extract_sensor_dat: WARNING: more than one Sensorhead " +
                                         name + " is found");
            platform::runtime::printLine("Only the first sensorhead will be used");
        }
        dat.push_back(DatC.cellAt(i).cellAt(ina[0]));
        ext.push_back(ExtC.cellAt(i).cellAt(ina[0]));
        sens.push_back(static_cast<double>(ina[0] + 1));
        instr.push_back(static_cast<double>(i + 1));
    }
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
