#include "builtins_numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "errors.h"

namespace platform::runtime {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Index of the piece that serves xi: the interval [x[k], x[k+1]] holding it, the end pieces
// outside. x is strictly increasing and has at least two points.
std::size_t pieceOf(std::span<const double> x, double xi) {
    const std::size_t n = x.size();
    if (xi <= x[0]) return 0;
    if (xi >= x[n - 1]) return n - 2;
    auto it = std::upper_bound(x.begin(), x.end(), xi);
    return static_cast<std::size_t>(it - x.begin()) - 1;
}

// Slopes at the knots of the not-a-knot cubic spline (n >= 4), from the tridiagonal system of
// the continuity conditions with the not-a-knot conditions in the first and last rows.
std::vector<double> splineSlopes(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = x.size();
    std::vector<double> dx(n - 1), dd(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        dx[i] = x[i + 1] - x[i];
        dd[i] = (y[i + 1] - y[i]) / dx[i];
    }
    std::vector<double> sub(n, 0.0), diag(n, 0.0), sup(n, 0.0), rhs(n, 0.0);
    diag[0] = dx[1];
    sup[0] = dx[0] + dx[1];
    rhs[0] = ((dx[0] + 2 * sup[0]) * dx[1] * dd[0] + dx[0] * dx[0] * dd[1]) / sup[0];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        sub[i] = dx[i];
        diag[i] = 2 * (dx[i - 1] + dx[i]);
        sup[i] = dx[i - 1];
        rhs[i] = 3 * (dx[i] * dd[i - 1] + dx[i - 1] * dd[i]);
    }
    const double a = dx[n - 2], b = dx[n - 3];
    sub[n - 1] = a + b;
    diag[n - 1] = b;
    rhs[n - 1] = (a * a * dd[n - 3] + (2 * (a + b) + a) * b * dd[n - 2]) / (a + b);
    // Thomas algorithm.
    for (std::size_t i = 1; i < n; ++i) {
        const double m = sub[i] / diag[i - 1];
        diag[i] -= m * sup[i - 1];
        rhs[i] -= m * rhs[i - 1];
    }
    std::vector<double> s(n);
    s[n - 1] = rhs[n - 1] / diag[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) s[i] = (rhs[i] - sup[i] * s[i + 1]) / diag[i];
    return s;
}

// The abscissae's checks, in interp1's order after the count and method: whether they decrease.
bool checkedDecreasing(std::span<const double> x) {
    if (x.size() < 2)
        error("Zorvat:interp1:NotEnoughPts", "There should be at least two data points.");
    for (double v : x)
        if (std::isnan(v)) error("Zorvat:interp1:NaNinX", "NaN is not an appropriate value for X.");
    bool increasing = true, decreasing = true;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        increasing = increasing && x[i + 1] > x[i];
        decreasing = decreasing && x[i + 1] < x[i];
    }
    if (!increasing && !decreasing)
        error("Zorvat:interp1:NonMonotonicX",
              "The data abscissae should be distinct and monotonic.");
    return !increasing;
}

// The not-a-knot cubic spline through increasing abscissae (two points give the line, three the
// parabola).
std::vector<double> splineIncreasing(std::span<const double> x, std::span<const double> y,
                                     std::span<const double> xi, bool extrapolate) {
    const std::size_t n = x.size();
    std::vector<double> out(xi.size(), kNaN);
    std::vector<double> slopes;
    if (n >= 4) slopes = splineSlopes(x, y);
    for (std::size_t j = 0; j < xi.size(); ++j) {
        const double v = xi[j];
        if (std::isnan(v)) continue;
        if (!extrapolate && (v < x[0] || v > x[n - 1])) continue;
        const std::size_t k = pieceOf(x, v);
        // A knot is its sample: the polynomial evaluated there would carry the rounding of its
        // neighbours, which moves a value near zero by far more than its own size.
        if (v == x[k] || v == x[k + 1]) {
            out[j] = v == x[k] ? y[k] : y[k + 1];
            continue;
        }
        const double h = x[k + 1] - x[k];
        const double t = v - x[k];
        const double d = (y[k + 1] - y[k]) / h;
        if (n == 2) {
            out[j] = y[k] + t * d;
        } else if (n == 3) {
            // The parabola through the three points, in Newton form.
            const double d2 =
                ((y[2] - y[1]) / (x[2] - x[1]) - (y[1] - y[0]) / (x[1] - x[0])) / (x[2] - x[0]);
            out[j] = y[0] + (v - x[0]) * ((y[1] - y[0]) / (x[1] - x[0]) + (v - x[1]) * d2);
        } else {
            const double c3 = (3 * d - 2 * slopes[k] - slopes[k + 1]) / h;
            const double c4 = (slopes[k] + slopes[k + 1] - 2 * d) / (h * h);
            out[j] = y[k] + t * (slopes[k] + t * (c3 + t * c4));
        }
    }
    return out;
}

}  // namespace

