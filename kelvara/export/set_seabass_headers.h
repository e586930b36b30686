#pragma once

#include <string>
#include <vector>

#include "kelvara/export/header_clock.h"
#include "platform/runtime/value.h"

namespace kelvara {

struct SetSeabassHeadersResult {
    platform::runtime::Value tagDatC;      // the values left for the "!" lines (a cell row)
    std::vector<std::string> seabassHdrC;  // the 24 keys, "/investigators" to "/documents"
    std::vector<std::string> seabassDatC;  // one value per key, possibly empty
};

// Maps the level file's header tags onto the 24 SeaBASS metadata keys. `fulltagC` and `tagDatC`
// are parallel lists (cells) of texts. "PROCESSING_LEVEL" takes `processingLevel`, the level of
// the exported data ("2s", "3a", "4"); an empty one keeps the tag's stored value. The start and
// end dates and times come from the globals SBASS_START_DATE, SBASS_START_TIME, SBASS_END_DATE
// and SBASS_END_TIME that the writer set from its first and last rows (the start from
// "TIME-STAMP" only while SBASS_START_DATE is empty).
SetSeabassHeadersResult set_seabass_headers(const platform::runtime::Value& fulltagC,
                                            const platform::runtime::Value& tagDatC,
                                            const std::string& processingLevel = {},
                                            const HeaderClock& clock = systemClock);

// The text of a header tag's name or value: a text as it is, anything else as "%s" prints it.
std::string headerText(const platform::runtime::Value& v);

}  // namespace kelvara
