// Plot operations on axes: new-plot preparation, hold, view, grid, colour map, lines, patches,
// surfaces, legends, colour scales, date ticks and the labels' bypass.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/graphics/detail.h"
#include "platform/runtime/errors.h"

namespace platform::graphics {

using runtime::error;

namespace {

bool isLabel(double axes, double h) {
    for (const char* p : {"Title", "XLabel", "YLabel", "ZLabel"}) {
        const Value v = get(axes, p);
        if (!v.isEmpty() && v.scalarValue() == h) return true;
    }
    return false;
}

void widen(double& lo, double& hi, const Value& data) {
    if (!data.isNumberLike()) return;
    for (double x : data.numbers())
        if (std::isfinite(x)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
}

// Limits in "auto" mode follow the data of the axes' lines, patches and surfaces.
void autoscale(double axes) {
    const char* axesNames[] = {"X", "Y", "Z"};
    for (const char* a : axesNames) {
        const std::string mode = std::string(a) + "LimMode";
        if (get(axes, mode).text() != "auto") continue;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (double c : children(axes, true)) {
            const std::string t = typeOf(c);
            if (t == "line" || t == "patch" || t == "surface")
                widen(lo, hi, get(c, std::string(a) + "Data"));
        }
        if (!(lo <= hi)) continue;
        if (lo == hi) {
            lo -= 0.5;
            hi += 0.5;
        }
        set(axes, std::string(a) + "Lim", Value::row({lo, hi}));
        set(axes, mode, Value("auto"));
    }
}

bool isParent(std::string_view type, const std::string& name) {
    return detail::canonicalProperty(type, name) == "Parent";
}

double parentAxes(std::string_view type, const PropertyList& pairs) {
    for (const auto& [n, v] : pairs)
        if (isParent(type, n) && isSingleHandle(v)) return v.scalarValue();
    return gca();
}

}  // namespace

double newplot() {
    const double fig = gcf();
    const double ax = gca();
    (void)fig;
    const std::string next = get(ax, "NextPlot").text();
    if (next == "add") return ax;
    std::vector<double> doomed;
    for (double c : children(ax, true))
        if (!isLabel(ax, c)) doomed.push_back(c);
    deleteObjects(doomed);
    if (next == "replace") {
        set(ax, {{"View", Value::row({0, 90})},
                 {"XGrid", Value("off")},
                 {"YGrid", Value("off")},
                 {"ZGrid", Value("off")},
                 {"XLimMode", Value("auto")},
                 {"YLimMode", Value("auto")},
                 {"ZLimMode", Value("auto")},
                 {"Legend", Value("off")},
                 {"ColorBar", Value("off")}});
    }
    return ax;
}

bool ishold(double axes) {
    return get(axes, "NextPlot").text() == "add";
}

void hold(double axes, bool on) {
    set(axes, "NextPlot", Value(on ? "add" : "replace"));
}

void view(double axes, int dims) {
    set(axes, "View", dims == 3 ? Value::row({-37.5, 30}) : Value::row({0, 90}));
}

void grid(double axes, bool on) {
    const Value v(on ? "on" : "off");
    set(axes, {{"XGrid", v}, {"YGrid", v}, {"ZGrid", v}});
}

void colormap(double fig, const Value& map) {
    if (map.isEmpty()) {
        set(fig, "Colormap", detail::defaultColormap());
        return;
    }
    if (!map.isNumberLike() || map.dims().size() != 2 || map.cols() != 3)
        error("A colour map is a matrix of three columns.");
    for (double x : map.numbers())
        if (!(x >= 0 && x <= 1)) error("Colour map values lie in 0 to 1.");
    set(fig, "Colormap", map);
}

double surface(const Args& args) {
    std::size_t nData = 0;
    while (nData < args.size() && !args[nData].isText() && !args[nData].isStruct()) ++nData;
    PropertyList pairs = propertyList(args, nData);
    Value x, y, z, c;
    auto grid1 = [](std::size_t n) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);
        return Value::row(std::move(v));
    };
    switch (nData) {
        case 1:
        case 2:
            z = args[0];
            c = nData == 2 ? args[1] : z;
            x = grid1(z.cols());
            y = grid1(z.rows());
            break;
        case 3:
        case 4:
            x = args[0];
            y = args[1];
            z = args[2];
            c = nData == 4 ? args[3] : z;
            break;
        default:
            error("Surface data must be Z, or X, Y and Z, optionally followed by C.");
    }
    if (!z.isNumberLike() || z.rows() < 1 || z.cols() < 1)
        error("Surface Z data must be a numeric matrix.");
    const double ax = parentAxes("surface", pairs);
    PropertyList all = {{"XData", x}, {"YData", y}, {"ZData", z}, {"CData", c}};
    bool hasParent = false;
    for (const auto& p : pairs) {
        if (isParent("surface", p.first)) hasParent = true;
        all.push_back(p);
    }
    if (!hasParent) all.push_back({"Parent", Value(ax)});
    const double h = create("surface", all);
    autoscale(ax);
    return h;
}

