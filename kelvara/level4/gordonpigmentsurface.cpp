#include "kelvara/level4/gordonpigmentsurface.h"

#include <cmath>
#include <complex>
#include <span>

#include "kelvara/level4/pigment_surface.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// Chlorophyll (ug/l) from the ratio of Lwn at 500 and 560 nm.
double localChlorophyllCalculation(std::span<const double> Lwn,
                                   std::span<const double> wavelengths) {
    const double data500 = level4::bandValue(Lwn, wavelengths, 500);
    const double data560 = level4::bandValue(Lwn, wavelengths, 560);
    const double ratio = data500 / data560;
    // A negative ratio has a complex power, of which the real part counts.
    return 3.64 * (ratio < 0 ? std::real(std::pow(std::complex<double>(ratio), -2.62))
                             : std::pow(ratio, -2.62));
}

const level4::SurfacePigment kGordon88{"GordonPigmentSurface",
                                       "Gordon 88 surface chlorophyll could not be calculated.",
                                       "Lwn_",
                                       "Gordon_88_Chl",
                                       " Chla > 1 ug/l",
                                       localChlorophyllCalculation,
                                       {500, 560}};

}  // namespace

void gordonpigmentsurface(const Products& products, level4::ChlorophyllGroup& group,
                          const level4::LightSource* light) {
    level4::surfacePigment(products, group, kGordon88, light);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void gordonpigmentsurface() {
    level4::registerSurfacePigment("gordonpigmentsurface", kGordon88, "Lwn", 93);
}
}  // namespace entries

}  // namespace kelvara
