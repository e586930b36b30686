#include "kelvara/editing/auto_rec_search.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"
#include "platform/runtime/value.h"

namespace kelvara {

namespace {

using platform::runtime::printLine;

// The largest and smallest absolute values of a non-empty vector and the index (from 0) of the
// first largest, NaN passed over as the runtime's max and min pass it (a NaN pressure, a glitch
// taken out, is never the deepest); worked out in one pass, without a copy of the cast.
struct AbsoluteRange {
    double smallest;
    double largest;
    std::size_t largestAt;
};

AbsoluteRange absoluteRange(std::span<const double> pres) {
    AbsoluteRange r{std::abs(pres[0]), std::abs(pres[0]), 0};
    for (std::size_t k = 1; k < pres.size(); ++k) {
        const double a = std::abs(pres[k]);
        if (std::isnan(a)) continue;
        if (std::isnan(r.largest) || a > r.largest) r.largest = a, r.largestAt = k;
        if (std::isnan(r.smallest) || a < r.smallest) r.smallest = a;
    }
    return r;
}

bool hasFinite(std::span<const double> v) {
    return std::any_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

AutoRecSearchResult pressureFault() {
    printLine("auto_rec_search: FATAL ERROR, CHECK PRESSURE VALUES");
    return {};
}

}  // namespace

AutoRecSearchResult auto_rec_search(std::span<const double> ptilt, std::span<const double> vel,
                                    std::span<const double> pres, double HIGH_PRO_TILT,
                                    double LOW_VEL, double FDA) {
    if (FDA > 0.5) {
        FDA = 0.5;
        printLine("auto_rec_search: WARNING!! FDA can not be > 0.5; FDAis set to 0.5");
    }
    constexpr double Delta_HIGH_PRO_TILT = 1;
    constexpr double deltap = 5;

    // Surface trim: everything up to the last record above the tare level before the deepest.
    std::size_t t = 0;
    if (!pres.empty()) {
        const std::size_t max_ind = absoluteRange(pres).largestAt;
        for (std::size_t k = 0; k <= max_ind; ++k)
            if (pres[k] > 0) t = k + 1;
    }
    const auto cut = [t](std::span<const double> v) {
        return t < v.size() ? v.subspan(t) : std::span<const double>{};
    };
    pres = cut(pres);
    vel = cut(vel);
    ptilt = cut(ptilt);
    if (pres.empty()) return pressureFault();
    if (ptilt.size() != vel.size() || ptilt.size() != pres.size()) {
        printLine("auto_rec_seacrh: FATAL ERROR");
        printLine("VEL, PTILT and pres vectors are not of equal size");
        return {};
    }
    const std::size_t n = pres.size();

    // The 1-based trimmed indices k whose next step goes deeper: only their number and two of
    // them are needed, so they are counted and then the two are looked up.
    const auto deeper = [&](std::size_t k) { return pres[k] - pres[k - 1] < 0; };
    std::size_t vec_len = 0;
    for (std::size_t k = 1; k < n; ++k) vec_len += deeper(k);
    if (vec_len == 0) {
        printLine("auto_rec_search: FATAL ERROR");
        printLine("CHECK PRESSURE VALUES");
        printLine(hasFinite(pres) ? "CONSTANT PRESSURE" : kNoFinitePressure);
        return {};
    }
    // The index k of the m-th (from 1) deeper step.
    const auto deeperStep = [&](std::size_t m) {
        std::size_t k = 0;
        while (m > 0)
            if (deeper(++k)) --m;
        return k;
    };
    const auto ten_pc_vec_len =
        static_cast<std::size_t>(std::floor(static_cast<double>(vec_len) * FDA));
    // NaN passed over here too: the cast's span is that of its numbers.
    const AbsoluteRange range = absoluteRange(pres);
    const std::size_t pmax_ind = range.largestAt + 1;
    const auto absAt = [&](std::size_t k) { return std::abs(pres[k - 1]); };
    if (range.largest - range.smallest < 2 * deltap - FDA * deltap)
        return {static_cast<double>(t + 1), static_cast<double>(t + pmax_ind)};

    // Too few depth steps for a start window: no defined result, so the search fails.
    if (ten_pc_vec_len == 0) return pressureFault();
    std::size_t startEnd = deeperStep(ten_pc_vec_len);
    if (absAt(startEnd) < deltap) {
        std::size_t j = 1;
        while (j <= n && !(absAt(j) > deltap)) ++j;
        startEnd = j;
    }
    // The start window's end replaces its step in the list, which the end window reads when
    // both are the same step (half the steps in each).
    std::size_t e = vec_len - ten_pc_vec_len == ten_pc_vec_len
                        ? startEnd
                        : deeperStep(vec_len - ten_pc_vec_len);
    if (absAt(pmax_ind) - absAt(e) < deltap) {
        std::size_t found = 0;
        for (std::size_t j = 1; j <= pmax_ind; ++j)
            if (absAt(pmax_ind) - absAt(j) > deltap) found = j;
        // Every record down to the deepest within the margin: no end window to search.
        if (found == 0) return pressureFault();
        e = found;
    }
    const std::size_t lastrecorig = e;

    const auto search = [&](std::span<const double> v, const std::function<bool(double)>& startBad,
                            const std::function<bool(double)>& endBad) {
        AutoRecSearchResult r{static_cast<double>(t + 1), static_cast<double>(t + pmax_ind)};
        for (std::size_t j = 1; j <= startEnd; ++j)
            if (startBad(v[j - 1])) r.first_rec = static_cast<double>(t + j + 1);
        for (std::size_t j = lastrecorig; j <= pmax_ind; ++j)
            if (endBad(v[j - 1])) {
                r.last_rec = static_cast<double>(t + j - 1);
                break;
            }
        return r;
    };
    if (std::all_of(ptilt.begin(), ptilt.end(), [](double x) { return x == 0; }))
        return search(
            vel, [&](double x) { return x < LOW_VEL; }, [&](double x) { return x < LOW_VEL; });
    return search(
        ptilt, [&](double x) { return x > HIGH_PRO_TILT; },
        [&](double x) { return x > HIGH_PRO_TILT - Delta_HIGH_PRO_TILT; });
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

void registerAutoRecSearch() {
    platform::runtime::registerEntryPoint({
        "auto_rec_search",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 6, 6);
            auto r = auto_rec_search(args[0].numbers(), args[1].numbers(), args[2].numbers(),
                                     args[3].scalarValue(), args[4].scalarValue(),
                                     args[5].scalarValue());
            return {Value(r.first_rec), Value(r.last_rec)};
        },
        6,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void auto_rec_search() {
    registerAutoRecSearch();
}
}  // namespace entries

}  // namespace kelvara
