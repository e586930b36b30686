#pragma once

#include <cstddef>
#include <string>

#include "kelvara/level1b/instrument_set.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Writes instrument j (from 0) of the set as a vgroup of the open file named by its type (class
// "NONE"): its attributes, then one vdata per sensor. Optical sensors keep the channels inside
// OUT_MIN_WLEN..OUT_MAX_WLEN and, on a "ShutterDark" instrument, are named with "_DARK".
hdf4::Status level1b2vgroup(const InstrumentSet& instruments, std::size_t j, hdf4::File& file);

}  // namespace kelvara
