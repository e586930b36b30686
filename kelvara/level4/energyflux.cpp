#include "kelvara/level4/energyflux.h"

#include <cmath>
#include <string>
#include <vector>

#include "kelvara/level4/product_table.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;
using product::valuesOf;

namespace {

constexpr double kEps = 2.220446049250313e-16;

// One value per record: the record's spectrum (columns at `wavelengths`, ascending) integrated
// from 400 to 700 nm in W/m^2. A missing end point takes the value of the nearest sample inside
// the range, so a spectrum wholly outside it counts as flat at its nearest sample.
std::vector<double> localEnergyFluxCalculation(const Value& data, const Value& wavelengthsIn) {
    const std::size_t rows = data.rows(), n = wavelengthsIn.numel();
    if (data.numel() != rows * n) platform::runtime::dimensionMismatch();
    // A table without channels has nothing to integrate.
    if (n == 0) return {};
    const auto W = wavelengthsIn.numbers();
    // Wavelengths and the data column each takes, after the ends are fixed.
    std::vector<double> wl;
    std::vector<std::size_t> col;
    std::size_t start = n, belowEnd = 0;
    bool anyBelow = false;
    for (std::size_t k = 0; k < n && start == n; ++k)
        if (std::fabs(W[k] - 400) < kEps) start = k;
    if (start < n) {
        for (std::size_t k = start; k < n; ++k) wl.push_back(W[k]), col.push_back(k);
    } else {
        for (std::size_t k = 0; k < n; ++k)
            if (W[k] - 400 < 0) anyBelow = true, belowEnd = k + 1;
        if (!anyBelow) {
            wl.push_back(400), col.push_back(0);
            for (std::size_t k = 0; k < n; ++k) wl.push_back(W[k]), col.push_back(k);
        } else {
            // 400 nm takes the first sample above it (the last sample when none is).
            wl.push_back(400), col.push_back(std::min(belowEnd, n - 1));
            for (std::size_t k = belowEnd; k < n; ++k) wl.push_back(W[k]), col.push_back(k);
        }
    }
    std::size_t stop = wl.size();
    for (std::size_t k = 0; k < wl.size() && stop == wl.size(); ++k)
        if (std::fabs(wl[k] - 700) < kEps) stop = k;
    if (stop < wl.size()) {
        wl.resize(stop + 1), col.resize(stop + 1);
    } else {
        std::size_t firstAbove = wl.size();
        for (std::size_t k = 0; k < wl.size() && firstAbove == wl.size(); ++k)
            if (wl[k] - 700 > kEps) firstAbove = k;
        // 400 nm always stands first, so a wavelength above 700 nm is never the first.
        const std::size_t j = firstAbove == wl.size() ? wl.size() : firstAbove;
        wl.resize(j), col.resize(j);
        wl.push_back(700), col.push_back(col.back());
    }

    const auto d = data.numbers();
    std::vector<double> flux(rows), y(wl.size());
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < wl.size(); ++k) {
            const double v = d[col[k] * rows + r];
            y[k] = std::isnan(v) ? 1e-32 : v;
        }
        flux[r] = product::gridIntegral(wl, y, wl.front(), wl.back()) * 0.01;
    }
    return flux;
}

struct FluxState {
    std::vector<double> EU, ED, EV, ES;
    std::vector<double> depth, datetag, timetag2;
    bool depthSet = false;
};

// The cast suffix of a matched name: "_" and its second part.
std::string castSuffix(const std::string& name, bool onlyTwoParts) {
    const std::vector<std::string> parts = strread(name, "_");
    if (parts.size() < 2 || (onlyTwoParts && parts.size() != 2)) return {};
    return "_" + parts[1];
}

// Integrates the stored table S (scaled by `factor`) and takes its date and time tags.
std::vector<double> integrate(const Value& I, std::size_t i, const std::string& S, double factor,
                              FluxState& st) {
    Value data = product::instrumentField(I, S + "_data", i);
    if (factor != 1)
        for (double& v : data.mutableNumbers()) v *= factor;
    st.datetag = valuesOf(product::instrumentField(I, S + "_datetag", i));
    st.timetag2 = valuesOf(product::instrumentField(I, S + "_timetag2", i));
    return localEnergyFluxCalculation(data, product::instrumentField(I, S + "_wavelengths", i));
}

