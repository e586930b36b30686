#pragma once

#include "kelvara/level1b/instrument_set.h"

namespace kelvara {

// Adds, per instrument, channel 1 of its SAMPLE sensor to channel 1 of its TIMER sensor (names
// matched by upper-cased prefix), in the set's data. Instruments lacking either sensor pass
// through.
void sampledelaycorrection(InstrumentSet& instruments);

}  // namespace kelvara
