#pragma once

#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

// One EcoSensor element per listed ECO group of CalFile: the group's rate, distances and
// measurement mode, its time, date, timer and pressure streams, and data/fields/units of every
// other channel. `indexEcoSensor` holds 1-based positions into CalFile; none is an error (the
// result would be unassigned).
platform::runtime::Value configureecosensor(const platform::runtime::Value& CalFile,
                                            const platform::runtime::Value& indexEcoSensor);

// True for a table of an ECO Series IOP group whose data the record takes.
bool ecoSensorTakesTable(std::string_view name);

}  // namespace kelvara
