#include "kelvara/level2/calculate_abs_tilt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr double kPi = 3.141592653589793;

double squaredTangent(double degrees) {
    const double t = std::tan(degrees * kPi / 180);
    return t * t;
}

double tiltOfSquares(double sum) {
    return std::atan(std::sqrt(sum)) * 180 / kPi;
}

// A function's results kept by the exact bits of its argument, one per slot of a table: a tilt is
// calibrated from integer counts, so a record of a million frames holds a few thousand distinct
// readings, and each costs its tangent once. A hit gives the double the function gave; every
// slot starts out holding f(0), so a look-up needs no flag.
template <double (*F)(double)>
class ExactMemo {
  public:
    // At most 2^maxBits slots, fewer for a short series.
    ExactMemo(std::size_t count, int maxBits)
        : bits_(std::clamp(static_cast<int>(std::bit_width(count)), 4, maxBits)),
          slots_(std::size_t{1} << bits_, Slot{0, F(0.0)}) {}

    double operator()(double x) {
        const auto key = std::bit_cast<std::uint64_t>(x);
        Slot& s = slots_[(key * 0x9E3779B97F4A7C15ull) >> (64 - bits_)];
        if (s.key != key) s = {key, F(x)};
        return s.value;
    }

  private:
    struct Slot {
        std::uint64_t key;
        double value;
    };
    int bits_;
    std::vector<Slot> slots_;
};

// The tilts of pairs of readings by the exact bits of both: a record's two axes repeat their
// pairs too, and a pair met again costs one look-up instead of three. A pair first met takes the
// squared tangents and the tilt from their own memos. Every slot starts out holding the pair
// (0, 0).
class PairMemo {
  public:
    PairMemo(std::size_t count, int maxBits)
        : bits_(std::clamp(static_cast<int>(std::bit_width(count)), 4, maxBits)),
          tangent_(count, maxBits - 2),
          tilt_(count, maxBits),
          slots_(std::size_t{1} << bits_, Slot{0, 0, tiltOfSquares(2 * squaredTangent(0.0))}) {}

    double operator()(double x, double y) {
        const auto kx = std::bit_cast<std::uint64_t>(x), ky = std::bit_cast<std::uint64_t>(y);
        Slot& s =
            slots_[((kx * 0x9E3779B97F4A7C15ull) ^ (ky * 0xC2B2AE3D27D4EB4Full)) >> (64 - bits_)];
        if (s.x != kx || s.y != ky) s = {kx, ky, tilt_(tangent_(x) + tangent_(y))};
        return s.value;
    }

  private:
    struct Slot {
        std::uint64_t x, y;
        double value;
    };
    int bits_;
    ExactMemo<squaredTangent> tangent_;
    ExactMemo<tiltOfSquares> tilt_;
    std::vector<Slot> slots_;
};

}  // namespace

Value calculate_abs_tilt(const Value& tiltC) {
    if (!tiltC.isCell()) platform::runtime::notACell();
    if (tiltC.isEmpty()) platform::runtime::indexOutOfRange();
    const Value& xChannel = tiltC.cellAt(0);
    const auto x = xChannel.numbers();
    std::span<const double> y;
    if (tiltC.numel() == 2) {
        y = tiltC.cellAt(1).numbers();
        if (y.size() != x.size()) platform::runtime::dimensionMismatch();
    }
    std::vector<double> tiltV(x.size());
    if (y.empty()) {
        // A single axis is its own absolute tilt: the two-axis formula with the other axis level.
        ExactMemo<squaredTangent> tangent(x.size(), 12);
        ExactMemo<tiltOfSquares> tilt(x.size(), 12);
        const double tempy = squaredTangent(0.0);
        for (std::size_t i = 0; i < x.size(); ++i) tiltV[i] = tilt(tangent(x[i]) + tempy);
    } else {
        PairMemo tilt(x.size(), 14);
        for (std::size_t i = 0; i < x.size(); ++i) tiltV[i] = tilt(x[i], y[i]);
    }
    return Value::matrix(xChannel.rows(), xChannel.cols(), std::move(tiltV));
}

}  // namespace kelvara
