#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

// The level cells after calibration, in the calibration's result order.
struct QntCalibrationResult {
    platform::runtime::Value fulltagC, tagDatC, SensorC, FormatsC, ExtC, UnitsC, DatC,
        Instrument_TypeC, Gain_switchesC, Gain_switch_recsC, DccC, TDccC, ASensorC, ADatC;
};

// Converts every channel of every sensor of the Level 1a level cells by its fit type into
// physical values. Per instrument it settles the dark mode (global AUTODARK, recorded as the
// ancillary entry "CALDARK"), the medium and shutter-dark offsets. A channel that cannot be
// calibrated is returned as NaN and reported on the console. DatC is taken over: a sensor's
// records are released as soon as its calibrated data replace them (when no one else holds them).
QntCalibrationResult qnt_calibration(
    const platform::runtime::Value& fulltagC, const platform::runtime::Value& tagDatC,
    const platform::runtime::Value& SensorC, const platform::runtime::Value& FormatsC,
    const platform::runtime::Value& ExtC, const platform::runtime::Value& UnitsC,
    const platform::runtime::Value& GainsC, const platform::runtime::Value& PolyTypeC,
    const platform::runtime::Value& CalCoefC, platform::runtime::Value DatC,
    const platform::runtime::Value& StartPosC, const platform::runtime::Value& Instrument_TypeC,
    const platform::runtime::Value& ASensorC, const platform::runtime::Value& ADatC);

}  // namespace kelvara
