#pragma once

#include <span>
#include <vector>

namespace kelvara {

// The Morel 2001 spectral diffuse attenuation K(l) = Kw(l) + chi(l) Chl^e(l) at the wavelengths
// `Lu_W` (nm, rounded to whole numbers), with Chl the mean of the model inverted at 490 nm from
// `Ku490` and at 520 nm from `Ku520`. The coefficients come from "MOR2001KW.FIT",
// "MOR2001CHI.FIT" and "MOR2001EPS.FIT" in the Kelvara directory (one row per nm from 350 nm),
// read on every call. Wavelengths outside 350 to 700 nm give 0. Empty when a table cannot be
// used (after its console line, and an error box that nobody waits for while windows are in use)
// or when `Lu_W` is empty. A negative Chl gives the real part of the complex model.
std::vector<double> invert_morel(std::span<const double> Lu_W, double Ku490, double Ku520);

}  // namespace kelvara
