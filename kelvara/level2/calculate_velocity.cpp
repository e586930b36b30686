#include "kelvara/level2/calculate_velocity.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr std::size_t kFilterLength = 5;  // the unrolled window below holds five terms

// Keeps the orientation of the timer channel.
Value shapedLike(const Value& like, std::vector<double> values) {
    const std::size_t n = values.size();
    return like.rows() == 1 || like.isEmpty() ? Value::matrix(1, n, std::move(values))
                                              : Value::matrix(n, 1, std::move(values));
}

}  // namespace

Value calculate_velocity(const Value& timeV, const Value& presV) {
    const auto t = timeV.numbers();
    const auto p = presV.numbers();
    if (t.size() < 2 || p.size() < 2)
        return shapedLike(timeV,
                          std::vector<double>(t.size(), std::numeric_limits<double>::quiet_NaN()));
    const std::size_t nn = std::min(t.size(), p.size()) - 1;
    // Scratch, every element written before it is read: left unset.
    const std::unique_ptr<double[]> raw(new double[nn + 1]);
    for (std::size_t k = 0; k < nn; ++k) raw[k + 1] = (p[k + 1] - p[k]) / (t[k + 1] - t[k]);
    raw[0] = raw[1];
    // Five-point running mean from rest: each output sums its own window, so a NaN spoils
    // exactly the five outputs whose window holds it.
    const double weight = 1.0 / kFilterLength;
    std::vector<double> velV(nn + 1);
    for (std::size_t n = 0; n <= nn; ++n) {
        double sum = 0;
        if (n + 1 >= kFilterLength) {
            // The whole window, its terms added in the same order as the short windows' loop.
            const double* w = raw.get() + n;
            sum += weight * w[0];
            sum += weight * w[-1];
            sum += weight * w[-2];
            sum += weight * w[-3];
            sum += weight * w[-4];
        } else {
            for (std::size_t j = 0; j <= n; ++j) sum += weight * raw[n - j];
        }
        velV[n] = sum;
    }
    return shapedLike(timeV, std::move(velV));
}

}  // namespace kelvara
