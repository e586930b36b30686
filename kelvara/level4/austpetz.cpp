#include "kelvara/level4/austpetz.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

namespace kelvara {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The spectrum's value at `L`: the sample there, else the line between the nearest wavelength
// (the first of equally near ones) and its neighbour on L's side, NaN outside the wavelengths.
double valueAt(std::span<const double> Lu, std::span<const double> W, double L) {
    double minWaves = kNaN, maxWaves = kNaN, minDist = kNaN;
    std::size_t i = 0;
    for (std::size_t k = 0; k < W.size(); ++k) {
        if (std::isnan(W[k])) continue;
        if (!(W[k] >= minWaves)) minWaves = W[k];
        if (!(W[k] <= maxWaves)) maxWaves = W[k];
        const double d = std::fabs(W[k] - L);
        if (!(d >= minDist)) {
            minDist = d;
            i = k;
        }
    }
    if (std::isnan(minDist)) return kNaN;
    if (minDist == 0) return Lu[i];
    if (!(minWaves < L && maxWaves > L)) return kNaN;
    const bool below = W[i] - L < 0;
    // Wavelengths out of order can leave the nearest sample without a neighbour on L's side.
    if (below ? i + 1 >= W.size() : i == 0) return kNaN;
    const std::size_t lower = below ? i : i - 1, upper = below ? i + 1 : i;
    return (L - W[lower]) / (W[upper] - W[lower]) * (Lu[upper] - Lu[lower]) + Lu[lower];
}

// Real part of A + B r^p; a negative r has the principal complex power |r|^p e^(i p pi).
double relation(double A, double B, double p, double r) {
    if (r < 0) return A + B * (std::pow(-r, p) * std::cos(p * std::numbers::pi));
    return A + B * std::pow(r, p);
}

}  // namespace

AustpetzResult austpetz(std::span<const double> Lu, std::span<const double> Lu_W) {
    if (Lu.size() < Lu_W.size()) platform::runtime::indexOutOfRange();
    const double Lu443 = valueAt(Lu, Lu_W, 443), Lu550 = valueAt(Lu, Lu_W, 550);
    const double r = Lu443 / Lu550;
    return {relation(0.022, 0.0883, -1.491, r), relation(0.044, 0.0663, -1.398, r)};
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

void registerAustpetz() {
    platform::runtime::registerEntryPoint({
        "austpetz",
        [](int, const Args& args) -> Results {
            if (args.size() < 2) platform::runtime::undefinedError("Lu_W");
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            const AustpetzResult r = austpetz(args[0].numbers(), args[1].numbers());
            return {Value(r.Ku490), Value(r.Ku520)};
        },
        2,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void austpetz() {
    registerAustpetz();
}
}  // namespace entries

}  // namespace kelvara
