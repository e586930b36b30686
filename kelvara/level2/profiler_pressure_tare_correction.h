#pragma once

#include <functional>

#include "platform/runtime/value.h"

namespace kelvara {

struct ProfilerPressureTareCorrectionResult {
    platform::runtime::Value DatC, fulltagC, tagDatC, PosFrameC, ASensorC, ADatC;
};

// The tare to subtract, given the reported one and the first pressure channel found (the
// step's pressure_tare_check).
using PressureTareCheck =
    std::function<double(double pres_tare, const platform::runtime::Value& Pres)>;

// Subtracts the pressure tare (header tag "PRESSURE-TARE", settled by pressure_tare_check) from
// the first "PRES" channel of every profiler in indexProfiler (positions from 1) and appends the
// tag "PRES_TARE_CORRECTED". Without the tag, or with one that is not a number, nothing changes.
ProfilerPressureTareCorrectionResult profiler_pressure_tare_correction(
    const platform::runtime::Value& indexProfiler, const platform::runtime::Value& fulltagC,
    const platform::runtime::Value& tagDatC, const platform::runtime::Value& SensorC,
    const platform::runtime::Value& ExtC, const platform::runtime::Value& UnitsC,
    const platform::runtime::Value& DatC, const platform::runtime::Value& PosFrameC,
    const platform::runtime::Value& Instrument_TypeC, const platform::runtime::Value& ASensorC,
    const platform::runtime::Value& ADatC, const PressureTareCheck& pressure_tare_check);

}  // namespace kelvara
