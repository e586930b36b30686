#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "kelvara/export/header_clock.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes a SeaBASS header from "/begin_header" to "/end_header": the 24 metadata lines of
// `set_seabass_headers` (white space in a value as "_", "NA" for an empty one), the tags not used
// up as "!" comment lines between two lone "!" lines, the multicast product legend when
// `mc_flag` is 1, then the missing value, delimiter, `fields` and `units` lines, each unit in the
// archive's spelling (seabassUnit). `processingLevel` is the level of the exported data ("2s",
// "3a", "4"), shown for the tag "PROCESSING_LEVEL". A table without a depth column gives its
// `measurementDepth` (m below the surface), written as "/measurement_depth=" after
// "/water_depth=". Tags and values are written as they are, "%" and "\" included.
void seabass_write_header(std::ostream& out, const platform::runtime::Value& fulltagC,
                          const platform::runtime::Value& tagDatC, const std::string& fields,
                          const std::string& units, const platform::runtime::Value& mc_flag,
                          const std::string& processingLevel,
                          std::optional<double> measurementDepth,
                          const HeaderClock& clock = systemClock);

}  // namespace kelvara
