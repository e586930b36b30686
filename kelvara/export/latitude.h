#pragma once

#include <string>

namespace kelvara {

struct LatitudeResult {
    double lat_deg;    // decimal degrees, -999 when no degrees were found
    std::string hemi;  // "N", "S" or "NotAvailable"
};

// A header's free-form position text as decimal degrees, N positive and S negative.
LatitudeResult latitude(const std::string& hdr_info);

}  // namespace kelvara
