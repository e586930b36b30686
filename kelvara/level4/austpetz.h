#pragma once

#include <span>

namespace kelvara {

struct AustpetzResult {
    double Ku490 = 0;  // 1/m
    double Ku520 = 0;  // 1/m
};

// Diffuse attenuation of upwelling light at 490 and 520 nm from the ratio of one spectrum's
// values at 443 and 550 nm (K = A + B r^p, the real part for a negative ratio). `Lu_W` holds
// the wavelengths of `Lu` in nm, ascending; a reference wavelength outside them gives NaN.
AustpetzResult austpetz(std::span<const double> Lu, std::span<const double> Lu_W);

}  // namespace kelvara
