#include "deglitch_dat2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/levelfile/median_not_nan.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool nameIs(const Value& name, const char* upperName) {
    return name.isChar() && platform::runtime::upper(name.text()) == upperName;
}

// A channel's values as frames; a text or other non-numeric channel is not tested.
std::span<const double> framesOf(const Value& channel) {
    if (!channel.isNumberLike()) return {};
    return channel.numbers();
}

// Tests one sensor and adds the flagged ratio rows (0-based) to `flags`.
void testSensor(const std::string& sensorName, const Value& data, bool darkSensor,
                double noiseThresh, std::vector<std::size_t>& flags) {
    const std::size_t nc = data.isCell() ? data.numel() : 0;
    if (nc == 0) return;
    // Text channels carry no ratios to judge.
    for (std::size_t j = 0; j < nc; ++j)
        if (!data.cellAt(j).isNumberLike()) return;
    const std::size_t N = framesOf(data.cellAt(0)).size();
    for (std::size_t j = 1; j < nc; ++j)
        if (framesOf(data.cellAt(j)).size() != N)
            platform::runtime::error("kelvara:deglitch_dat2:frames",
                                     "deglitch_dat2: the channels of sensor " + sensorName +
                                         " hold different numbers of frames");
    // Too few frames for the two order statistics of the spread: nothing can be judged.
    if (N < 3) return;
    const std::size_t nr = N - 1;
    const std::size_t n2 = static_cast<std::size_t>(std::round(0.2 * static_cast<double>(N)));
    const std::size_t n3 = static_cast<std::size_t>(std::round(0.75 * static_cast<double>(N)));
    std::vector<double> sorted(nr);
    // Each channel is judged by its own median and spread, so its frame-to-frame ratios are
    // formed one channel at a time; zero readings count as missing and a missing ratio as 0.
    for (std::size_t c = darkSensor ? 1 : 0; c < nc; ++c) {
        const auto v = framesOf(data.cellAt(c));
        std::vector<double> ratios(nr);
        for (std::size_t k = 0; k < nr; ++k) {
            const double a = v[k] == 0 ? kNaN : v[k];
            const double b = v[k + 1] == 0 ? kNaN : v[k + 1];
            const double q = b / a;
            ratios[k] = std::isnan(q) ? 0 : q;
        }
        const Value fd = Value::matrix(nr, 1, std::move(ratios));
        const double med = median_not_nan({fd}).number(0);
        const auto col = fd.numbers();
        sorted.assign(col.begin(), col.end());
        std::sort(sorted.begin(), sorted.end());
        double stdv = 0.5 * std::fabs(sorted[n3 - 1] - sorted[n2 - 1]);
        if (std::round(stdv * 100000) == 0) stdv = 100000;
        const double limit = noiseThresh * stdv;
        for (std::size_t k = 0; k < nr; ++k)
            if (std::fabs(col[k] - med) > limit) flags.push_back(k);
    }
}

Value deleteFrames(const Value& channel, const std::vector<std::size_t>& frames) {
    // Frames run along the row; a column vector holds them down the column.
    const bool column = channel.cols() == 1 && channel.rows() > 1;
    const std::size_t nframes = column ? channel.rows() : channel.cols();
    const std::size_t height = column ? 1 : channel.rows();
    std::vector<bool> drop(nframes, false);
    for (std::size_t f : frames)
        if (f >= 1 && f <= nframes) drop[f - 1] = true;
    std::vector<std::size_t> keep;
    keep.reserve(channel.numel());
    std::size_t kept = 0;
    for (std::size_t f = 0; f < nframes; ++f) {
        if (drop[f]) continue;
        ++kept;
        for (std::size_t r = 0; r < height; ++r) keep.push_back(f * height + r);
    }
    Value out = channel.elements(keep);
    if (column)
        out.reshape({kept, 1});
    else
        out.reshape({height, kept});
    return out;
}

void allFramesInvalidBox() {
    const char* title = "Data Reading Error";
    const std::string text = "deglitch_dat.zs: All frames were found invalid, none will be removed";
    // An unattended run must not wait on a box nobody can close.
    const Value& gui = platform::runtime::getGlobal("GUI_ENABLE");
    const bool batch = platform::graphics::batchMode() ||
                       (gui.isNumberLike() && gui.numel() == 1 && gui.number(0) == 0);
    if (batch) {
        platform::runtime::printLine(std::string(title) + ": " + text);
        return;
    }
    const double h = platform::graphics::errordlg({text}, title, "modal");
    platform::graphics::uiwait(h);
}

}  // namespace

