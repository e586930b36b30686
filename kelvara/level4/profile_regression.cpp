#include "kelvara/level4/profile_regression.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::regression {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// How many windows the running sums slide before they are formed afresh about the current
// window's first row: keeps depths and logarithms small against their spread in a window, so
// that the centred sums lose nothing to cancellation.
constexpr std::size_t kRebaseEvery = 16;

// Window sums of every wavelength, kept in pairs (sum, error) so that adding and removing rows
// loses nothing: s + c is the exact running total to working precision.
class RunningSums {
  public:
    RunningSums(std::span<const double> x, const std::vector<double>& logsRowMajor, std::size_t m)
        : x_(x), y_(logsRowMajor), m_(m), y0_(m), sy_(m), cy_(m), sxy_(m), cxy_(m), bad_(m) {}

    // Moves the window to rows [lo, hi); both bounds never decrease from one call to the next.
    void slideTo(std::size_t lo, std::size_t hi) {
        if (windows_++ % kRebaseEvery == 0 || lo >= hi_) {
            rebase(lo, hi);
            return;
        }
        for (; hi_ < hi; ++hi_) add(hi_, 1.0);
        for (; lo_ < lo; ++lo_) add(lo_, -1.0);
    }

    // Slope and intercept at depth 0 of every wavelength for the current window.
    void solve(double* slope, double* intercept) const {
        const std::size_t count = hi_ - lo_;
        double meanDx = 0;
        bool finiteDepths = true;
        for (std::size_t r = lo_; r < hi_; ++r) {
            meanDx += x_[r] - x0_;
            finiteDepths = finiteDepths && std::isfinite(x_[r]);
        }
        meanDx /= static_cast<double>(count);
        double sxx = 0;
        for (std::size_t r = lo_; r < hi_; ++r)
            sxx += (x_[r] - x0_ - meanDx) * (x_[r] - x0_ - meanDx);
        if (count < 2 || !finiteDepths || !(sxx > 0)) {
            for (std::size_t j = 0; j < m_; ++j) slope[j] = intercept[j] = kNaN;
            return;
        }
        const double inv = 1.0 / static_cast<double>(count);
        for (std::size_t j = 0; j < m_; ++j) {
            const double sy = sy_[j] + cy_[j];
            const double b = ((sxy_[j] + cxy_[j]) - meanDx * sy) / sxx;
            const double nan = bad_[j] > 0 ? kNaN : 0.0;
            slope[j] = b + nan;
            intercept[j] = y0_[j] + (sy * inv - b * meanDx) - b * x0_ + nan;
        }
    }

  private:
    // Exact two-sum: s + c is unchanged by adding v, c carrying what s cannot hold.
    static void twoSum(double& s, double& c, double v) {
        const double t = s + v, bp = t - s;
        c += (s - (t - bp)) + (v - bp);
        s = t;
    }
    // Adds (sign 1) or removes (sign -1) one row; values that are not finite are only counted.
    void add(std::size_t r, double sign) {
        // A row without a finite depth spoils the windows that hold it (solve() sees that), but
        // must not stay in the sums after it has left them.
        const double dx = std::isfinite(x_[r]) ? x_[r] - x0_ : 0.0;
        const double* row = y_.data() + r * m_;
        for (std::size_t j = 0; j < m_; ++j) {
            const double v = row[j] - y0_[j];
            const bool finite = v - v == 0;  // false for NaN and infinities
            const double f = finite ? sign * v : 0.0;
            bad_[j] += finite ? 0.0 : sign;
            twoSum(sy_[j], cy_[j], f);
            twoSum(sxy_[j], cxy_[j], f * dx);
        }
    }
    void rebase(std::size_t lo, std::size_t hi) {
        x0_ = std::isfinite(x_[lo]) ? x_[lo] : 0.0;
        const double* first = y_.data() + lo * m_;
        for (std::size_t j = 0; j < m_; ++j) {
            y0_[j] = std::isfinite(first[j]) ? first[j] : 0.0;
            sy_[j] = cy_[j] = sxy_[j] = cxy_[j] = bad_[j] = 0;
        }
        lo_ = hi_ = lo;
        for (; hi_ < hi; ++hi_) add(hi_, 1.0);
    }

    std::span<const double> x_;
    const std::vector<double>& y_;
    std::size_t m_;
    std::vector<double> y0_, sy_, cy_, sxy_, cxy_, bad_;
    double x0_ = 0;
    std::size_t lo_ = 0, hi_ = 0, windows_ = 0;
};

}  // namespace