double line(const Value& x, const Value& y, const PropertyList& pairs) {
    const double ax = parentAxes("line", pairs);
    PropertyList all = {{"Parent", Value(ax)}, {"XData", x}, {"YData", y}};
    for (const auto& p : pairs)
        if (!isParent("line", p.first)) all.push_back(p);
    const double h = create("line", all);
    autoscale(ax);
    return h;
}

double patch(const Value& x, const Value& y, const Value& color, const PropertyList& pairs) {
    const double ax = parentAxes("patch", pairs);
    PropertyList all = {{"Parent", Value(ax)}, {"XData", x}, {"YData", y}, {"FaceColor", color}};
    for (const auto& p : pairs)
        if (!isParent("patch", p.first)) all.push_back(p);
    const double h = create("patch", all);
    autoscale(ax);
    return h;
}

void legend(double axes, const std::vector<std::string>& labels) {
    std::size_t i = 0;
    for (double c : children(axes, true)) {
        if (i >= labels.size()) break;
        const std::string t = typeOf(c);
        if (t == "line" || t == "patch" || t == "surface")
            set(c, "DisplayName", Value(labels[i++]));
    }
    set(axes, "Legend", Value("on"));
}

void colorbar(double axes, bool on) {
    set(axes, "ColorBar", Value(on ? "on" : "off"));
}

void datetick(double axes, char axis, std::string_view format) {
    if (axis != 'x' && axis != 'y') error("Date ticks are drawn on the x or the y axis.");
    set(axes, axis == 'x' ? "XDateFormat" : "YDateFormat", Value(format));
}

double bypassLabel(double axes, std::string_view key, const Value& text, const Args& pairs) {
    const Value handler = getappdata(axes, key);
    if (handler.isText() && runtime::findEntryPoint(handler.text())) {
        Args args = {Value(axes), Value(key), text};
        args.insert(args.end(), pairs.begin(), pairs.end());
        const auto out = runtime::feval(handler.text(), 1, args);
        return out.at(0).scalarValue();
    }
    // Without a handler the label is set plainly.
    const std::string_view prefix = "QVBYPASS_";
    std::string label(key.substr(std::min(key.size(), prefix.size())));
    const double h = get(axes, label).scalarValue();
    PropertyList list = {{"String", text}};
    for (auto& p : propertyList(pairs)) list.push_back(std::move(p));
    set(h, list);
    return h;
}

std::string interpretedText(std::string_view text, std::string_view interpreter) {
    if (!detail::iequals(interpreter, "tex")) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() &&
            std::string_view("_^{}\\").find(text[i + 1]) != std::string_view::npos) {
            out += text[++i];
        } else if (c != '{' && c != '}') {
            out += c;
        }
    }
    return out;
}

}  // namespace platform::graphics
