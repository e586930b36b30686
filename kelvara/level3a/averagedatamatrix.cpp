#include "kelvara/level3a/averagedatamatrix.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "kelvara/parameters/parameter_catalogue.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// How far (as a fraction of the interval) a depth may lie off a multiple and still be a centre:
// far above the rounding of a grid built by repeated addition, far below any real grid step.
constexpr double kCentreTolerance = 1e-6;

double parameter(const char* name) {
    return platform::runtime::getGlobal(name).scalarValue();
}

// A half-width in rows; one that no window of the rows can have (NaN, huge) makes every window
// cross the ends.
long halfWidthRows(double rows, std::size_t limit) {
    const double most = static_cast<double>(limit) + 1;
    if (std::isnan(rows)) return static_cast<long>(most);
    return static_cast<long>(std::clamp(rows, -most, most));
}

// Bin centres (1-based rows, ascending) and the half-width of every window in rows.
struct Centres {
    std::vector<long> rows;
    long offset = 0;
    double halfRows = 0;         // the half-width in rows before it was bounded by the rows
    bool widthMismatch = false;  // BIN_WIDTH no whole multiple of DEPTH_RESOLUTION
    double resolution = 0;       // DEPTH_RESOLUTION, cm
};

Centres depthCentres(std::span<const double> coord, std::size_t limit) {
    Centres c;
    const double interval = parameter("BIN_INTERVAL") / 100;
    for (std::size_t r = 0; r < coord.size(); ++r) {
        const double q = coord[r] / interval;
        if (std::abs(q - std::round(q)) <= kCentreTolerance)
            c.rows.push_back(static_cast<long>(r) + 1);
    }
    const double width = parameter("BIN_WIDTH");
    const double resolution = parameter_catalogue::globalNumber(
        "DEPTH_RESOLUTION", "kelvara:level3a:depthResolution", "averagedatamatrix");
    c.resolution = resolution;
    if (std::fmod(width, resolution) != 0) {
        c.widthMismatch = true;
        return c;
    }
    c.halfRows = width / resolution;
    c.offset = halfWidthRows(c.halfRows, limit);
    return c;
}

// Every step-th row from `first`, up to `limit` rows.
void everyStep(std::vector<long>& rows, double first, double step, std::size_t limit) {
    if (!(step >= 1) || !(first >= 1)) return;
    for (double r = first; r <= static_cast<double>(limit); r += step)
        rows.push_back(static_cast<long>(r));
}

Centres timeCentres(std::span<const double> coord, std::size_t limit) {
    Centres c;
    std::vector<double> steps;
    for (std::size_t r = 1; r < coord.size(); ++r) steps.push_back(coord[r] - coord[r - 1]);
    // The tags carry whole milliseconds; the serial dates only approximate them, so the step is
    // taken to the millisecond (5 s must stay 5 s, not 4.99999...).
    const double interval = std::round(platform::runtime::median(steps) * 86400000.0) / 1000.0;
    const double timeInterval = parameter("TIME_INTERVAL");
    const double timeWidth = parameter("TIME_WIDTH");
    if (!(interval > 0) || !std::isfinite(interval)) return c;  // a single row or a still clock
    const double timeResolution = std::round(1 / interval);
    if (timeResolution < 1) {
        if (timeInterval < interval) {
            everyStep(c.rows, 1, 1, coord.size());
        } else {
            const double coord_step = std::round(timeInterval / interval);
            everyStep(c.rows, coord_step, coord_step, coord.size());
        }
        c.halfRows = std::floor(timeWidth / interval);
        c.offset = halfWidthRows(c.halfRows, limit);
    } else {
        // Fractional products land on the nearest row.
        const double s = std::round(timeInterval * timeResolution);
        everyStep(c.rows, s + 1, s, coord.size());
        c.halfRows = std::round(timeWidth * timeResolution);
        c.offset = halfWidthRows(c.halfRows, limit);
    }
    return c;
}

// A window sum that rows enter and leave, compensated so that the rounding of values that have
// left does not stay in it; infinities are counted apart so that one leaving does not poison it.
class WindowSum {
  public:
    void reset() { *this = WindowSum(); }
    void add(double x) {
        if (std::isfinite(x)) {
            change(x);
            ++finite_;
        } else if (!std::isnan(x)) {
            ++(x > 0 ? posInf_ : negInf_);
        }
    }
    void remove(double x) {
        if (std::isfinite(x)) {
            change(-x);
            --finite_;
        } else if (!std::isnan(x)) {
            --(x > 0 ? posInf_ : negInf_);
        }
    }
    double mean() const {
        if (posInf_ && negInf_) return kNaN;
        if (posInf_) return std::numeric_limits<double>::infinity();
        if (negInf_) return -std::numeric_limits<double>::infinity();
        return finite_ ? (sum_ + carry_) / static_cast<double>(finite_) : kNaN;
    }

