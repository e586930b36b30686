#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Irradiance reflectance profiles, 100 EU / ED in per cent, of every profiler's downcast at the
// depths both sensors hold: one table "RFL" per profiler in the vgroup "Reflectance Profiles"
// of the open Level 4 file, one field per EU channel.
void reflectanceprofile(const platform::runtime::Value& Instrument, hdf4::File& file);

}  // namespace kelvara
