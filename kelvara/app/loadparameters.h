#pragma once

namespace kelvara {

// Reads the parameter set at PARAMETERS_PATH into the 47 parameter globals and sets
// LOADED_PARAMETERS to 1. Errors (missing file, a parameter without default missing from the
// file) go to the caller. A set holding a value its parameter does not admit is refused with one
// console line per such value, naming the set, the parameter and the value, and the error
// parameter_catalogue::kRefused; no global changes then.
void loadparameters();

}  // namespace kelvara
