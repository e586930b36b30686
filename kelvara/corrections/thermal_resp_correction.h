#pragma once

#include "hyperspectral.h"
#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Corrects the sensors of kinds parnameC on every hyperspectral instrument ("FRAMETYPE"
// "SHUTTERLIGHT") of instrTypeIndex for the spectrometer temperature: each value is multiplied
// by (1 + (tcal - tref)·c) / (1 + (T - tref)·c), c the channel's thermal coefficient from the
// "THERMAL_RESP" calibration line, tcal the "CALTEMP" identifier and T the frame's SPECTEMP.
HyperspectralCorrectionResult thermal_resp_correction(
    const platform::runtime::Value& instrTypeIndex, const platform::runtime::Value& parnameC,
    const InstrumentSet& instruments);

}  // namespace kelvara
