#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/builtins_text.h"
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

namespace detail {
std::size_t sensorPosition(double d, std::size_t size);
// The positions (from 0) of the names that are name (upper case) and the warning for more than
// one.
std::vector<std::size_t> sensorsNamed(const platform::runtime::Value& names,
                                      const std::string& name);
ExtractSensorDatResult sensorsFound(std::vector<platform::runtime::Value> dat,
                                    std::vector<platform::runtime::Value> ext,
                                    std::vector<double> instr, std::vector<double> sens);
}  // namespace detail

// Picks the sensor called name (compared without regard to case) out of the instruments indV
// (positions from 1, of count), in the order of indV; names(i), labels(i) and data(i) give
// instrument i's (from 0) sensor names, channel labels and data.
template <class Names, class Labels, class Data>
ExtractSensorDatResult pickSensor(const platform::runtime::Value& indV, std::size_t count,
                                  Names names, Labels labels, Data data, std::string_view name) {
    const std::string upperName = platform::runtime::upper(name);
    std::vector<platform::runtime::Value> dat, ext;
    std::vector<double> instr, sens;
    for (std::size_t n = 0; n < indV.numel(); ++n) {
        const std::size_t i = detail::sensorPosition(indV.number(n), count);
        const std::vector<std::size_t> ina = detail::sensorsNamed(names(i), upperName);
        if (ina.empty()) continue;
        dat.push_back(data(i).cellAt(ina[0]));
        ext.push_back(labels(i).cellAt(ina[0]));
        sens.push_back(static_cast<double>(ina[0] + 1));
        instr.push_back(static_cast<double>(i + 1));
    }
    return detail::sensorsFound(std::move(dat), std::move(ext), std::move(instr), std::move(sens));
}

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
