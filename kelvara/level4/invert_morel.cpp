#include "kelvara/level4/invert_morel.h"

#include <cmath>
#include <numbers>
#include <string>

#include "kelvara/calfiles/context_ui.h"
#include "kelvara/level4/morel_tables.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "platform/runtime/value.h"

namespace kelvara {

namespace {

constexpr int MIN_WAVES = 350;
constexpr int MAX_WAVES = 700;
// Rows (from 0) of 490 and 520 nm in tables that begin at MIN_WAVES with one row per nm.
constexpr std::size_t index_490 = 490 - MIN_WAVES;
constexpr std::size_t index_520 = 520 - MIN_WAVES;

// Real part of the principal value of base^q (|base|^q cos(q pi) for a negative base).
double realPower(double base, double q) {
    if (base < 0) return std::pow(-base, q) * std::cos(q * std::numbers::pi);
    return std::pow(base, q);
}

// The value column of one table, or nothing after the box naming it (a damaged table has been
// named with what is wrong by its loader).
bool readTable(const char* file, const char* boxName, std::vector<double>& values) {
    MorelTable t = load_morel_table(file);
    if (!t.loaded()) {
        calfiles::reportError(
            "Error Reading File",
            t.state == MorelTable::State::Damaged
                ? std::string("Invert_Morel: ") + file +
                      " is damaged; no attenuation spectrum is modelled"
                : std::string("Invert_Morel: ") + boxName + " must be in the Kelvara directory",
            false);
        return false;
    }
    values = std::move(t.values);
    return true;
}

}  // namespace

std::vector<double> invert_morel(std::span<const double> Lu_W, double Ku490, double Ku520) {
    std::vector<double> Kw, Chi, Eps;
    if (!readTable("MOR2001KW.FIT", "morelkw.fit", Kw) ||
        !readTable("MOR2001CHI.FIT", "morelchi.fit", Chi) ||
        !readTable("MOR2001EPS.FIT", "moreleps.fit", Eps))
        return {};
    // The e ramp starts from the row where the chi table ends, which e must therefore reach.
    if (Eps.size() < Chi.size() && Kw.size() > Chi.size()) {
        platform::runtime::printLine(
            "Invert_Morel: MOR2001EPS.FIT holds fewer rows than MOR2001CHI.FIT");
        calfiles::reportError("Error Reading File",
                              "Invert_Morel: moreleps.fit must be in the Kelvara directory", false);
        return {};
    }

    const double Chl490 = realPower((Ku490 - Kw[index_490]) / Chi[index_490], 1 / Eps[index_490]);
    const double Chl520 = realPower((Ku520 - Kw[index_520]) / Chi[index_520], 1 / Eps[index_520]);
    const double Chl = (Chl490 + Chl520) / 2;

    // Shorter chi and e tables are carried to the length of Kw by ramps falling to 0.
    const std::size_t n = Chi.size();
    if (Kw.size() > n) {
        const std::size_t dN = Kw.size() - n;
        const double chiN = Chi[n - 1], epsN = Eps[n - 1];
        for (std::size_t k = 1; k <= dN; ++k) {
            Chi.push_back(chiN - static_cast<double>(k) * chiN / static_cast<double>(dN));
            Eps.push_back(epsN - static_cast<double>(k) * epsN / static_cast<double>(dN));
        }
    }

    std::vector<double> Ks(Lu_W.size());
    for (std::size_t i = 0; i < Lu_W.size(); ++i) {
        const double lambda = std::round(Lu_W[i]);
        if (!(lambda >= MIN_WAVES && lambda <= MAX_WAVES)) {
            // A NaN wavelength lies in no row of the model either.
            Ks[i] = std::isnan(lambda) ? std::nan("") : 0.0;
            continue;
        }
        const auto row = static_cast<std::size_t>(lambda) - MIN_WAVES;
        Ks[i] = row < Eps.size() ? Kw[row] + Chi[row] * realPower(Chl, Eps[row]) : Kw[row];
    }
    return Ks;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

void registerInvertMorel() {
    platform::runtime::registerEntryPoint({
        "invert_morel",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 0, 3);
            static const char* const names[] = {"Lu_W", "Ku490", "Ku520"};
            if (args.size() < 3) platform::runtime::undefinedError(names[args.size()]);
            const std::vector<double> Ks =
                invert_morel(args[0].numbers(), args[1].scalarValue(), args[2].scalarValue());
            return {Ks.empty() ? Value() : Value::row(Ks)};
        },
        3,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void invert_morel() {
    registerInvertMorel();
}
}  // namespace entries

}  // namespace kelvara
