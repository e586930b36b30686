#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct CheckWlSequenceResult {
    platform::runtime::Value SensorC, ExtC, UnitsC, DatC;
};

// Folds later heads of one radiometric kind into the first head of their instrument, then puts
// the channels of every sensor of a kind into ascending wavelength order (channel names,
// units and data moving together). Works on copies; an inconsistent sensor raises an error.
CheckWlSequenceResult check_wl_sequence(const platform::runtime::Value& SensorC,
                                        const platform::runtime::Value& ExtC,
                                        const platform::runtime::Value& UnitsC,
                                        const platform::runtime::Value& DatC);

}  // namespace kelvara
