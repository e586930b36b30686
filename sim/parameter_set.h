// A complete processing-parameter set as the parameter editor stores it: 47 lower-case
// variables, switches as "ON"/"OFF", typed values as text, resolutions as numbers.
#pragma once

#include <string>

#include "platform/runtime/matfile.h"

namespace sim {

// The set used by the samples and the end-to-end tests: calibration darks, no multicast,
// automatic profile editing and no surface editing, so a batch run needs no person; Level 2s
// also writes SeaBASS files.
platform::runtime::MatVariables standardParameterSet();

// The same with multicast processing on and a pressure window (0.5 to 10 dbar) that holds the
// sample's drops.
platform::runtime::MatVariables multicastParameterSet();

}  // namespace sim
