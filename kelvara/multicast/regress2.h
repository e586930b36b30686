#pragma once

#include <span>

namespace kelvara {

struct Regress2Result {
    double m;          // slope
    double b;          // intercept
    double std_err_m;  // standard error of the slope
    double std_err_b;  // standard error of the intercept
};

// Least-squares line y = m x + b through the paired samples, by the normal equations. A NaN in x
// (tested first) or in y, or samples of different counts, give NaN for all four after a console
// line. Fewer than two distinct x values or exactly two samples give what the arithmetic gives
// (NaN or infinite); callers that need a usable fit check their samples first.
Regress2Result regress2(std::span<const double> x, std::span<const double> y);

}  // namespace kelvara
