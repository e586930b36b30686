#include "kelvara/editing/profedit_callbacks.h"

#include <cmath>
#include <optional>

#include "kelvara/editing/profedit.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"

namespace kelvara {

namespace pg = platform::graphics;
namespace cells = profedit_cells;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

// The editor's handles, from the current figure's UserData.
struct Editor {
    Value handC;
    double at(std::size_t i) const { return handC.cellAt(i).scalarValue(); }
};

Editor currentEditor() {
    return {pg::get(pg::gcf(), "UserData")};
}

double valueOf(double h) {
    return pg::get(h, "Value").scalarValue();
}

double lineLevel(double line) {
    return pg::get(line, "YData").number(0);
}

void moveLine(double line, double y) {
    const std::size_t n = pg::get(line, "YData").numel();
    pg::set(line, "YData", Value::row(std::vector<double>(n, y)));
    pg::set(line, "LineWidth", Value(2.0));
}

// One limit's three controls.
struct Limit {
    std::size_t slider, box, line;
    bool upper;
};
constexpr Limit kUpper{cells::sliderZmaxH, cells::ZmaxH, cells::MaxLineH, true};
constexpr Limit kLower{cells::sliderZminH, cells::ZminH, cells::MinLineH, false};

void sliderMoved(const Limit& limit) {
    const Editor e = currentEditor();
    const double radioN = valueOf(e.at(cells::RadioH));
    const double sliderN = valueOf(e.at(cells::sliderZminH));
    const double slider2N = valueOf(e.at(cells::sliderZmaxH));
    if (!(sliderN < slider2N)) {
        // A refused move goes back to the line, so the slider never holds a limit that the
        // plot does not show (the editor returns what the sliders hold).
        pg::set(e.at(limit.slider), "Value", Value(lineLevel(e.at(limit.line))));
        return;
    }
    const double moved = limit.upper ? slider2N : sliderN;
    if (radioN != 0) {
        const double axes = e.at(cells::AxesH);
        const auto now = pg::get(axes, "YLim").numbers();
        const double lo = limit.upper ? now[0] : moved;
        const double hi = limit.upper ? moved : now[1];
        // A typed value moves its slider but not the axes, so the end kept can be stale; a
        // pair that no longer increases leaves the axes as they are.
        if (lo < hi) pg::set(axes, "YLim", Value::row({lo, hi}));
    }
    moveLine(e.at(limit.line), moved);
    pg::set(e.at(limit.box), "String", Value(platform::runtime::num2str(moved)));
}

std::optional<double> boxNumber(double box) {
    const Value s = pg::get(box, "String");
    if (!s.isText()) return std::nullopt;
    const double v = platform::runtime::str2double(s.text());
    if (std::isnan(v)) return std::nullopt;
    return v;
}

void boxTyped(const Limit& limit) {
    const Editor e = currentEditor();
    const double slider = e.at(cells::sliderZmaxH);
    const double slide_zmax = pg::get(slider, "Max").scalarValue();
    const double slide_zmin = pg::get(slider, "Min").scalarValue();
    const auto typed = boxNumber(e.at(limit.box));
    if (!typed || *typed > slide_zmax || *typed < slide_zmin) return;
    // Compared with the other limit as its line shows it: the other box may still hold a
    // refused text.
    const Limit& other = limit.upper ? kLower : kUpper;
    const double otherLevel = lineLevel(e.at(other.line));
    if (limit.upper ? !(otherLevel < *typed) : !(*typed < otherLevel)) return;
    moveLine(e.at(limit.line), *typed);
    pg::set(e.at(limit.slider), "Value", Value(*typed));
}

}  // namespace

void set_depth_maxlimit() {
    sliderMoved(kUpper);
}
void set_depth_minlimit() {
    sliderMoved(kLower);
}
void set_ndepth_maxlimit() {
    boxTyped(kUpper);
}
void set_ndepth_minlimit() {
    boxTyped(kLower);
}

void set_axis_limits() {
    const double fig = pg::gcf();
    double radio = pg::gcbo();
    if (radio < 0) radio = pg::get(fig, "CurrentObject").scalarValue();
    const auto lim = pg::get(radio, "UserData").numbers();
    const double axes = currentEditor().at(cells::AxesH);
    pg::set(axes, {{"XLim", Value::row({lim[0], lim[1]})}, {"YLim", Value::row({lim[2], lim[3]})}});
}

namespace {

void registerCallback(const char* name, void (*fn)()) {
    platform::runtime::registerEntryPoint({name,
                                           [fn](int, const Args&) -> Results {
                                               fn();
                                               return {};
                                           },
                                           0, 0, name, 1});
}

void registerProfeditCallbacks() {
    registerCallback("set_depth_maxlimit", set_depth_maxlimit);
    registerCallback("set_depth_minlimit", set_depth_minlimit);
    registerCallback("set_ndepth_maxlimit", set_ndepth_maxlimit);
    registerCallback("set_ndepth_minlimit", set_ndepth_minlimit);
    registerCallback("set_axis_limits", set_axis_limits);
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void profedit_callbacks() {
    registerProfeditCallbacks();
}
}  // namespace entries

}  // namespace kelvara
