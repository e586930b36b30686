#include "master_level1b_level2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "kelvara/levelfile/look_fc.h"
#include "platform/runtime/builtins_numeric.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::printLine;
using platform::runtime::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first field (from 0) that is "POSFRAME" inside it or inside "POSFRAME", if any.
std::optional<std::size_t> framePositionField(const Value& names) {
    static const std::string kPosFrame = "POSFRAME";
    const Value fields =
        look_fc(names, {Value(9.0), Value(32.0), Value(10.0), Value(",")}).out_cell;
    for (std::size_t k = 0; k < fields.numel(); ++k) {
        const std::string f = fields.cellAt(k).text();
        if (f.empty()) continue;
        const bool inside = f.size() <= kPosFrame.size() ? kPosFrame.find(f) != std::string::npos
                                                         : f.find(kPosFrame) != std::string::npos;
        if (inside) return k;
    }
    return std::nullopt;
}

const Value& cellElement(const Value& c, std::size_t i) {
    if (!c.isCell()) platform::runtime::notACell();
    if (i >= c.numel()) platform::runtime::indexOutOfRange();
    return c.cellAt(i);
}

// For each query, the index (from 0) of the nearest reference value, the first on a tie; NaN
// distances are passed over and a query without any number nearby takes index 0. Sorting the
// references once makes each query a binary search.
std::vector<std::size_t> nearestIndices(std::span<const double> queries,
                                        std::span<const double> refs) {
    std::vector<std::size_t> order;
    for (std::size_t j = 0; j < refs.size(); ++j)
        if (!std::isnan(refs[j])) order.push_back(j);
    // Equal values keep their original order, so the first of a run is its lowest index.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return refs[a] < refs[b]; });
    std::vector<std::size_t> out(queries.size(), 0);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const double x = queries[i];
        if (std::isnan(x) || order.empty()) continue;
        const auto lb = std::lower_bound(order.begin(), order.end(), x,
                                         [&](std::size_t j, double v) { return refs[j] < v; });
        std::optional<std::size_t> best;
        double bestDist = 0;
        auto consider = [&](std::size_t j) {
            const double d = std::abs(x - refs[j]);
            if (std::isnan(d)) return;
            if (!best || d < bestDist || (d == bestDist && j < *best)) {
                best = j;
                bestDist = d;
            }
        };
        if (lb != order.end()) consider(*lb);
        if (lb != order.begin()) {
            // The run of the largest value below x starts at its lowest index.
            auto prev = std::prev(lb);
            const double v = refs[*prev];
            while (prev != order.begin() && refs[*std::prev(prev)] == v) --prev;
            consider(*prev);
        }
        if (best) out[i] = *best;
    }
    return out;
}

}  // namespace

