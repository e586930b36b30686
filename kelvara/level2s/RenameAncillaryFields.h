#pragma once

#include <string>
#include <vector>

namespace kelvara {

// The SeaBASS names of ancillary channels: every name beginning with one of the instrument's
// names becomes that channel's short name ("ABS_TILT..." -> "tilt", "TRANS..." -> "trans",
// then anything still beginning with "T" -> "Wt"); other names stay.
std::vector<std::string> RenameAncillaryFields(std::vector<std::string> ancillary_fields);

}  // namespace kelvara
