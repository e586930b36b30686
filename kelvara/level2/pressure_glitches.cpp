#include "kelvara/level2/pressure_glitches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "kelvara/levelfile/extract_sensor_dat.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

// The median of the timer's rising steps; NaN when it never rises.
double frameInterval(std::span<const double> timer) {
    std::vector<double> steps;
    for (std::size_t k = 1; k < timer.size(); ++k) {
        const double step = timer[k] - timer[k - 1];
        if (step > 0 && std::isfinite(step)) steps.push_back(step);
    }
    return steps.empty() ? std::numeric_limits<double>::quiet_NaN()
                         : platform::runtime::median(steps);
}

// "instrument 1 (SATHPR0001)": its number and, when its frames say it, its name and serial.
std::string instrumentLabel(std::size_t i, const InstrumentSet& instruments) {
    std::string label = "instrument " + std::to_string(i + 1);
    const AncillaryLookup text{.skipNonText = true};
    const std::string name =
        instruments.ancillary(i, "INSTRUMENT", text) + instruments.ancillary(i, "SN", text);
    return name.empty() ? label : label + " (" + name + ")";
}

}  // namespace

std::vector<std::size_t> pressureGlitchFrames(std::span<const double> pres,
                                              std::span<const double> timer) {
    const double interval = frameInterval(timer);
    if (!(interval > 0)) return {};
    std::vector<std::size_t> finite;
    for (std::size_t k = 0; k < pres.size(); ++k)
        if (std::isfinite(pres[k])) finite.push_back(k);
    const std::size_t m = finite.size();
    if (m < 3) return {};
    // Seconds from frame a to the later frame b.
    const auto seconds = [&](std::size_t a, std::size_t b) {
        const double apart = static_cast<double>(b - a) * interval;
        const double rise = b < timer.size() ? timer[b] - timer[a] : 0;
        return rise > apart ? rise : apart;
    };
    const auto possible = [&](std::size_t a, std::size_t b) {
        if (a > b) std::swap(a, b);
        return std::abs(pres[b] - pres[a]) <= kMaxProfilerSpeed * seconds(a, b) + kPressureScatter;
    };
    // Each window holds `width` + 1 finite frames, shifted inwards at the ends.
    const std::size_t width = std::min(2 * kLongestGlitchRun, m - 1);
    std::vector<std::size_t> window(width + 1), glitches;
    for (std::size_t q = 0; q < m; ++q) {
        const std::size_t lo =
            std::min(q >= kLongestGlitchRun ? q - kLongestGlitchRun : 0, m - 1 - width);
        for (std::size_t p = 0; p <= width; ++p) window[p] = finite[lo + p];
        const auto mid = window.begin() + static_cast<std::ptrdiff_t>(width / 2);
        std::nth_element(window.begin(), mid, window.end(), [&](std::size_t a, std::size_t b) {
            return pres[a] < pres[b] || (pres[a] == pres[b] && a < b);
        });
        if (!possible(finite[q], *mid)) glitches.push_back(finite[q]);
    }
    return glitches;
}

void remove_pressure_glitches(InstrumentSet& instruments) {
    const Value& Instrument_TypeC = instruments.Instrument_TypeC;
    Value& DatC = instruments.DatC;
    for (std::size_t i = 0; i < Instrument_TypeC.numel(); ++i) {
        const Value& type = Instrument_TypeC.cellAt(i);
        if (!type.isChar() || !platform::runtime::strcmpiText(type.text(), "Profiler")) continue;
        const Value instrument(static_cast<double>(i + 1));
        const ExtractSensorDatResult pres = instruments.sensor(instrument, "PRES");
        if (pres.status != 0) continue;
        const ExtractSensorDatResult timer = instruments.sensor(instrument, "TIMER");
        if (timer.status != 0) continue;
        Value channels = pres.datC.cellAt(0);
        if (channels.isEmpty() || timer.datC.cellAt(0).isEmpty()) continue;
        Value presV = channels.cellAt(0);
        const std::vector<std::size_t> glitches =
            pressureGlitchFrames(presV.numbers(), timer.datC.cellAt(0).cellAt(0).numbers());
        if (glitches.empty()) continue;
        const std::string who = instrumentLabel(i, instruments);
        for (std::size_t k : glitches) {
            platform::runtime::printLine("master_level1b_level2: pressure glitch in " + who +
                                         ", frame " + std::to_string(k + 1) + ": " +
                                         platform::runtime::num2str(presV.number(k)) +
                                         " dbar set to NaN");
            presV.setNumber(k, std::numeric_limits<double>::quiet_NaN());
        }
        channels.setCell(0, std::move(presV));
        Value sensors = DatC.cellAt(i);
        sensors.setCell(static_cast<std::size_t>(pres.sensindV.number(0)) - 1, std::move(channels));
        DatC.setCell(i, std::move(sensors));
    }
}

}  // namespace kelvara
