#pragma once

namespace kelvara {

// Reads the parameter set at PARAMETERS_PATH into the 47 parameter globals and sets
// LOADED_PARAMETERS to 1. Errors (missing file, a parameter without default missing from the
// file) go to the caller.
void loadparameters();

}  // namespace kelvara
