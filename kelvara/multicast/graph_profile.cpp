#include "kelvara/multicast/graph_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvara/levelfile/fixunderscore.h"
#include "kelvara/multicast/graph_ES_timeseries.h"
#include "kelvara/stdfuncs/title.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::sprintf;
using platform::runtime::Value;

namespace {

struct ProfileInputs {
    const Value& raw_file_name;
    const Value& waveLen;
    const Value& presV;
    const Value& correctedV;
    const Value& waveLenV;
    const Value& K;
    const Value& Norm0;
    const Value* EsEdRatio;  // Ed only
    const Value& last_index;
    const Value& good_points;
    const Value& bad_points;
    const Value& LowLine;
    const Value& HighLine;
    const Value& LinePres;
};

double elementAt(const Value& v, std::size_t i) {
    if (i >= v.numel()) platform::runtime::indexOutOfRange();
    return v.number(i);
}

// Column numbers from 1 as indices from 0.
std::vector<std::size_t> columnIndices(const Value& numbers) {
    std::vector<std::size_t> out;
    for (double c : numbers.numbers()) {
        if (!(c >= 1) || c != std::floor(c)) platform::runtime::indexOutOfRange();
        out.push_back(static_cast<std::size_t>(c) - 1);
    }
    return out;
}

Value negated(Value v) {
    for (double& x : v.mutableNumbers()) x = -x;
    return v;
}

// The limits of the values that are numbers; false when they do not span a range.
bool spanOf(const Value& low, const Value& high, double& lo, double& hi) {
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (double x : low.numbers())
        if (!std::isnan(x)) lo = std::min(lo, x);
    for (double x : high.numbers())
        if (!std::isnan(x)) hi = std::max(hi, x);
    return lo < hi;
}

void drawProfile(const ProfileInputs& in) {
    using namespace multicast_graph;
    const bool isEd = in.EsEdRatio != nullptr;
    const std::string sensor = isEd ? "Ed" : "Lu";
    const std::size_t ndx_wl = wavelengthIndex(in.waveLen, in.waveLenV);
    const double count = elementAt(in.last_index, ndx_wl);
    if (!(count >= 0) || count != std::floor(count)) platform::runtime::indexOutOfRange();
    const std::vector<std::size_t> fitted = firstColumns(static_cast<std::size_t>(count));
    const Value fittedPres = rowAt(in.presV, ndx_wl, fitted);

    double K = elementAt(in.K, ndx_wl);
    const double norm0 = elementAt(in.Norm0, ndx_wl);
    Value line = fittedPres;
    for (double& p : line.mutableNumbers()) p = norm0 * std::exp(-p * K);

    std::vector<std::size_t> good = columnIndices(in.good_points);
    std::vector<std::size_t> bad = columnIndices(in.bad_points);
    const std::size_t N = good.size();
    // An unusable fit: nothing is drawn as kept.
    const bool BAD_DATA = std::isnan(K) || K == 0;
    if (BAD_DATA) {
        bad = firstColumns(N);
        good.clear();
        K = std::nan("");
    }
    const bool filterOn =
        platform::runtime::textOf(platform::runtime::getGlobal("MC_DATA_FILTER")) != "OFF";

    const GraphWindow w = openGraphWindow(
        isEd ? Value::row({720, 90, 560, 700}) : Value::row({120, 90, 560, 700}), true);
    const double wl = in.waveLenV.number(ndx_wl);
    pg::set(w.figure, "Name",
            Value("Multicast Profile - " + sensor + "(" + platform::runtime::num2str(wl) + ")"));
    pg::set(w.figure, "CurrentAxes", Value(w.axes));
    pg::makeCurrent(w.axes);

    std::vector<std::string> labels;
    if (isEd) labels.push_back(sprintf("Es(0+)/Ed(0+) = %.3f", elementAt(*in.EsEdRatio, ndx_wl)));
    const double shown = filterOn ? static_cast<double>(good.size()) : count;
    labels.push_back(sprintf(sensor + " Points = %d", shown));
    // With the filter off the rejected row stays empty.
    labels.push_back(
        filterOn ? sprintf(sensor + " Points Rejected = %d", static_cast<double>(bad.size()))
                 : std::string());
    labels.push_back(sprintf("1/K = %.2fm", 1 / K));
    labels.push_back(sprintf(" K = %.4f/m", K));
    const std::string plot_label =
        sprintf("Multicast Profile - Normalized " + sensor + "( %.2f )   Raw Data: %s", Value(wl),
                fixunderscore(in.raw_file_name));
    title(0, {Value(plot_label)});
    pg::hold(w.axes, true);

    if (filterOn) {
        if (!good.empty())
            markers(w.axes, rowAt(in.correctedV, ndx_wl, good),
                    negated(rowAt(in.presV, ndx_wl, good)), "b+");
        markers(w.axes, in.LowLine, in.LinePres, "r.");
        markers(w.axes, in.HighLine, in.LinePres, "r.");
        if (!bad.empty())
            markers(w.axes, rowAt(in.correctedV, ndx_wl, bad),
                    negated(rowAt(in.presV, ndx_wl, bad)), "rx");
    } else {
        markers(w.axes, rowAt(in.correctedV, ndx_wl, fitted), negated(fittedPres), "b+");
    }
    if (!BAD_DATA) {
        if (isEd) markers(w.axes, Value(norm0), Value(0.0), "mo");
        markers(w.axes, line, negated(fittedPres), "g.");
    }
    pg::grid(w.axes, true);

    const double rows[] = {0.95, 0.90, 0.85, 0.80, 0.75};
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (!labels[i].empty()) textat(0.05, rows[i], labels[i], Value("k"));
    // The logarithmic axis labels its ticks by value already.
    xlabel(0, {Value("BLUE=" + sensor + "N(good) RED=" + sensor + "N(bad) GREEN=regression")});
    const double labh = pg::get(w.axes, "ylabel").scalarValue();
    pg::set(labh, "String", Value("Pressure (dbar)"));
    if (!isEd) {
        // Limits that span no range leave the automatic ones.
        double lo, hi;
        const Value fittedValues = filterOn ? Value() : rowAt(in.correctedV, ndx_wl, fitted);
        if (filterOn ? spanOf(in.LowLine, in.HighLine, lo, hi)
                     : spanOf(fittedValues, fittedValues, lo, hi))
            pg::set(w.axes, "XLim", Value::row({lo, hi}));
    }
    pg::hold(w.axes, false);
    finish(w);
}

}  // namespace

