#pragma once

#include "hyperspectral.h"
#include "kelvara/level1b/instrument_set.h"
#include "platform/runtime/value.h"

namespace kelvara {

// Removes spectral stray light from the sensors of kinds parnameC on every hyperspectral
// instrument ("FRAMETYPE" "SHUTTERLIGHT") of instrTypeIndex: the calibrated values are turned
// back into counts, multiplied by the sensor's own 255-pixel matrix (or the generic one, or the
// block of pixels its channels cover) and calibrated again.
// Of the instruments, their sensors' names, channel labels and data and their ancillary
// attributes are read.
HyperspectralCorrectionResult stray_light_correction(const platform::runtime::Value& instrTypeIndex,
                                                     const platform::runtime::Value& parnameC,
                                                     const InstrumentSet& instruments);

namespace stray_light {

// First and last pixel (from 1) of the matrix block for channels from firstWavelength to
// lastWavelength, count of them; an error when the block leaves pixels 1 to 255.
struct PixelRange {
    long start = 0;
    long end = 0;
};
PixelRange pixelRange(double firstWavelength, double lastWavelength, std::size_t count);

}  // namespace stray_light

}  // namespace kelvara
