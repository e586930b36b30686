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

std::vector<double> absolute(std::span<const double> pres) {
    std::vector<double> out(pres.size());
    std::transform(pres.begin(), pres.end(), out.begin(), [](double p) { return std::abs(p); });
    return out;
}

// 0-based index of the largest absolute value, the first where several are equal; a NaN
// pressure (a glitch taken out) is never the deepest, as the runtime's max passes NaN over.
std::size_t firstDeepest(std::span<const double> pres) {
    const auto deepest = platform::runtime::max(absolute(pres));
    return deepest ? deepest->index : 0;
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
        const std::size_t max_ind = firstDeepest(pres);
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

    // 1-based trimmed indices k whose next step goes deeper.
    std::vector<std::size_t> inc_dep_ind;
    for (std::size_t k = 1; k < n; ++k)
        if (pres[k] - pres[k - 1] < 0) inc_dep_ind.push_back(k);
    if (inc_dep_ind.empty()) {
        printLine("auto_rec_search: FATAL ERROR");
        printLine("CHECK PRESSURE VALUES");
        printLine(hasFinite(pres) ? "CONSTANT PRESSURE" : kNoFinitePressure);
        return {};
    }
    const std::size_t vec_len = inc_dep_ind.size();
    const auto ten_pc_vec_len =
        static_cast<std::size_t>(std::floor(static_cast<double>(vec_len) * FDA));
    const std::size_t pmax_ind = firstDeepest(pres) + 1;
    const auto absAt = [&](std::size_t k) { return std::abs(pres[k - 1]); };

    // NaN passed over here too: the cast's span is that of its numbers.
    const std::vector<double> absPres = absolute(pres);
    const double minAbs = platform::runtime::min(absPres)->value;
    const double maxAbs = platform::runtime::max(absPres)->value;
    if (maxAbs - minAbs < 2 * deltap - FDA * deltap)
        return {static_cast<double>(t + 1), static_cast<double>(t + pmax_ind)};

    // Too few depth steps for a start window: no defined result, so the search fails.
    if (ten_pc_vec_len == 0) return pressureFault();
    std::size_t& startEnd = inc_dep_ind[ten_pc_vec_len - 1];
    if (absAt(startEnd) < deltap) {
        std::size_t j = 1;
        while (j <= n && !(absAt(j) > deltap)) ++j;
        startEnd = j;
    }
    std::size_t e = inc_dep_ind[vec_len - ten_pc_vec_len - 1];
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
