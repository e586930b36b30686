#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// Irradiance reflectance profiles, 100 EU / ED in per cent, of every profiler's downcast at the
// depths both sensors hold: one table "RFL" per profiler in the vgroup "Reflectance Profiles"
// of the open Level 4 file `id_hdf`, one field per EU channel.
void reflectanceprofile(const platform::runtime::Value& Instrument,
                        const platform::runtime::Value& id_hdf);

}  // namespace kelvara