Interp1Linear::Interp1Linear(std::span<const double> x, std::span<const double> xi,
                             bool extrapolate)
    : n_(x.size()) {
    const bool decreasing = checkedDecreasing(x);
    std::vector<double> rx;
    if (decreasing) rx.assign(x.rbegin(), x.rend());
    const std::span<const double> up = decreasing ? std::span<const double>(rx) : x;
    // Position in the caller's order of sample k of the increasing abscissae.
    const auto original = [&](std::size_t k) { return decreasing ? n_ - 1 - k : k; };
    pieces_.reserve(xi.size());
    // Points in order (a grid) mostly fall in the piece of the point before or the next one:
    // looked at first, they spare a search that would find the same piece.
    std::size_t last = 0;
    const auto pieceNear = [&](double v) {
        for (std::size_t k = last; k < last + 2 && k + 2 < n_; ++k)
            if (up[k] <= v && v < up[k + 1] && v > up[0]) return last = k;
        return last = pieceOf(up, v);
    };
    for (double v : xi) {
        Piece p;
        if (!std::isnan(v) && (extrapolate || (v >= up[0] && v <= up[n_ - 1]))) {
            const std::size_t k = pieceNear(v);
            p = {original(k), original(k + 1), v - up[k], up[k + 1] - up[k], true};
            // The end knot of the last piece is a knot as much as any other.
            if (v == up[k + 1]) p = {original(k + 1), original(k), 0, p.h, true};
        }
        pieces_.push_back(p);
    }
}

std::vector<double> Interp1Linear::operator()(std::span<const double> y) const {
    if (y.size() != n_)
        error("Zorvat:interp1:YInvalidNumRows", "X and Y must be of the same length.");
    std::vector<double> out(pieces_.size(), kNaN);
    for (std::size_t j = 0; j < pieces_.size(); ++j) {
        const Piece& p = pieces_[j];
        if (!p.inside) continue;
        out[j] = p.t == 0 ? y[p.from] : y[p.from] + p.t * ((y[p.to] - y[p.from]) / p.h);
    }
    return out;
}

std::vector<double> interp1(std::span<const double> x, std::span<const double> y,
                            std::span<const double> xi, std::string_view method, bool extrapolate) {
    if (x.size() != y.size())
        error("Zorvat:interp1:YInvalidNumRows", "X and Y must be of the same length.");
    if (x.size() < 2)
        error("Zorvat:interp1:NotEnoughPts", "There should be at least two data points.");
    const bool spline = method == "spline";
    if (!spline && method != "linear") error("Zorvat:interp1:InvalidMethod", "Invalid method.");
    if (!spline) return Interp1Linear(x, xi, extrapolate)(y);
    if (!checkedDecreasing(x)) return splineIncreasing(x, y, xi, extrapolate);
    std::vector<double> rx(x.rbegin(), x.rend()), ry(y.rbegin(), y.rend());
    return splineIncreasing(rx, ry, xi, extrapolate);
}

double median(std::span<const double> values) {
    std::vector<double> v(values.begin(), values.end());
    return medianInPlace(v);
}

double medianInPlace(std::span<double> v) {
    if (v.empty()) return kNaN;
    for (double d : v)
        if (std::isnan(d)) return kNaN;
    const std::size_t n = v.size(), mid = n / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (n % 2 == 1) return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2;
}

namespace {

// The first value that `better` prefers to every other, NaN passed over.
template <class Better>
std::optional<Extreme> extreme(std::span<const double> values, Better better) {
    if (values.empty()) return std::nullopt;
    Extreme e{values[0], 0};
    for (std::size_t k = 1; k < values.size(); ++k)
        if (!std::isnan(values[k]) && (std::isnan(e.value) || better(values[k], e.value)))
            e = {values[k], k};
    return e;
}

}  // namespace

std::optional<Extreme> max(std::span<const double> values) {
    return extreme(values, [](double a, double b) { return a > b; });
}

std::optional<Extreme> min(std::span<const double> values) {
    return extreme(values, [](double a, double b) { return a < b; });
}

}  // namespace platform::runtime