namespace level2 {

CombineCoordDatResult combine_coord_dat(const Value& dat1C, const Value& coordatC,
                                        const Value& Ext1M, const Value& coorExtM) {
    CombineCoordDatResult r;
    r.datC = dat1C;
    const std::optional<std::size_t> ia = framePositionField(Ext1M);
    if (!ia) return r;
    const Value& dat1V = cellElement(dat1C, *ia);
    const std::optional<std::size_t> ic = framePositionField(coorExtM);
    if (!ic) return r;
    const Value& coordatV = cellElement(coordatC, *ic);
    const std::vector<std::size_t> valV = nearestIndices(dat1V.numbers(), coordatV.numbers());
    if (!valV.empty() && coordatV.isEmpty()) platform::runtime::indexOutOfRange();

    std::vector<Value> kept;
    for (std::size_t k = 0; k < dat1C.numel(); ++k)
        if (k != *ia) kept.push_back(dat1C.cellAt(k));
    r.datC = dat1C.rows() > 1 && dat1C.cols() == 1 ? Value::cellColumn(std::move(kept))
                                                   : Value::cellRow(std::move(kept));
    const Value& first = cellElement(coordatC, 0);
    const Value& second = cellElement(coordatC, 1);
    for (const Value* c : {&first, &second})
        for (std::size_t j : valV)
            if (j >= c->numel()) platform::runtime::indexOutOfRange();
    r.CoordC = Value::cellColumn({first.elements(valV), second.elements(valV)});
    return r;
}

Value cell2datm(const Value& datC) {
    if (!datC.isCell()) {
        printLine("cell2datm: ERROR input should be a cell vector");
        return Value();
    }
    if (datC.isEmpty() || datC.cellAt(0).isEmpty()) {
        printLine("cell2datm: ERROR input empty cell");
        return Value();
    }
    const std::size_t n = datC.numel();
    const std::size_t m = datC.cellAt(0).numel();
    Value DatM = Value::zeros(n, m);
    std::span<double> out = DatM.mutableNumbers();
    for (std::size_t i = 0; i < n; ++i) {
        const Value& v = datC.cellAt(i);
        if (!v.isNumberLike()) platform::runtime::wrongClass("numeric", v.className());
        if (v.numel() != m)
            platform::runtime::dimensionMismatch(platform::runtime::Mismatch::assignment);
        const auto in = v.numbers();
        for (std::size_t j = 0; j < m; ++j) out[j * n + i] = in[j];
    }
    return DatM;
}

Value datm2cell(const Value& datM) {
    const std::size_t r = datM.rows();
    const std::size_t c = datM.cols();
    const auto in = datM.numbers();
    Value DatC = Value::cell(1, c);
    for (std::size_t k = 0; k < c; ++k)
        DatC.setCell(k, Value::row(std::vector<double>(
                            in.begin() + static_cast<std::ptrdiff_t>(k * r),
                            in.begin() + static_cast<std::ptrdiff_t>(k * r + r))));
    return DatC;
}

Value deglitch_dat(Value datV) {
    constexpr double NoiseThresh = 10;
    const auto v = datV.numbers();
    if (v.size() < 2) return datV;
    std::vector<double> ddatV(v.size() - 1);
    std::vector<double> steps;
    for (std::size_t k = 0; k + 1 < v.size(); ++k) {
        ddatV[k] = v[k + 1] - v[k];
        if (!std::isnan(ddatV[k])) steps.push_back(std::abs(ddatV[k]));
    }
    if (steps.empty()) return datV;
    const double stdV = platform::runtime::median(steps);
    const double threshold = stdV + NoiseThresh * stdV;
    std::span<double> out = datV.mutableNumbers();
    for (std::size_t k = 0; k < ddatV.size(); ++k)
        if (std::abs(ddatV[k]) > threshold) out[k] = kNaN;
    return datV;
}

Value deglitch_datm(Value darkDatM) {
    const std::size_t r = darkDatM.rows();
    const std::size_t c = darkDatM.cols();
    if (c < 10) return darkDatM;
    std::span<double> m = darkDatM.mutableNumbers();
    for (std::size_t k = 0; k < c; ++k) {
        const auto first = m.begin() + static_cast<std::ptrdiff_t>(k * r);
        const Value col = deglitch_dat(
            Value::row(std::vector<double>(first, first + static_cast<std::ptrdiff_t>(r))));
        std::copy(col.numbers().begin(), col.numbers().end(), first);
    }
    return darkDatM;
}

double pressure_tare_check(double pres_tare, const Value& Pres) {
    if (pres_tare == 0) {
        if (Pres.isEmpty()) platform::runtime::indexOutOfRange();
        double lowest = kNaN;  // NaN only when every pressure is NaN
        for (double p : Pres.numbers())
            if (!std::isnan(p) && !(p >= lowest)) lowest = p;
        pres_tare = lowest;
        const Value& gui = platform::runtime::getGlobal("GUI_ENABLE");
        if (!gui.isEmpty() && gui.isNumberLike() && gui.scalarValue() == 1)
            // The pressure-tare dialog comes with the editors; until then only batch runs can
            // settle an unrecorded tare.
            platform::runtime::error("kelvara:level2:tareDialog",
                                     "pressure_tare_check: the pressure-tare dialog is not "
                                     "available; run in batch mode to take the lowest pressure");
    }
    const Value& where = platform::runtime::getGlobal("PRESS_TARE");
    if (where.isText() && platform::runtime::strcmpiText(where.text(), "On Deck")) {
        double ed_dist_press = 0;
        const Value& sensors = platform::runtime::getGlobal("Sensor");
        if (sensors.isStruct() && sensors.hasField("name"))
            for (std::size_t k = 0; k < sensors.numel(); ++k) {
                const Value& name = sensors.field("name", k);
                if (name.isText() && platform::runtime::strcmpiText(name.text(), "ED")) {
                    ed_dist_press = sensors.field("distancePressure", k).scalarValue();
                    break;
                }
            }
        pres_tare += ed_dist_press;
    }
    return pres_tare;
}

SyncronizeTimerResult syncronize_timer(const Value& coord_datC, const Value&, const Value&,
                                       const Value& DatC, const Value&, const Value&,
                                       const Value& timer_coord_instrindV, const Value&,
                                       const Value&, const Value&, const Value&,
                                       const Value& pres_coord_instrindV) {
    SyncronizeTimerResult r{DatC, coord_datC, -1};
    if (pres_coord_instrindV.isEmpty()) platform::runtime::indexOutOfRange();
    const double pres_timetag2 = pres_coord_instrindV.number(0);
    const auto t = timer_coord_instrindV.numbers();
    if (std::find(t.begin(), t.end(), pres_timetag2) == t.end())
        printLine("syncronize_timer: EROR, missing pressure timetag2");
    return r;
}

}  // namespace level2

}  // namespace kelvara
