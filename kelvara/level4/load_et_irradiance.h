#pragma once

#include <vector>

namespace kelvara {

struct LoadEtIrradianceResult {
    std::vector<double> solarwlV;  // wavelengths, nm
    std::vector<double> SE;  // mean extraterrestrial irradiance at each, as the file stores it
};

// The mean extraterrestrial solar spectrum that ET_SOLARSPEC chooses: "solar09.dat" for "09",
// "solar10.dat" otherwise, from the Kelvara directory. The file is a stream of numbers taken in
// (wavelength, irradiance) pairs up to the first text that is not a number. Both results are
// empty, after a console line, when the file is missing or begins with no number.
LoadEtIrradianceResult load_et_irradiance();

}  // namespace kelvara
