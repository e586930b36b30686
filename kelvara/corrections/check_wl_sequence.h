#pragma once

#include "kelvara/level1b/instrument_set.h"

namespace kelvara {

// Folds later heads of one radiometric kind into the first head of their instrument, then puts
// the channels of every sensor of a kind into ascending wavelength order (channel names,
// units and data moving together). An inconsistent sensor raises an error and leaves the set as
// it was; only the sensor names, channel labels, units and data change.
void check_wl_sequence(InstrumentSet& instruments);

}  // namespace kelvara
