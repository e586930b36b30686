#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// Serial dates (days, 1 January of year 0 being day 1, time of day as a fraction) of TIMETAG2
// (HHMMSSmmm) and DATETAG (YYYYDDD) tags, element by element; a scalar tag applies to every
// element of the other. A day of year past the year's end rolls into the next year, day 0 into
// the year before. NaN in either tag gives NaN.
platform::runtime::Value generateserialdate(const platform::runtime::Value& dataTimetag2,
                                            const platform::runtime::Value& dataDatetag);

}  // namespace kelvara
