/*
 * Fits a straight line by least squares and gives the standard errors of both coefficients, to C++
 * callers and through one registered entry point. The entry point turns its two arguments into
 * vectors, calls the same function and returns the four numbers in the order of the result's
 * fields. Samples that hold NaN or differ in count give NaN and a console line, not an error.
 */
#include "kelvara/multicast/regress2.h"

#include <cmath>
#include <vector>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "platform/runtime/value.h"

namespace kelvara {

namespace {

bool holdsNaN(std::span<const double> v) {
    for (const double d : v)
        if (std::isnan(d)) return true;
    return false;
}

}  // namespace

Regress2Result regress2(std::span<const double> x, std::span<const double> y) {
    // The early returns below hand back this value, so all four fields must start as NaN.
    Regress2Result r{NAN, NAN, NAN, NAN};
    if (holdsNaN(x)) {
        platform::runtime::print(
            "regress2: warning NaN values regression X vector in detected, returning NaN for "
            "regression\r\n");
        return r;
    }
    if (holdsNaN(y)) {
        platform::runtime::print(
            "regress2: warning NaN values regression Y vector in detected, returning NaN for "
            "regression\r\n");
        return r;
    }
    // Has to precede the sums, which index y by the count of x.
    if (x.size() != y.size()) {
        platform::runtime::printLine("regress: *** error x and y must be the same size");
        return r;
    }
    const std::size_t n = x.size();
    // A'A = [n sx; sx sxx] and A'B = [sy; sxy]; X1 = inv(A'A) A'B.
    double sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (std::size_t k = 0; k < n; ++k) {
        sx += x[k];
        sxx += x[k] * x[k];
        sy += y[k];
        sxy += x[k] * y[k];
    }
    const double N = static_cast<double>(n);
    const double det = N * sxx - sx * sx;
    // Entries of the symmetric 2 by 2 inverse. For x = 0, 1, 2 and y = 1, 3, 5 the sums sx, sxx,
    // sy, sxy are 3, 5, 9, 13 and det is 6, so b = 7.5 - 6.5 = 1 and m = -4.5 + 6.5 = 2.
    const double i11 = sxx / det, i12 = -sx / det, i22 = N / det;
    r.b = i11 * sy + i12 * sxy;
    r.m = i12 * sy + i22 * sxy;

    const double xbar = sx / N;
    double Sxx = 0, Sresidual = 0;
    for (std::size_t k = 0; k < n; ++k) {
        Sxx += (x[k] - xbar) * (x[k] - xbar);
        const double e = y[k] - (x[k] * r.m + r.b);
        Sresidual += e * e;
    }
    // Two coefficients were fitted, so N - 2 degrees of freedom are left.
    const double MSE = Sresidual / (N - 2);
    const double std_err = std::sqrt(MSE);
    r.std_err_m = std_err / std::sqrt(Sxx);
    r.std_err_b = std_err * std::sqrt((Sxx + N * xbar * xbar) / (N * Sxx));
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

std::vector<double> samples(const Value& v) {
    // An empty value passes whatever its class.
    if (!v.isNumberLike() && !v.isEmpty()) platform::runtime::wrongClass("numeric", v.className());
    const auto n = v.numbers();
    return {n.begin(), n.end()};
}

void registerRegress2() {
    platform::runtime::registerEntryPoint({
        "regress2",
        [](int, const Args& args) -> Results {
            if (args.size() < 2) platform::runtime::notEnoughInputs();
            const Regress2Result r = regress2(samples(args[0]), samples(args[1]));
            return {Value(r.m), Value(r.b), Value(r.std_err_m), Value(r.std_err_b)};
        },
        2,
        4,
        "regress2",
        36,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void regress2() {
    registerRegress2();
}
}  // namespace entries

}  // namespace kelvara
