#pragma once

#include <string_view>

#include "platform/runtime/value.h"

namespace kelvara {

// One Gps element per listed GPS group of CalFile: UTCPOS and DATE as its time and date tags
// (UTCPOS as hhmmss, also where its calibration made it seconds of the day), data/fields/units of
// each recognised position and motion data set, latitudes negative in the south and longitudes in
// the west. A group without hemisphere letters keeps its positions unsigned and says so. `indexGps`
// holds 1-based positions into CalFile; none is an error.
platform::runtime::Value configuregpsstructure(const platform::runtime::Value& CalFile,
                                               const platform::runtime::Value& indexGps);

// True for a table of a GPS group whose data the record or the logger's clock takes.
bool gpsTakesTable(std::string_view name);

}  // namespace kelvara
