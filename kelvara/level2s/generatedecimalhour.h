#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct GeneratedecimalhourResult {
    platform::runtime::Value decHour;
    platform::runtime::Value dataYear;
    platform::runtime::Value dataDay;
};

// Decimal hour of each time tag, and the calendar year (after the day-of-year roll-over) and the
// day of year of each date tag.
GeneratedecimalhourResult generatedecimalhour(const platform::runtime::Value& dataTimetag2,
                                              const platform::runtime::Value& dataDatetag);

}  // namespace kelvara
