// The one reader behind `latitude` and `longitud`: free-form position texts such as "33 30 S",
// "33:30:36N" or "-33.5" as signed decimal degrees and the hemisphere letter found in them.
#pragma once

#include <string>

namespace kelvara {

struct PositionText {
    double degrees;
    std::string hemi;  // the positive or negative letter, or "NotAvailable"
};

// `positive` and `negative` are the hemisphere letters looked for, in that order; `name` starts
// the console messages ("latitude", "longitude").
PositionText readPositionText(const std::string& text, char positive, char negative,
                              const std::string& name);

}  // namespace kelvara
