// Which buttons of the main window can be pressed, from the loaded context and parameter set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

// Sets the Edit and Delete buttons and the ten processing buttons from LOADED_INSTRUMENT,
// LOADED_PARAMETERS and MULTICAST. A button whose functions this build lacks stays off, its
// tooltip naming what is missing.
void setprocessingstate(const platform::runtime::Value& handles);

// The functions a processing button or editor button calls that this build lacks.
std::vector<std::string> missingFunctionsOf(std::string_view tag);
// The tooltip of a control whose functions are missing ("" when none is).
std::string unavailableTooltip(const std::vector<std::string>& missing);

}  // namespace kelvara