void graph_ED_profile(const Value& raw_file_name, const Value& waveLen, const Value& presV,
                      const Value& correctedEdV, const Value& waveLenV, const Value& K,
                      const Value& EdNorm0, const Value& EsEdRatio, const Value& last_Ed_index,
                      const Value& good_points, const Value& bad_points, const Value& LowLineEd,
                      const Value& HighLineEd, const Value& LinePres) {
    drawProfile({raw_file_name, waveLen, presV, correctedEdV, waveLenV, K, EdNorm0, &EsEdRatio,
                 last_Ed_index, good_points, bad_points, LowLineEd, HighLineEd, LinePres});
}

void graph_LU_profile(const Value& raw_file_name, const Value& waveLen, const Value& presV,
                      const Value& correctedLuV, const Value& waveLenV, const Value& K,
                      const Value& Lu0, const Value& last_Lu_index, const Value& good_points,
                      const Value& bad_points, const Value& LowLineLu, const Value& HighLineLu,
                      const Value& LinePres) {
    drawProfile({raw_file_name, waveLen, presV, correctedLuV, waveLenV, K, Lu0, nullptr,
                 last_Lu_index, good_points, bad_points, LowLineLu, HighLineLu, LinePres});
}

namespace {

void registerGraphProfiles() {
    namespace rt = platform::runtime;
    using multicast_graph::registerGraphFunction;
    registerGraphFunction({"graph_ED_profile",
                           [](int, const Args& a) -> Results {
                               if (a.size() < 18) rt::inputUndefined();
                               graph_ED_profile(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                a[12], a[13], a[14], a[15], a[16], a[17]);
                               return {};
                           },
                           18, 0, "multicast_level4/graph_ED_profile", 1224});
    registerGraphFunction({"graph_LU_profile",
                           [](int, const Args& a) -> Results {
                               if (a.size() < 17) rt::inputUndefined();
                               graph_LU_profile(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[11],
                                                a[12], a[13], a[14], a[15], a[16]);
                               return {};
                           },
                           17, 0, "multicast_level4/graph_LU_profile", 1094});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void graph_profile() {
    registerGraphProfiles();
}
}  // namespace entries

}  // namespace kelvara
