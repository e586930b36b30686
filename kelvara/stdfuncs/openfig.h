#pragma once

#include <string>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// Opens a window from its layout file (filename, then optionally the policy "new" or "reuse"
// and the visibility "invisible", "visible" or "auto"), reusing the newest open instance under
// "reuse", places it on the screen and sets its visibility. Returns the figure.
double openfig(const platform::runtime::Args& args);
inline double openfig(const std::string& filename, const std::string& policy) {
    return openfig({platform::runtime::Value(filename), platform::runtime::Value(policy)});
}

// The single-instance key of a rebuilt layout file name.
std::string openfigToken(const std::string& rebuiltFileName);

}  // namespace kelvara
