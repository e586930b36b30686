/*
 * Works out which telemetry fields to drop, and offers the result to the runtime as an entry
 * point. A fixed list is joined by the sensors whose fit type is "NONE", found by walking
 * PolyTypeC and SensorC side by side, and the optical sensors are taken out last.
 */
#include "get_remove_sensorlist.h"

#include <string>
#include <vector>

#include "kelvara/calfiles/get_optical_sensors.h"
#include "kelvara/calfiles/unique_singlev_cellstr.h"
#include "kelvara/levelfile/strm2cellv.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;

Value get_remove_sensorlist(const Value& SensorC, const Value& PolyTypeC) {
    Value list = strm2cellv(Value::charMatrix(
        {"AUX", "CRLF", "ADDRESS", "TEMP", "TERMINATOR", "NMEA_CHECKSUM", "VERITY"}));
    std::vector<Value> noneSensors;
    // Anything but a cell counts as no instruments, which leaves just the fixed names.
    const std::size_t nInstruments = PolyTypeC.isCell() ? PolyTypeC.numel() : 0;
    for (std::size_t i = 0; i < nInstruments; ++i) {
        const Value& fits = PolyTypeC.cellAt(i);
        if (!fits.isCell()) continue;
        // SensorC may be shorter than PolyTypeC; an instrument without names then adds nothing.
        const Value* names = SensorC.isCell() && i < SensorC.numel() ? &SensorC.cellAt(i) : nullptr;
        for (std::size_t k = 0; k < fits.numel(); ++k) {
            const Value& fit = fits.cellAt(k);
            if (!fit.isText()) continue;
            // Case and trailing blanks do not matter: "none  " counts as "NONE".
            if (platform::runtime::upper(platform::runtime::deblank(fit.text())) != "NONE")
                continue;
            // A fit type without a sensor name beside it names nothing to drop.
            if (names && names->isCell() && k < names->numel() && names->cellAt(k).isText())
                noneSensors.push_back(names->cellAt(k));
        }
    }
    // The fixed names are already distinct, so duplicates are removed only when sensors were
    // added.
    if (!noneSensors.empty()) {
        for (auto& v : noneSensors) list.appendCell(std::move(v));
        list = unique_singlev_cellstr(list).ee;
    }
    std::vector<std::string> optical;
    for (const auto& s : get_optical_sensors().cellTexts())
        optical.push_back(platform::runtime::upper(s));
    std::vector<std::string> out;
    // Filtering after the join keeps an optical sensor off the list even when its fit type is
    // "NONE". Whole names are compared, both in upper case.
    for (std::size_t k = 0; k < list.numel(); ++k) {
        const std::string name = platform::runtime::upper(list.cellAt(k).text());
        bool isOptical = false;
        for (const auto& o : optical) isOptical = isOptical || o == name;
        if (!isOptical) out.push_back(name);
    }
    return Value::cellstrRow(out);
}

namespace {
void registerGetRemoveSensorlist() {
    platform::runtime::registerEntryPoint({
        "get_remove_sensorlist",
        [](int, const platform::runtime::Args& args) -> platform::runtime::Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            return {get_remove_sensorlist(args[0], args[1])};
        },
        2,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void get_remove_sensorlist() {
    registerGetRemoveSensorlist();
}
}  // namespace entries

}  // namespace kelvara
