#pragma once

#include <string>

namespace kelvara {

// "OPTIC" for the radiometric sensor kinds (upper-cased name LU, LD, LT, EU, ED, LS, ES or EF),
// "ANCILLARY" for every other sensor.
std::string define_optic_vdata_type(const std::string& SenS);

}  // namespace kelvara
