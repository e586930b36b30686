// Numeric built-in functions of the array language: interpolation, medians and extremes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::runtime {

// interp1(x, y, xi, method[, "extrap"]): one-dimensional interpolation of the samples y given at
// the strictly increasing or decreasing abscissae x. Methods "linear" and "spline" (cubic spline
// with not-a-knot ends; two points give the line, three the parabola through them). Points outside
// the range of x are NaN unless `extrapolate`, which continues the end pieces.
// Both methods give a point that is one of the abscissae that sample itself, exactly, whatever
// its neighbours hold (with "linear" a NaN sample makes only the pieces beside it NaN).
std::vector<double> interp1(std::span<const double> x, std::span<const double> y,
                            std::span<const double> xi, std::string_view method = "linear",
                            bool extrapolate = false);

// interp1(x, y, xi, "linear"[, "extrap"]) for many sample vectors y over the same x and xi: the
// pieces are found once, so each vector costs one pass. The same checks and values as interp1.
class Interp1Linear {
  public:
    Interp1Linear(std::span<const double> x, std::span<const double> xi, bool extrapolate = false);
    std::vector<double> operator()(std::span<const double> y) const;

  private:
    // Sample `from`, moved by `t` along the piece of width `h` towards sample `to`; a knot
    // (t == 0) takes its sample alone. NaN where the point has no piece.
    struct Piece {
        std::size_t from = 0, to = 0;
        double t = 0, h = 1;
        bool inside = false;
    };
    std::size_t n_;
    std::vector<Piece> pieces_;
};

// median of the values (NaN propagates as a value like any other; empty gives NaN): the middle of
// the sorted values, or the mean of the two middle values for an even count.
double median(std::span<const double> values);
// The same, worked out in place: the values are left reordered. For a caller whose values are a
// scratch array of its own, so a long series is not copied once more.
double medianInPlace(std::span<double> values);

// [m, i] = max(v) and [m, i] = min(v) of a vector: the largest (smallest) value and the position
// (from 0) of its first occurrence, NaN passed over; a vector of NaN only gives NaN at position
// 0, an empty one nothing.
struct Extreme {
    double value;
    std::size_t index;
};
std::optional<Extreme> max(std::span<const double> values);
std::optional<Extreme> min(std::span<const double> values);

}  // namespace platform::runtime
