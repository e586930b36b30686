#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes every IOP-sensor element into its own vgroup of the Level 2s file.
void level2secosensordataintegration(const platform::runtime::Value& EcoSensor, hdf4::File& file,
                                     const platform::runtime::Value& Coordinates);

}  // namespace kelvara
