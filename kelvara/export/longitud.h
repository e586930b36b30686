#pragma once

#include <string>

namespace kelvara {

struct LongitudResult {
    double lon_deg;    // decimal degrees, -999 when no degrees were found
    std::string hemi;  // "E", "W" or "NotAvailable"
};

// A header's free-form position text as decimal degrees, E positive and W negative.
LongitudResult longitud(const std::string& hdr_info);

}  // namespace kelvara
