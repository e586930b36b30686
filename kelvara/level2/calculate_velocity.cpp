#include "kelvara/level2/calculate_velocity.h"

#include <algorithm>
#include <limits>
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
    // Five-point running mean from rest: each output sums its own window, so a NaN spoils
    // exactly the five outputs whose window holds it. The rates are formed a block at a time
    // behind the four before it, not a rate for every frame of the record at once.
    const double weight = 1.0 / kFilterLength;
    constexpr std::size_t kBlock = 4096;
    constexpr std::size_t kBefore = kFilterLength - 1;
    double rates[kBefore + kBlock];
    std::vector<double> velV(nn + 1);
    for (std::size_t base = 0; base <= nn; base += kBlock) {
        const std::size_t end = std::min(nn + 1, base + kBlock);
        // The last rates of the block before, which was whole.
        if (base > 0) std::copy(rates + kBlock, rates + kBlock + kBefore, rates);
        // The pressure's rate between frame n - 1 and n; the first frame takes the second's.
        double* r = rates + kBefore;
        std::size_t from = base;
        if (base == 0) {
            r[0] = (p[1] - p[0]) / (t[1] - t[0]);
            from = 1;
        }
        for (std::size_t n = from; n < end; ++n)
            r[n - base] = (p[n] - p[n - 1]) / (t[n] - t[n - 1]);
        // The short windows at the start, then the whole ones, their terms added in the same
        // order.
        std::size_t n = base;
        for (; n < end && n + 1 < kFilterLength; ++n) {
            double sum = 0;
            for (std::size_t j = 0; j <= n; ++j) sum += weight * r[n - j];
            velV[n] = sum;
        }
        for (; n < end; ++n) {
            const double* w = r + (n - base);
            double sum = 0;
            sum += weight * w[0];
            sum += weight * w[-1];
            sum += weight * w[-2];
            sum += weight * w[-3];
            sum += weight * w[-4];
            velV[n] = sum;
        }
    }
    return shapedLike(timeV, std::move(velV));
}

}  // namespace kelvara
