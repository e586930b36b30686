#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

struct GetReferenceOpticalDataResult {
    platform::runtime::Value datetag;
    platform::runtime::Value timetag2;
    platform::runtime::Value wlens;
    platform::runtime::Value units;
    platform::runtime::Value data;
};

// The whole series of one optical sensor of a record without down-cast (dataES, fieldsES...).
// Sets SBASS_END_DATE and SBASS_END_TIME from its last sample. A missing field or a series
// without samples raises.
GetReferenceOpticalDataResult get_reference_optical_data(const platform::runtime::Value& Instrument,
                                                         const std::string& optical_sensor);

}  // namespace kelvara
