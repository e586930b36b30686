// Spectra of two sensors meet at their wavelengths, not at their positions: each wavelength of
// one takes the value of the nearest channel of the other within 2 nm, or NaN with a line.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kelvara::level4 {

// The widest gap between two channels that still count as the same wavelength (nm).
inline constexpr double kPairingTolerance = 2.0;

// For each target wavelength the value of the nearest source wavelength (the first of equally
// near ones) within the tolerance, else NaN; the unmatched targets are appended to `missing`.
// Source wavelengths without a value count as absent.
std::vector<double> pairByWavelength(std::span<const double> target, std::span<const double> source,
                                     std::span<const double> values, std::vector<double>& missing);

// The console line for unmatched wavelengths, nothing when there are none:
// "<product>: no <what> within 2 nm for <table> at 412.00, 443.00 nm; NaN there".
void reportUnpaired(const std::vector<double>& missing, const std::string& product,
                    const std::string& what, const std::string& table);

}  // namespace kelvara::level4
