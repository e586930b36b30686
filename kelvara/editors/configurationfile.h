// The instrument-context editor window: creates a context from calibration and
// telemetry-definition files and packages, edits a stored one or imports a context file, and
// saves it under "Instruments" in the data folder.
#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// configurationfile(1 | 2, name | 3) opens the editor in New, Edit or Import mode;
// configurationfile(local name, hObject, eventdata, handles) runs a callback of the window.
// Every call first sets the eight head-distance globals.
platform::runtime::Results configurationfile(int nargout, const platform::runtime::Args& args);

}  // namespace kelvara