  private:
    // The rounding error of each addition is kept exactly (without a branch, so unpredictable
    // magnitudes cost nothing) and added back at the end.
    void change(double x) {
        const double t = sum_ + x;
        const double z = t - sum_;
        carry_ += (sum_ - (t - z)) + (x - z);
        sum_ = t;
    }
    double sum_ = 0, carry_ = 0;
    long finite_ = 0, posInf_ = 0, negInf_ = 0;
};

// The geometric mean of the positive values of a window: a running product of their mantissas
// with the exponents summed apart, so it needs a logarithm per bin, not per row. The product is
// brought back into range only when it drifts far (a mantissa is at least 0.5, so hundreds of
// rows pass before that), which keeps the loop free of unpredictable branches. Values of 0 or
// less and NaN are missing.
class WindowProduct {
  public:
    void reset() { *this = WindowProduct(); }
    void add(double x) {
        if (!(x > 0)) return;
        if (std::isinf(x)) {
            ++posInf_;
            return;
        }
        int e = 0;
        product_ *= split(x, e);
        exponent_ += e;
        if (product_ < 0x1p-500) renormalise();
        ++count_;
    }
    void remove(double x) {
        if (!(x > 0)) return;
        if (std::isinf(x)) {
            --posInf_;
            return;
        }
        int e = 0;
        // The reciprocal stays off the product's chain of dependent operations.
        product_ *= 1 / split(x, e);
        exponent_ -= e;
        if (product_ > 0x1p500) renormalise();
        --count_;
    }
    double mean() const {
        if (posInf_) return std::numeric_limits<double>::infinity();
        if (!count_) return kNaN;
        const double logProduct =
            std::log(product_) + static_cast<double>(exponent_) * std::numbers::ln2;
        return std::exp(logProduct / static_cast<double>(count_));
    }

  private:
    // x = m * 2^e with m in [0.5, 1), from the bits of a normal number.
    static double split(double x, int& e) {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
        if (biased == 0) return std::frexp(x, &e);  // subnormal
        e = biased - 1022;
        return std::bit_cast<double>((bits & ~(std::uint64_t{0x7ff} << 52)) |
                                     (std::uint64_t{1022} << 52));
    }
    void renormalise() {
        int e = 0;
        product_ = std::frexp(product_, &e);
        exponent_ += e;
    }
    double product_ = 1;
    long exponent_ = 0;
    long count_ = 0, posInf_ = 0;
};

// Means of columns over the windows [lo, hi] (0-based, both ascending): each row enters the
// running state once and leaves it once, and a window that shares no row with the one before
// starts afresh. L columns go through together, so their chains of dependent additions overlap
// and the end of each window's loop is paid once for all of them.
template <class Window, std::size_t L>
void averageColumns(const std::array<const double*, L>& col, std::span<const long> lo,
                    std::span<const long> hi, const std::array<double*, L>& out) {
    std::array<Window, L> w;
    long curLo = 0, curHi = -1;
    for (std::size_t k = 0; k < lo.size(); ++k) {
        if (lo[k] > hi[k]) {
            for (std::size_t l = 0; l < L; ++l) out[l][k] = kNaN;
            continue;
        }
        if (lo[k] > curHi) {
            for (Window& x : w) x.reset();
            for (long r = lo[k]; r <= hi[k]; ++r)
                for (std::size_t l = 0; l < L; ++l) w[l].add(col[l][r]);
        } else {
            for (long r = curLo; r < lo[k]; ++r)
                for (std::size_t l = 0; l < L; ++l) w[l].remove(col[l][r]);
            for (long r = curHi + 1; r <= hi[k]; ++r)
                for (std::size_t l = 0; l < L; ++l) w[l].add(col[l][r]);
        }
        curLo = lo[k];
        curHi = hi[k];
        for (std::size_t l = 0; l < L; ++l) out[l][k] = w[l].mean();
    }
}

template <class Window>
void averageAllColumns(std::span<const double> all, std::size_t limit, std::vector<Value>& outs,
                       std::span<const long> lo, std::span<const long> hi) {
    constexpr std::size_t kLanes = 4;
    std::size_t i = 0;
    for (; i + kLanes <= outs.size(); i += kLanes) {
        std::array<const double*, kLanes> col{};
        std::array<double*, kLanes> out{};
        for (std::size_t l = 0; l < kLanes; ++l) {
            col[l] = all.data() + (i + l) * limit;
            out[l] = outs[i + l].mutableNumbers().data();
        }
        averageColumns<Window, kLanes>(col, lo, hi, out);
    }
    for (; i < outs.size(); ++i)
        averageColumns<Window, 1>({all.data() + i * limit}, lo, hi,
                                  {outs[i].mutableNumbers().data()});
}

Value pickRow(const Value& v, std::span<const long> rows) {
    if (!v.isNumberLike()) platform::runtime::wrongClass("numeric", v.className());
    const auto n = v.numbers();
    std::vector<double> out;
    out.reserve(rows.size());
    for (long r : rows) {
        if (static_cast<std::size_t>(r) > n.size()) platform::runtime::indexOutOfRange();
        out.push_back(n[static_cast<std::size_t>(r) - 1]);
    }
    return Value::row(std::move(out));
}

