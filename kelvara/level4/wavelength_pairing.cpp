/*
 * Gives each target wavelength a value by scanning the source channels for the closest one, and
 * words the console line for those left over. Pairing appends to the caller's list and does not
 * clear it, so several calls can share one list before it is reported.
 */
#include "kelvara/level4/wavelength_pairing.h"

#include <cmath>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"

namespace kelvara::level4 {

std::vector<double> pairByWavelength(std::span<const double> target, std::span<const double> source,
                                     std::span<const double> values, std::vector<double>& missing) {
    std::vector<double> paired(target.size(), NAN);
    for (std::size_t k = 0; k < target.size(); ++k) {
        std::size_t best = source.size();
        double gap = HUGE_VAL;
        for (std::size_t j = 0; j < source.size() && j < values.size(); ++j)
            if (std::abs(source[j] - target[k]) < gap) {
                gap = std::abs(source[j] - target[k]);
                best = j;
            }
        // The limit is inclusive: target 412 takes a source at 414 but not one at 414.5. When
        // nothing was comparable, as for a NaN target, best still equals source.size().
        if (best < source.size() && gap <= kPairingTolerance)
            paired[k] = values[best];
        else
            missing.push_back(target[k]);
    }
    return paired;
}

void reportUnpaired(const std::vector<double>& missing, const std::string& product,
                    const std::string& what, const std::string& table) {
    if (missing.empty()) return;
    std::string list;
    for (const double w : missing)
        list += (list.empty() ? "" : ", ") + platform::runtime::num2str(w, "%.2f");
    platform::runtime::printLine(product + ": no " + what + " within 2 nm for " + table + " at " +
                                 list + " nm; NaN there");
}

}  // namespace kelvara::level4
