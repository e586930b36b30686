// Keeps the parameter-set popup, the selection globals, the loaded set, the buttons and the
// start-up file in step with the list of parameter sets.
#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace kelvara {

// Reads "parameters.icf", fills `popupParameters`, selects parametersName (the first listed
// set when it is not listed), loads it, refreshes the buttons and remembers the name in
// "startupparameters.icf". Returns 1 when the list file cannot be opened (nothing changes),
// else 0. A failing load raises after the popup and names were set.
double updatepopupparameters(const std::string& parametersName,
                             const platform::runtime::Value& handles);

}  // namespace kelvara
