/*
 * Finds the first header tag that reports a pressure tare, lets the supplied check settle its
 * value and subtracts that value from the pressures held in the instrument set. The tag and its
 * number are settled first, so a header without a usable tare leaves the data and both tag lists
 * as they were.
 */
#include "kelvara/level2/profiler_pressure_tare_correction.h"

#include <cmath>
#include <string>

#include "kelvara/levelfile/extract_sensor_dat.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// Instrument or sensor position from 1, as extract_sensor_dat gives them.
std::size_t fromOne(const Value& positions, std::size_t i) {
    // Turns a position counted from 1 into an index: 3 becomes 2. A position of 0 has no index, so
    // callers must pass 1 or more.
    return static_cast<std::size_t>(positions.number(i)) - 1;
}

}  // namespace

void profiler_pressure_tare_correction(const Value& indexProfiler, Value& fulltagC, Value& tagDatC,
                                       InstrumentSet& instruments,
                                       const PressureTareCheck& pressure_tare_check) {
    // The list length stands for "not found", as no real index reaches it.
    std::size_t index = fulltagC.numel();
    for (std::size_t i = 0; i < fulltagC.numel(); ++i) {
        const Value& tag = fulltagC.cellAt(i);
        if (tag.isChar() && platform::runtime::strcmpiText(tag.text(), "PRESSURE-TARE")) {
            index = i;
            break;
        }
    }
    if (index == fulltagC.numel()) return;
    double pres_tare = platform::runtime::str2double(tagDatC.cellAt(index)).scalarValue();
    if (std::isnan(pres_tare)) return;

    const ExtractSensorDatResult found = instruments.sensor(indexProfiler, "PRES");
    if (found.status == -1) {
        platform::runtime::printLine("profiler_pressure_tare_correction: missing Pressure sensor");
        return;
    }
    // One tare, settled on the first sensor's unchanged pressures, serves all the sensors below.
    pres_tare = pressure_tare_check(pres_tare, found.datC.cellAt(0).cellAt(0));
    const std::string pres_tareS = platform::runtime::num2str(pres_tare);
    for (std::size_t i = 0; i < found.datC.numel(); ++i) {
        Value channels = found.datC.cellAt(i);
        Value pressure = channels.cellAt(0);
        for (double& v : pressure.mutableNumbers()) v -= pres_tare;
        channels.setCell(0, std::move(pressure));
        if (i == 0) platform::runtime::printLine("corrected for pressure tare: " + pres_tareS);
        const std::size_t instr = fromOne(found.instrindV, i);
        instruments[instr].data.setCell(fromOne(found.sensindV, i), std::move(channels));
    }
    // Both lists grow together, since a tag and its value share one index.
    fulltagC.appendCell(Value("PRES_TARE_CORRECTED"));
    tagDatC.appendCell(Value(pres_tareS));
}

}  // namespace kelvara