DeglitchDat2Result deglitch_dat2(const Value& Sensor1C, const Value& Ext1C, Value Dat1C,
                                 double NoiseThresh, double ins_ind, const Value& first_pres_level,
                                 const Value& last_pres_level) {
    DeglitchDat2Result r;
    if (!(ins_ind >= 1) || ins_ind != std::floor(ins_ind) ||
        ins_ind > static_cast<double>(Sensor1C.numel()))
        platform::runtime::indexOutOfRange();
    const std::size_t ins = static_cast<std::size_t>(ins_ind) - 1;
    const Value& names = Sensor1C.cellAt(ins);
    const Value& instrument = Dat1C.cellAt(ins);
    const std::size_t nsensors = names.numel();

    // The pressure window exists only with a PRES sensor and both levels given.
    std::vector<std::size_t> window;
    std::size_t presIndex = nsensors;
    for (std::size_t s = 0; s < nsensors; ++s)
        if (nameIs(names.cellAt(s), "PRES")) {
            presIndex = s;
            break;
        }
    if (presIndex < nsensors && !first_pres_level.isEmpty() && !last_pres_level.isEmpty()) {
        const double lo = first_pres_level.scalarValue();
        const double hi = last_pres_level.scalarValue();
        const auto pres = framesOf(instrument.cellAt(presIndex).cellAt(0));
        for (std::size_t k = 0; k < pres.size(); ++k) {
            const double p = std::fabs(pres[k]);
            if (p > lo && p < hi) window.push_back(k + 1);
        }
    }

    std::vector<std::size_t> flags;
    for (std::size_t s = 0; s < nsensors; ++s) {
        const Value& name = names.cellAt(s);
        if (nameIs(name, "FRAME") || nameIs(name, "TILT")) continue;
        const Value& ext = Ext1C.cellAt(ins).cellAt(s);
        const bool dark = ext.isChar() && platform::runtime::upper(ext.text()) == "DARK";
        testSensor(name.isChar() ? name.text() : std::string(), instrument.cellAt(s), dark,
                   NoiseThresh, flags);
    }
    if (flags.empty()) {
        r.Dat1C = std::move(Dat1C);
        return r;
    }
    std::sort(flags.begin(), flags.end());
    flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
    // Ratio row k (0-based) judges frame k + 2 (1-based), the later frame of its pair.
    for (auto& f : flags) f += 2;
    if (flags.front() == 2) flags.insert(flags.begin(), 1);
    if (!window.empty()) {
        std::vector<std::size_t> inside;
        std::set_intersection(flags.begin(), flags.end(), window.begin(), window.end(),
                              std::back_inserter(inside));
        flags = std::move(inside);
    }
    std::vector<double> flagged(flags.begin(), flags.end());
    r.crit_final_ind = flagged.empty() ? Value() : Value::row(flagged);
    const std::size_t nframes = instrument.cellAt(0).cellAt(0).cols();
    if (flags.size() >= nframes) {
        allFramesInvalidBox();
        r.Dat1C = std::move(Dat1C);
        return r;
    }
    // Each channel is let go of once its frames are taken out: given the lists' only copy, the
    // instrument is never held twice over.
    Value changed = instrument;
    Dat1C.setCell(ins, Value());
    for (std::size_t s = 0; s < changed.numel(); ++s) {
        Value sensor = changed.cellAt(s);
        changed.setCell(s, Value());
        for (std::size_t c = 0; c < sensor.numel(); ++c) {
            const Value channel = sensor.cellAt(c);
            sensor.setCell(c, Value());
            sensor.setCell(c, deleteFrames(channel, flags));
        }
        changed.setCell(s, std::move(sensor));
    }
    Dat1C.setCell(ins, std::move(changed));
    r.Dat1C = std::move(Dat1C);
    return r;
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerDeglitchDat2() {
    platform::runtime::registerEntryPoint({
        "deglitch_dat2",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 7, 7);
            DeglitchDat2Result r = deglitch_dat2(args[0], args[1], args[2], args[3].scalarValue(),
                                                 args[4].scalarValue(), args[5], args[6]);
            return {r.Dat1C, r.crit_final_ind};
        },
        7,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void deglitch_dat2() {
    registerDeglitchDat2();
}
}  // namespace entries

}  // namespace kelvara
