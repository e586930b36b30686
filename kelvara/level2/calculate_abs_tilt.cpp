#include "kelvara/level2/calculate_abs_tilt.h"

#include <cmath>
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

}  // namespace

Value calculate_abs_tilt(const Value& tiltC) {
    if (!tiltC.isCell()) platform::runtime::notACell();
    if (tiltC.isEmpty()) platform::runtime::indexOutOfRange();
    const Value& xChannel = tiltC.cellAt(0);
    const auto x = xChannel.numbers();
    // A single axis is its own absolute tilt: the two-axis formula with the other axis level.
    std::vector<double> yLevel;
    std::span<const double> y;
    if (tiltC.numel() == 2) {
        y = tiltC.cellAt(1).numbers();
        if (y.size() != x.size()) platform::runtime::dimensionMismatch();
    } else {
        yLevel.assign(x.size(), 0.0);
        y = yLevel;
    }
    std::vector<double> tiltV(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double tempx = squaredTangent(x[i]);
        const double tempy = squaredTangent(y[i]);
        tiltV[i] = std::atan(std::sqrt(tempx + tempy)) * 180 / kPi;
    }
    return Value::matrix(xChannel.rows(), xChannel.cols(), std::move(tiltV));
}

}  // namespace kelvara
