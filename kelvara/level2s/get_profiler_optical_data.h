#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

struct GetProfilerOpticalDataResult {
    platform::runtime::Value datetag;
    platform::runtime::Value timetag2;
    platform::runtime::Value depth;
    platform::runtime::Value wlens;  // the wavelengths of the field list, a row
    platform::runtime::Value units;
    platform::runtime::Value data;
};

// The down-cast series of one optical sensor (`optical_sensor` spelled as in the record's field
// names, "ED" for dataED_downcast...). Sets SBASS_END_DATE and SBASS_END_TIME from its last
// sample. A missing field or a series without samples raises.
GetProfilerOpticalDataResult get_profiler_optical_data(const platform::runtime::Value& Instrument,
                                                       const std::string& optical_sensor);

}  // namespace kelvara
