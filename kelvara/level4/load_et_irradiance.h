#pragma once

#include <vector>

namespace kelvara {

struct LoadEtIrradianceResult {
    std::vector<double> solarwlV;  // wavelengths, nm
    std::vector<double> SE;  // mean extraterrestrial irradiance at each, as the file stores it
};

// The mean extraterrestrial solar spectrum that ET_SOLARSPEC chooses: "solar09.dat" for "09",
// "solar10.dat" otherwise, from the Kelvara directory. The file is a stream of numbers separated
// by white space, taken in (wavelength, irradiance) pairs. Both results are empty, after a
// console line, when the file is missing; and when it is damaged (text where a number belongs,
// an odd count, wavelengths not ascending, a wavelength or irradiance not positive and finite),
// after the line "load_et_irradiance: <path> is damaged: <what is wrong>", the table being named
// among the run's refused tables.
LoadEtIrradianceResult load_et_irradiance();

}  // namespace kelvara
