// The sliding least-squares fit behind the K values: ln(value) = intercept - K * depth, fitted
// for every wavelength at once in a window of samples that slides down a profile.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kelvara::regression {

struct ProfileFit {
    std::size_t rows = 0;      // depth samples (n)
    std::size_t cols = 0;      // wavelengths (m)
    std::vector<double> k;     // n x m, column-major: K of each sample, 1/m
    std::size_t surfRows = 0;  // windows not cut short at the top
    std::vector<double> surf;  // surfRows x m, column-major: e^intercept (the value at 0 m)
    bool failed = false;       // the inputs could not be fitted: k and surf hold NaN
};

// Fits the n x m profile `data` (column-major; values <= 0 count as 1e-7) against the n depths,
// one window of `integrationPoints` samples per sample (cut short at the ends), all wavelengths
// from running sums of one two-column system. The shallowest complete window whose values are
// all NaN is refitted without the rows that are NaN in more than half of the wavelengths, when
// fewer than half of its (more than 4) rows are. A window without two distinct finite depths, or
// a wavelength with a value that is not finite in it, gives NaN.
ProfileFit fitProfile(std::span<const double> data, std::size_t n, std::size_t m,
                      std::span<const double> depth, double integrationPoints);

// The fit of one set of rows of an n x m matrix of logarithms (column-major), computed directly:
// slope and intercept per column, NaN where the rows do not determine them.
void fitRows(std::span<const double> x, std::span<const double> logs, std::size_t n, std::size_t m,
             std::span<const std::size_t> rows, double* slope, double* intercept);

}  // namespace kelvara::regression
