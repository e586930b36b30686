#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

// An instrument context in memory: the nine calibration tables of all its definition files, one
// entry per instrument definition in the order of the context's "CalFileName" rows, and the
// context table `configC` (seven columns). `error` is 1 when the context file gave no rows.
struct InstrumentContext {
    platform::runtime::Value SensorC;
    platform::runtime::Value ExtC;
    platform::runtime::Value UnitsC;
    platform::runtime::Value BytesC;
    platform::runtime::Value TypesC;
    platform::runtime::Value GainsC;
    platform::runtime::Value PolyTypeC;
    platform::runtime::Value CalCoefC;
    platform::runtime::Value DelimitersC;
    platform::runtime::Value configC;
    int error = 0;
};

// Reads the context file `configuration_file_name` in `configuration_file_path` and every
// calibration and telemetry-definition file it names; rebuilds the global `Sensor` table and
// clears `CONTEXT_CHANGE`.
InstrumentContext read_qnt_calfiles(const std::string& configuration_file_path,
                                    const std::string& configuration_file_name);

// The distance to the surface of the sensor named `sensor` (any case) in the global `Sensor`
// table, as the table holds it (empty when it holds none); nothing when the table has no such
// sensor.
std::optional<platform::runtime::Value> sensorSurfaceDistance(std::string_view sensor);

}  // namespace kelvara
