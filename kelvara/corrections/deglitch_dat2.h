#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct DeglitchDat2Result {
    platform::runtime::Value Dat1C;           // frames flagged as glitches removed
    platform::runtime::Value crit_final_ind;  // the flagged frames, ascending (1-based)
};

// Flags frames of instrument ins_ind (1-based) whose frame-to-frame ratio departs from the
// channel's median ratio by more than NoiseThresh robust spreads, pooled over all sensors but
// FRAME and TILT, and deletes them from every channel of the instrument. A pressure window
// (PRES sensor, both levels given) restricts the deletion; flags covering every frame delete
// nothing and raise the "Data Reading Error" box.
DeglitchDat2Result deglitch_dat2(const platform::runtime::Value& Sensor1C,
                                 const platform::runtime::Value& Ext1C,
                                 platform::runtime::Value Dat1C, double NoiseThresh, double ins_ind,
                                 const platform::runtime::Value& first_pres_level,
                                 const platform::runtime::Value& last_pres_level);

}  // namespace kelvara
