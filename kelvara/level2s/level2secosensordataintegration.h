#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes one vgroup "ECO Series IOP" per element of the IOP-sensor record, chosen by the
// element's measurement mode: free-fall elements put their down-cast streams on the master depth
// grid, surface elements every stream on the reference's master time grid (on their own sample
// times when there is none, which a console line says). An element of neither mode writes
// nothing and says so.
void level2secosensordataintegration(const platform::runtime::Value& EcoSensor, hdf4::File& file,
                                     const platform::runtime::Value& Coordinates);

}  // namespace kelvara
