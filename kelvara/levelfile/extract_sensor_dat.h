#pragma once

#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

struct ExtractSensorDatResult {
    platform::runtime::Value datC;       // cell row of the sensors' DatC entries
    platform::runtime::Value instrindV;  // instrument positions that had the sensor
    platform::runtime::Value sensindV;   // the sensor's position in each of them
    platform::runtime::Value extC;       // cell row of the sensors' ExtC entries
    double status = 0;                   // 0 found in at least one instrument, -1 none
};

// The lists of a level file's instruments that a sensor is picked from: element i for instrument
// i, element j of its lists for sensor j.
struct SensorLists {
    const platform::runtime::Value& SensorC;
    const platform::runtime::Value& ExtC;
    const platform::runtime::Value& DatC;
};

// Picks the sensor called name (compared without regard to case) out of the instruments indV
// (positions from 1), in the order of indV.
ExtractSensorDatResult extract_sensor_dat(const platform::runtime::Value& indV,
                                          const SensorLists& lists, std::string_view name);

// The same with the lists one by one, as the by-name entry takes them.
ExtractSensorDatResult extract_sensor_dat(const platform::runtime::Value& indV,
                                          const platform::runtime::Value& SensorC,
                                          const platform::runtime::Value& ExtC,
                                          const platform::runtime::Value& DatC,
                                          const platform::runtime::Value& parnameS);

}  // namespace kelvara
