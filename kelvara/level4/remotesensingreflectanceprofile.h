#pragma once

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Remote-sensing reflectance profiles, LU / ED per steradian, of every profiler's downcast at
// the depths both sensors hold: one table "RSR" per profiler in the vgroup "Remote Sensing
// Reflectance Profiles" of the open Level 4 file, one field per ED channel.
void remotesensingreflectanceprofile(const platform::runtime::Value& Instrument, hdf4::File& file);

}  // namespace kelvara
