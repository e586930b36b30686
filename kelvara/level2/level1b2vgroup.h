#pragma once

#include <string>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes one instrument as the vgroup modeS (class "NONE") of the open file: its attributes,
// then one vdata per sensor. Optical sensors keep the channels inside OUT_MIN_WLEN..OUT_MAX_WLEN
// and, on a "ShutterDark" instrument, are named with "_DARK". The arguments are the
// instrument's own elements of the level cells.
hdf4::Status level1b2vgroup(const std::string& modeS, const platform::runtime::Value& DatC,
                            const platform::runtime::Value& SensorC,
                            const platform::runtime::Value& ExtC,
                            const platform::runtime::Value& UnitsC,
                            const platform::runtime::Value& ASensorC,
                            const platform::runtime::Value& ADataC, hdf4::File& file);

}  // namespace kelvara