void fitRows(std::span<const double> x, std::span<const double> logs, std::size_t n, std::size_t m,
             std::span<const std::size_t> rows, double* slope, double* intercept) {
    const double count = static_cast<double>(rows.size());
    double meanX = 0;
    for (std::size_t r : rows) meanX += x[r];
    meanX /= count;
    double sxx = 0;
    for (std::size_t r : rows) sxx += (x[r] - meanX) * (x[r] - meanX);
    const bool determined = rows.size() >= 2 && std::isfinite(meanX) && sxx > 0;
    for (std::size_t j = 0; j < m; ++j) {
        double meanY = 0, sxy = 0;
        for (std::size_t r : rows) meanY += logs[j * n + r];
        meanY /= count;
        for (std::size_t r : rows) sxy += (x[r] - meanX) * (logs[j * n + r] - meanY);
        const double b = sxy / sxx;
        slope[j] = determined && std::isfinite(b) ? b : kNaN;
        intercept[j] = determined && std::isfinite(b) ? meanY - b * meanX : kNaN;
    }
}

ProfileFit fitProfile(std::span<const double> data, std::size_t n, std::size_t m,
                      std::span<const double> depth, double integrationPoints) {
    ProfileFit fit;
    fit.rows = n;
    fit.cols = m;
    const double offset = integrationPoints / 2 - 0.5;
    // Rows above and below a sample in its window; an even window reaches one row further up.
    const double upD = std::ceil(offset), downD = std::floor(offset);
    if (!(offset >= 0) || !std::isfinite(offset) || depth.size() != n || data.size() != n * m) {
        fit.failed = true;
        fit.k.assign(n * m, kNaN);
        fit.surfRows = 1;
        if (upD >= 0 && upD < static_cast<double>(n))
            fit.surfRows = n - static_cast<std::size_t>(upD);
        fit.surf.assign(fit.surfRows * m, kNaN);
        return fit;
    }
    const auto up = static_cast<std::size_t>(upD), down = static_cast<std::size_t>(downD);

    // Logarithms once, row-major so that one row of the window is one contiguous run.
    std::vector<double> logs(n * m);
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t r = 0; r < n; ++r) {
            const double v = data[j * n + r];
            logs[r * m + j] = std::log(v <= 0 ? 1e-07 : v);
        }

    RunningSums sums(depth, logs, m);
    const std::size_t windows = n > up ? n - up : 0;  // the windows not cut short at the top
    fit.k.resize(n * m);
    fit.surfRows = windows;
    fit.surf.resize(windows * m);
    // Results are gathered a block of rows at a time and stored by columns, one short run each.
    constexpr std::size_t kBlock = 32;
    std::vector<double> slopes(kBlock * m), intercepts(kBlock * m), scratch(m);
    std::size_t kDone = 0, kCount = 0, sDone = 0, sCount = 0;
    auto flushK = [&] {
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t b = 0; b < kCount; ++b) fit.k[j * n + kDone + b] = -slopes[b * m + j];
        kDone += kCount;
        kCount = 0;
    };
    auto flushSurf = [&] {
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t b = 0; b < sCount; ++b)
                fit.surf[j * windows + sDone + b] = std::exp(intercepts[b * m + j]);
        sDone += sCount;
        sCount = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        // Rows [lo, hi) of sample i: cut short at the top, at the bottom, or complete.
        const bool cutTop = i < up;
        const std::size_t lo = cutTop ? 0 : i - up;
        const std::size_t hi = std::min(n, i + down + 1);
        double* slope = slopes.data() + kCount * m;
        double* intercept = cutTop ? scratch.data() : intercepts.data() + sCount * m;
        sums.slideTo(lo, hi);
        sums.solve(slope, intercept);
        if (!cutTop && sDone + sCount == 0 && hi == i + down + 1) {
            bool allNaN = true;
            for (std::size_t j = 0; j < m; ++j) allNaN = allNaN && std::isnan(intercept[j]);
            if (allNaN) {
                // The rows that are NaN in more than half of the wavelengths spoil every column:
                // a window mostly free of them is fitted again without them.
                std::vector<std::size_t> kept;
                std::size_t flagged = 0;
                for (std::size_t r = lo; r < hi; ++r) {
                    std::size_t nans = 0;
                    for (std::size_t j = 0; j < m; ++j) nans += std::isnan(logs[r * m + j]);
                    if (static_cast<double>(nans) > 0.5 * static_cast<double>(m))
                        ++flagged;
                    else
                        kept.push_back(r);
                }
                const double lnn = static_cast<double>(hi - lo);
                if (static_cast<double>(flagged) < 0.5 * lnn && lnn > 4 && flagged > 0) {
                    std::vector<double> colMajor(kept.size() * m), x(kept.size());
                    std::vector<std::size_t> idx(kept.size());
                    for (std::size_t k = 0; k < kept.size(); ++k) {
                        x[k] = depth[kept[k]];
                        idx[k] = k;
                        for (std::size_t j = 0; j < m; ++j)
                            colMajor[j * kept.size() + k] = logs[kept[k] * m + j];
                    }
                    fitRows(x, colMajor, kept.size(), m, idx, slope, intercept);
                }
            }
        }
        if (++kCount == kBlock) flushK();
        if (!cutTop && ++sCount == kBlock) flushSurf();
    }
    flushK();
    flushSurf();
    return fit;
}

}  // namespace kelvara::regression