std::string number(double v) {
    return platform::runtime::num2str(v);
}

std::string rowsText(long n) {
    return std::to_string(n) + (n == 1 ? " row" : " rows");
}

// Why no centre gave a window inside the rows.
std::string noBinReason(const std::string& binType, const Centres& centres, std::size_t limit,
                        std::size_t cols) {
    if (limit == 0) return "the table has no rows";
    if (cols == 0) return "the table has no channel";
    const bool depth = binType == "Pressure";
    if (centres.rows.empty())
        return depth ? "no depth of its " + rowsText(static_cast<long>(limit)) +
                           " lies on a multiple of the bin interval of " +
                           number(parameter("BIN_INTERVAL")) + " cm"
                     : "its " + rowsText(static_cast<long>(limit)) +
                           " hold no bin centre at the time interval of " +
                           number(parameter("TIME_INTERVAL")) + " s";
    return "a bin spans " + number(2 * centres.halfRows + 1) + " rows (" +
           (depth ? "bin width " + number(parameter("BIN_WIDTH")) + " cm"
                  : "time width " + number(parameter("TIME_WIDTH")) + " s") +
           "): none fits around a bin centre within the table's " +
           rowsText(static_cast<long>(limit));
}

}  // namespace

AveragedatamatrixResult averagedatamatrix(const Value& data, const Value& dataDatetag,
                                          const Value& dataTimetag2, const Value& coordMaster,
                                          const std::string& binType, double logTransform,
                                          double includePressure) {
    AveragedatamatrixResult result;
    result.dataCells = Value::zeros(0, 0);
    if (!data.isNumberLike()) platform::runtime::wrongClass("numeric", data.className());
    if (!coordMaster.isNumberLike())
        platform::runtime::wrongClass("numeric", coordMaster.className());
    const std::size_t limit = data.rows(), cols = data.isEmpty() ? 0 : data.cols();

    Centres centres;
    if (binType == "Pressure") {
        centres = depthCentres(coordMaster.numbers(), limit);
        if (centres.widthMismatch) {
            result.noBin = "the bin width of " + number(parameter("BIN_WIDTH")) +
                           " cm is no whole multiple of the depth resolution of " +
                           number(centres.resolution) + " cm";
            return result;
        }
    } else if (binType == "Time") {
        centres = timeCentres(coordMaster.numbers(), limit);
    } else {
        if (cols > 0) platform::runtime::undefinedError("coord_index");
        result.error = 1;
        return result;
    }

    // Leading centres whose window starts before the first row are skipped, trailing ones whose
    // window ends past the last row dropped; both tests let a window touch the end rows.
    std::vector<long> indexAverage, lo, hi;
    for (long c : centres.rows) {
        if (c - centres.offset <= 0) continue;
        if (c + centres.offset > static_cast<long>(limit)) continue;
        indexAverage.push_back(c);
        lo.push_back(c - centres.offset - 1);
        hi.push_back(c + centres.offset - 1);
    }
    if (indexAverage.empty() || cols == 0) {
        result.error = 1;
        result.noBin = noBinReason(binType, centres, limit, cols);
        return result;
    }

    const std::size_t K = indexAverage.size();
    const bool logs = logTransform != 0;
    std::vector<Value> cells;
    cells.reserve(cols + 3);
    cells.push_back(pickRow(dataDatetag, indexAverage));
    cells.push_back(pickRow(dataTimetag2, indexAverage));
    if (includePressure != 0) cells.push_back(pickRow(coordMaster, indexAverage));
    std::vector<Value> averages(cols, Value::zeros(1, K));
    if (logs)
        averageAllColumns<WindowProduct>(data.numbers(), limit, averages, lo, hi);
    else
        averageAllColumns<WindowSum>(data.numbers(), limit, averages, lo, hi);
    for (Value& v : averages) cells.push_back(std::move(v));
    result.dataCells = Value::cellRow(std::move(cells));
    return result;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerAveragedatamatrix() {
    platform::runtime::registerEntryPoint({
        "averagedatamatrix",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 0, 7);
            // An input left out fails where it is first needed.
            static const char* const names[] = {"data",           "dataDatetag", "dataTimetag2",
                                                "coordMaster",    "binType",     "logTransform",
                                                "includePressure"};
            for (std::size_t k : {5u, 4u, 3u, 0u, 1u, 2u, 6u})
                if (k >= args.size()) platform::runtime::undefinedError(names[k]);
            AveragedatamatrixResult r = averagedatamatrix(
                args[0], args[1], args[2], args[3], platform::runtime::textOf(args[4]),
                args[5].isTrue() ? 1 : 0, args[6].isTrue() ? 1 : 0);
            return {r.dataCells, Value(r.error)};
        },
        7,
        2,
    });
}
}  // namespace

namespace entries {
void averagedatamatrix() {
    registerAveragedatamatrix();
}
}  // namespace entries

}  // namespace kelvara
