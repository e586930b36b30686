#include "kelvara/level4/seabamoc2pigmentsurface.h"

#include <cmath>
#include <complex>
#include <span>

#include "kelvara/level4/pigment_surface.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// Chlorophyll (ug/l) from the cubic in log10 of the Rrs ratio 490 / 555 nm.
double localChlorophyllCalculation(std::span<const double> Rsr,
                                   std::span<const double> wavelengths) {
    const double data490 = level4::bandValue(Rsr, wavelengths, 490);
    const double data555 = level4::bandValue(Rsr, wavelengths, 555);
    const double ratio = data490 / data555;
    const auto estimate = [](auto R) {
        return std::pow(decltype(R)(10),
                        ((0.2974 - 2.2429 * R) + 0.8358 * R * R) - 0.0077 * R * R * R) -
               0.0929;
    };
    // A negative ratio has a complex logarithm, of which the estimate's real part counts.
    if (ratio < 0) return std::real(estimate(std::log10(std::complex<double>(ratio))));
    return estimate(std::log10(ratio));
}

const level4::SurfacePigment kSeabamOc2{"SeabamOC2PigmentSurface",
                                        "SeaBAM OC2 surface chlorophyll could not be calculated.",
                                        "Rsr_LU_",
                                        "SeaBAM_OC2_Chl",
                                        "",
                                        localChlorophyllCalculation,
                                        {490, 555}};

}  // namespace

void seabamoc2pigmentsurface(const Products& products, level4::ChlorophyllGroup& group,
                             const level4::LightSource* light) {
    level4::surfacePigment(products, group, kSeabamOc2, light);
}

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void seabamoc2pigmentsurface() {
    level4::registerSurfacePigment("seabamoc2pigmentsurface", kSeabamOc2, "Rsr", 1);
}
}  // namespace entries

}  // namespace kelvara
