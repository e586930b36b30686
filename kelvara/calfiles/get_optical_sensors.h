#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The optical sensor kinds, as a row list: Lu, Ls, Ed, Es, Eu, Ld, Li, Lt.
platform::runtime::Value get_optical_sensors();

}  // namespace kelvara