// An upward sensor of `names` (with its depth when `withDepth`) and then its downward partner
// "<partner><cast>"; the fields are read under the names as the instrument stores them.
void upAndDown(const Value& I, std::size_t i, const std::vector<std::string>& names, double factor,
               bool withDepth, const char* partner, bool onlyTwoParts, std::vector<double>& up,
               std::vector<double>& down, FluxState& st) {
    const std::vector<std::string> stored = product::vdataNames(I, i);
    for (const std::string& name : names) {
        const std::string S = product::storedName(stored, name);
        if (S.empty()) continue;
        if (withDepth) st.depth = valuesOf(product::instrumentField(I, S + "_depth", i));
        up = integrate(I, i, S, factor, st);
        const std::string D = product::storedName(stored, partner + castSuffix(name, onlyTwoParts));
        if (!D.empty()) down = integrate(I, i, D, 1, st);
    }
}

void run(const Value& Instrument, hdf4::FileId file) {
    const Value& I = Instrument;
    FluxState st;
    for (std::size_t i = 0; i < product::instrumentCount(I); ++i) {
        upAndDown(I, i, {"EU_downcast"}, 1, true, "ED", false, st.EU, st.ED, st);
        if (st.EU.empty())
            upAndDown(I, i, {"LU_downcast"}, 4.5, true, "ED", false, st.EU, st.ED, st);
        upAndDown(I, i, {"EV_downcast", "EV"}, 1, false, "ES", true, st.EV, st.ES, st);
        if (st.EV.empty())
            upAndDown(I, i, {"LS_downcast", "LS"}, 4.5, false, "ES", true, st.EV, st.ES, st);
    }
    if (st.EU.empty() && st.ED.empty() && st.EV.empty() && st.ES.empty()) return;

    std::vector<product::Column> columns{{"Datetag", "None", st.datetag},
                                         {"Timetag2", "None", st.timetag2}};
    if (!st.depth.empty()) columns.push_back({"Depth", "m", st.depth});
    auto net = [](const std::vector<double>& down, const std::vector<double>& up) {
        std::vector<double> v(std::max(down.size(), up.size()), std::nan(""));
        for (std::size_t k = 0; k < std::min(down.size(), up.size()); ++k) v[k] = down[k] - up[k];
        return v;
    };
    if (!st.EU.empty()) columns.push_back({"EU", "w/m^2", st.EU});
    if (!st.ED.empty()) columns.push_back({"ED", "w/m^2", st.ED});
    if (!st.EU.empty() && !st.ED.empty())
        columns.push_back({"Net (ED-EU)", "w/m^2", net(st.ED, st.EU)});
    if (!st.EV.empty()) columns.push_back({"EV", "w/m^2", st.EV});
    if (!st.ES.empty()) columns.push_back({"ES", "w/m^2", st.ES});
    if (!st.EV.empty() && !st.ES.empty())
        columns.push_back({"Net (ES-EV)", "w/m^2", net(st.ES, st.EV)});
    (void)product::writeTable(file, "Energy Fluxes", "EnergyFluxes", columns);
}

}  // namespace

void energyflux(const Value& Instrument, hdf4::File& file) {
    run(Instrument, file.id());
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerEnergyFlux() {
    platform::runtime::registerEntryPoint({
        "energyflux",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            run(args[0], hdf4::idFromNumber<hdf4::FileId>(args[1].scalarValue()));
            return {};
        },
        2,
        0,
    });
    platform::runtime::registerLocalFunction(
        "energyflux", {"localEnergyFluxCalculation",
                       [](int, const Args& a) -> Results {
                           platform::runtime::checkArgumentCount(a.size(), 2, 2);
                           return {Value::row(localEnergyFluxCalculation(a[0], a[1]))};
                       },
                       2, 1, "energyflux/localEnergyFluxCalculation", 361});
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void energyflux() {
    registerEnergyFlux();
}
}  // namespace entries

}  // namespace kelvara
