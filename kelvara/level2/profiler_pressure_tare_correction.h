#pragma once

#include <functional>

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The tare to subtract, given the reported one and the first pressure channel found (the
// step's pressure_tare_check).
using PressureTareCheck =
    std::function<double(double pres_tare, const platform::runtime::Value& Pres)>;

// Subtracts the pressure tare (header tag "PRESSURE-TARE", settled by pressure_tare_check) from
// the first "PRES" channel of every profiler in indexProfiler (positions from 1) and appends the
// tag "PRES_TARE_CORRECTED" to the header tags. Without the tag, or with one that is not a
// number, nothing changes.
void profiler_pressure_tare_correction(const platform::runtime::Value& indexProfiler,
                                       platform::runtime::Value& fulltagC,
                                       platform::runtime::Value& tagDatC,
                                       InstrumentSet& instruments,
                                       const PressureTareCheck& pressure_tare_check);

}  // namespace kelvara
