#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct ExtractSensorDatResult {
    platform::runtime::Value datC;       // cell row of the sensors' DatC entries
    platform::runtime::Value instrindV;  // instrument positions that had the sensor
    platform::runtime::Value sensindV;   // the sensor's position in each of them
    platform::runtime::Value extC;       // cell row of the sensors' ExtC entries
    double status = 0;                   // 0 found in at least one instrument, -1 none
};

// Picks the sensor named parnameS (compared without regard to case) out of the level cells of
// the instruments indV (positions from 1), in the order of indV.
ExtractSensorDatResult extract_sensor_dat(const platform::runtime::Value& indV,
                                          const platform::runtime::Value& SensorC,
                                          const platform::runtime::Value& ExtC,
                                          const platform::runtime::Value& DatC,
                                          const platform::runtime::Value& parnameS);

}  // namespace kelvara
