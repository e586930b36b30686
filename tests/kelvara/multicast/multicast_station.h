// A station of three casts as the multicast driver hands it to its graphs: pressures and
// normalised Ed and Lu of every sample, one row per wavelength, with two outliers per row, the
// fits and the outlier filter's band.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"

namespace kelvara::testing {

struct GraphStation {
    platform::runtime::Value waveLenV = platform::runtime::Value::row({412, 443, 490});
    std::vector<double> K = {0.061, 0.045, 0.030};
    std::vector<double> Ed0 = {98.5, 121.25, 130};
    std::vector<double> Lu0 = {0.52, 0.41, 0.37};
    std::size_t samples = 0;
    platform::runtime::Value presV, EdV, LuV;
    platform::runtime::Value good, bad;  // of every row: the outliers are samples 10 and 50

    GraphStation() {
        const int perCast = 40, casts = 3;
        samples = static_cast<std::size_t>(perCast * casts);
        std::vector<double> pres(3 * samples), ed(3 * samples), lu(3 * samples);
        for (std::size_t s = 0; s < samples; ++s) {
            const double z = 0.8 + 0.5 * static_cast<double>(s % perCast) + 0.07 * (s / perCast);
            for (std::size_t w = 0; w < 3; ++w) {
                const double wobble = 1 + 0.03 * std::sin(static_cast<double>(s * (w + 2)));
                const double outlier = s + 1 == 10 ? 3.0 : s + 1 == 50 ? 0.3 : 1.0;
                pres[w + 3 * s] = z;
                ed[w + 3 * s] = Ed0[w] * std::exp(-K[w] * z) * wobble * outlier;
                lu[w + 3 * s] = Lu0[w] * std::exp(-K[w] * z) * wobble * outlier;
            }
        }
        presV = platform::runtime::Value::matrix(3, samples, pres);
        EdV = platform::runtime::Value::matrix(3, samples, ed);
        LuV = platform::runtime::Value::matrix(3, samples, lu);
        std::vector<double> g;
        for (std::size_t s = 1; s <= samples; ++s)
            if (s != 10 && s != 50) g.push_back(static_cast<double>(s));
        good = platform::runtime::Value::row(g);
        bad = platform::runtime::Value::row({10, 50});
    }

    // The filter band of row w around a fit through `norm0`.
    platform::runtime::Value band(std::size_t w, double norm0, double factor) const {
        std::vector<double> out;
        for (std::size_t s = 0; s < samples; ++s)
            out.push_back(norm0 * factor * std::exp(-K[w] * presV.number(w + 3 * s)));
        return platform::runtime::Value::row(out);
    }
    platform::runtime::Value linePres(std::size_t w) const {
        std::vector<double> out;
        for (std::size_t s = 0; s < samples; ++s) out.push_back(-presV.number(w + 3 * s));
        return platform::runtime::Value::row(out);
    }
};

}  // namespace kelvara::testing
