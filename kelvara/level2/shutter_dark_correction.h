#pragma once

#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Subtracts from each sensor of parnameC in the light instruments the dark sensor of the same
// name, splined (not-a-knot) onto the light times; the k-th light instrument carrying a sensor
// pairs with the k-th dark instrument carrying it. Light frames after the largest time or with a
// NaN time leave every sensor of their instrument. NaN dark points drop out of their channel's
// spline; a channel with fewer than two left stays uncorrected. Darks of instruments flagged in
// dark_deglitch_flagV are deglitched first and marked "SHUTTER_DARK_DEGLITCH"; each light
// instrument records its corrected sensors as "SHUTTER_DARK_CORRECTED". Gives the instruments
// corrected: a light instrument's frame positions lose the frames its sensors lose, so every
// sensor of an instrument keeps indexing the same records.
InstrumentSet shutter_dark_correction(const platform::runtime::Value& parnameC,
                                      const platform::runtime::Value& coordat1C,
                                      const platform::runtime::Value& coorExt1M,
                                      const platform::runtime::Value& light_prof_ind,
                                      const platform::runtime::Value& dark_prof_ind,
                                      const platform::runtime::Value& dark_deglitch_flagV,
                                      const platform::runtime::Value& coord_posframe_instrindV,
                                      const InstrumentSet& instruments);

// The front ends per instrument kind: light and dark instruments of the kind, their pairing by
// count, the coordinate table, then shutter_dark_correction; the profiler front end then
// synchronises the profilers' timers. They take the kind's instrument numbers (from 1) and give
// the instruments corrected.
using ShutterDarkFrontEnd = InstrumentSet(const platform::runtime::Value& selection,
                                          const InstrumentSet& instruments);
ShutterDarkFrontEnd profiler_shutter_dark_correction;
ShutterDarkFrontEnd reference_shutter_dark_correction;
ShutterDarkFrontEnd dks_shutter_dark_correction;

}  // namespace kelvara
