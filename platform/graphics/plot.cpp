// Plot operations on axes: new-plot preparation, hold, view, grid, colour map, lines, patches,
// surfaces, legends, colour scales, date ticks and the labels' bypass.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "platform/graphics/detail.h"
#include "platform/graphics/errors.h"
#include "platform/runtime/errors.h"

namespace platform::graphics {

namespace {

// Tells whether h is the object held in one of the axes' title or label properties. newplot uses
// it to spare those objects when it clears the axes. A property that is empty is skipped before
// its scalar value is read.
bool isLabel(double axes, double h) {
    for (const char* p : {"Title", "XLabel", "YLabel", "ZLabel"}) {
        const Value v = get(axes, p);
        if (!v.isEmpty() && v.scalarValue() == h) return true;
    }
    return false;
}

// Grows the range [lo, hi] in place. NaN and infinite values are passed over, since one infinity
// would make the axis limits unusable, and data that is not numeric leaves the range as it was.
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
    // Each axis is handled by itself, so a fixed Y range stays untouched while X and Z still
    // follow the data. The mode is written after the limits, so it ends as "auto" and the next
    // call follows the data again.
    const char* axesNames[] = {"X", "Y", "Z"};
    for (const char* a : axesNames) {
        const std::string mode = std::string(a) + "LimMode";
        if (get(axes, mode).text() != "auto") continue;
        // The range starts inverted, at +infinity to -infinity, so the first finite value sets
        // both ends.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (double c : children(axes, true)) {
            const std::string t = typeOf(c);
            if (t == "line" || t == "patch" || t == "surface")
                widen(lo, hi, get(c, std::string(a) + "Data"));
        }
        // The range is still inverted when no child had a finite value for this axis; its present
        // limits then stay.
        if (!(lo <= hi)) continue;
        // Constant data would give limits of zero width, so the range is opened by half a unit
        // each way: data that is all 5 gives 4.5 to 5.5.
        if (lo == hi) {
            lo -= 0.5;
            hi += 0.5;
        }
        set(axes, std::string(a) + "Lim", Value::row({lo, hi}));
        set(axes, mode, Value("auto"));
    }
}

// Compares the canonical name that detail::canonicalProperty returns for this object type, so
// callers need not test the spelling in the property list themselves.
bool isParent(std::string_view type, const std::string& name) {
    return detail::canonicalProperty(type, name) == "Parent";
}

// The first parent pair that holds a single handle wins. Only without one is gca() asked for the
// current axes.
double parentAxes(std::string_view type, const PropertyList& pairs) {
    for (const auto& [n, v] : pairs)
        if (isParent(type, n) && isSingleHandle(v)) return v.scalarValue();
    return gca();
}

}  // namespace

// Prepares the current axes for a plot and returns them. With "add" nothing is touched; with other
// values the children except the labels are deleted, and only "replace" also resets properties.
// Callers with particular axes in mind must make them current first, as plot does.
double newplot() {
    const double fig = gcf();
    const double ax = gca();
    (void)fig;
    const std::string next = get(ax, "NextPlot").text();
    if (next == "add") return ax;
    // The handles are gathered first and deleted in one call after the walk over the children has
    // ended.
    std::vector<double> doomed;
    for (double c : children(ax, true))
        if (!isLabel(ax, c)) doomed.push_back(c);
    deleteObjects(doomed);
    if (next == "replace") {
        // A new plot starts from the axes' defaults: what an earlier graph asked of the scales,
        // directions, date ticks, legend and colour scale does not carry over.
        PropertyList reset = {{"View", Value::row({0, 90})},     {"XGrid", Value("off")},
                              {"YGrid", Value("off")},           {"ZGrid", Value("off")},
                              {"Legend", Value("off")},          {"LegendString", Value()},
                              {"LegendLocation", Value(0.0)},    {"ColorBar", Value("off")},
                              {"ColorBarFontSize", Value(10.0)}, {"XDateFormat", Value::str("")},
                              {"YDateFormat", Value::str("")}};
        for (const char* a : {"X", "Y", "Z"}) {
            const std::string n(a);
            // With the mode back at "auto", the next autoscale fits the limits to the new data,
            // even if they had been fixed before.
            reset.push_back({n + "LimMode", Value("auto")});
            reset.push_back({n + "Scale", Value("linear")});
            reset.push_back({n + "Dir", Value("normal")});
        }
        set(ax, reset);
    }
    return ax;
}

bool ishold(double axes) {
    return get(axes, "NextPlot").text() == "add";
}

// Works only through the "NextPlot" property, which newplot and ishold read; switching hold off
// brings back "replace", so the next plot clears and resets the axes.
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
    // An empty map is a request for the default one, so this test has to come before the check for
    // three columns.
    if (map.isEmpty()) {
        set(fig, "Colormap", detail::defaultColormap());
        return;
    }
    if (!map.isNumberLike() || map.dims().size() != 2 || map.cols() != 3)
        badColormap(ColormapFault::notThreeColumns);
    // The condition is written as a negated range test so that NaN, which fails both comparisons,
    // is rejected along with values below 0 or above 1.
    for (double x : map.numbers())
        if (!(x >= 0 && x <= 1)) badColormap(ColormapFault::outOfRange);
    set(fig, "Colormap", map);
}

// Takes (z), (z, c), (x, y, z) or (x, y, z, c), followed by properties. The data arguments are the
// leading ones up to the first text or struct; the rest is read as the property list.
double surface(const Args& args) {
    std::size_t nData = 0;
    while (nData < args.size() && !args[nData].isText() && !args[nData].isStruct()) ++nData;
    PropertyList pairs = propertyList(args, nData);
    Value x, y, z, c;
    // Makes the row 1, 2, ..., n as default coordinates. A z with 3 rows and 4 columns gets x =
    // 1..4 and y = 1..3, because x runs along the columns and y along the rows.
    auto grid1 = [](std::size_t n) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);
        return Value::row(std::move(v));
    };
    switch (nData) {
        case 1:
        case 2:
            z = args[0];
            // Without colour data the heights themselves serve as CData, so the colour follows z.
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
            badSurfaceData(SurfaceFault::arguments);
    }
    if (!z.isNumberLike() || z.rows() < 1 || z.cols() < 1) badSurfaceData(SurfaceFault::notNumeric);
    const double ax = parentAxes("surface", pairs);
    PropertyList all = {{"XData", x}, {"YData", y}, {"ZData", z}, {"CData", c}};
    bool hasParent = false;
    // The caller's pairs go behind the data properties in their given order. A parent among them
    // is passed on as it stands, and the axes found above are added only when there is none.
    for (const auto& p : pairs) {
        if (isParent("surface", p.first)) hasParent = true;
        all.push_back(p);
    }
    if (!hasParent) all.push_back({"Parent", Value(ax)});
    const double h = create("surface", all);
    // Must follow create, because autoscale reads the data from the children of the axes and would
    // otherwise miss the new surface.
    autoscale(ax);
    return h;
}

// Adds one line to its axes without calling newplot, so what is already there stays. plot calls it
// once for each line it draws.
double line(const Value& x, const Value& y, const PropertyList& pairs) {
    const double ax = parentAxes("line", pairs);
    PropertyList all = {{"Parent", Value(ax)}, {"XData", x}, {"YData", y}};
    // The parent has already been resolved and stands first in the list, so the caller's own
    // parent pair is left out rather than given twice.
    for (const auto& p : pairs)
        if (!isParent("line", p.first)) all.push_back(p);
    const double h = create("line", all);
    autoscale(ax);
    return h;
}

// Built like line, with the colour passed as FaceColor ahead of the caller's pairs.
double patch(const Value& x, const Value& y, const Value& color, const PropertyList& pairs) {
    const double ax = parentAxes("patch", pairs);
    PropertyList all = {{"Parent", Value(ax)}, {"XData", x}, {"YData", y}, {"FaceColor", color}};
    for (const auto& p : pairs)
        if (!isParent("patch", p.first)) all.push_back(p);
    const double h = create("patch", all);
    autoscale(ax);
    return h;
}

namespace {

struct LineSpec {
    // These values stand for an empty spec: a solid line without markers, in a colour that plot
    // picks.
    std::string marker = "none";
    std::string style = "-";
    Value color;  // empty: the colour order
};

// "*", "r--", "o:" ...: colour letter, line style and marker in any order.
LineSpec parseLineSpec(std::string_view spec) {
    // Reads the spec from left to right, and a later part of the same kind replaces an earlier
    // one. "r--" gives red and style "--"; a character that fits no kind reports the whole spec as
    // invalid.
    LineSpec out;
    bool styleGiven = false;
    static const std::pair<char, std::array<double, 3>> colours[] = {
        {'r', {1, 0, 0}}, {'g', {0, 1, 0}}, {'b', {0, 0, 1}}, {'c', {0, 1, 1}},
        {'m', {1, 0, 1}}, {'y', {1, 1, 0}}, {'k', {0, 0, 0}}, {'w', {1, 1, 1}}};
    for (std::size_t i = 0; i < spec.size(); ++i) {
        const char c = spec[i];
        if (c == '-' || c == ':') {
            // Looks one character ahead so that "--" and "-." are taken whole; otherwise the "."
            // of "-." would be read as a marker on the next turn.
            const bool two = i + 1 < spec.size() && (spec[i + 1] == '-' || spec[i + 1] == '.');
            out.style = std::string(spec.substr(i, two ? 2 : 1));
            styleGiven = true;
            if (two) ++i;
            continue;
        }
        if (std::string_view("*o+.xsd^v").find(c) != std::string_view::npos) {
            out.marker = std::string(1, c);
            continue;
        }
        bool known = false;
        for (const auto& [letter, rgb] : colours)
            if (c == letter) {
                out.color = Value::row({rgb[0], rgb[1], rgb[2]});
                known = true;
            }
        if (!known) invalidLineStyle(spec);
    }
    // A marker without a line style means points only: "*" draws unconnected stars, while "*-"
    // keeps the line.
    if (out.marker != "none" && !styleGiven) out.style = "none";
    return out;
}

// Elements [from, from + n) at `stride` of a matrix's column-major numbers, as a row.
Value strip(const Value& m, std::size_t from, std::size_t n, std::size_t stride) {
    std::vector<double> out(n);
    // There is no bounds check here, so callers must pass a range that fits. In a 2-by-3 matrix,
    // row 1 is from = 1, n = 3, stride = 2, which reads elements 1, 3 and 5.
    for (std::size_t i = 0; i < n; ++i) out[i] = m.number(from + i * stride);
    return Value::row(std::move(out));
}

// The i-th line of a vector paired with a matrix: column i when the rows match, else row i.
std::vector<std::pair<Value, Value>> pairLines(const Value& x, const Value& y) {
    std::vector<std::pair<Value, Value>> lines;
    // Two empty inputs still give one line without points, so plot creates an object and returns a
    // handle for it.
    if (x.isEmpty() && y.isEmpty()) {
        lines.push_back({Value::zeros(1, 0), Value::zeros(1, 0)});
        return lines;
    }
    // Splits the matrix into lines that share the vector; vecIsX keeps x first in each pair
    // whichever argument was the vector. A square matrix matches both ways and is split by
    // columns, since the rows are tested first.
    auto split = [&](const Value& vec, const Value& mat, bool vecIsX) {
        const std::size_t n = vec.numel(), r = mat.rows(), c = mat.cols();
        const Value v = strip(vec, 0, n, 1);
        if (r == n) {
            for (std::size_t j = 0; j < c; ++j) {
                Value m = strip(mat, j * r, r, 1);
                lines.push_back(vecIsX ? std::pair{v, m} : std::pair{m, v});
            }
        } else if (c == n) {
            // Row i starts at element i, and its next elements lie r apart: a vector of 3 with a
            // 2-by-3 matrix gives two lines of three points.
            for (std::size_t i = 0; i < r; ++i) {
                Value m = strip(mat, i, c, r);
                lines.push_back(vecIsX ? std::pair{v, m} : std::pair{m, v});
            }
        } else {
            vectorLengthsDiffer();
        }
    };
    // Equal counts are excluded, so one value against one value goes to the next branch as an
    // ordinary line. With x = 2 and y = [5 6 7] this branch gives three lines of one point: (2,5),
    // (2,6) and (2,7).
    if (x.isVector() && y.isVector() && x.numel() != y.numel() &&
        (x.numel() == 1 || y.numel() == 1)) {
        // A single value pairs with each element of a vector: one point per element.
        const bool xOne = x.numel() == 1;
        const Value& many = xOne ? y : x;
        for (std::size_t i = 0; i < many.numel(); ++i) {
            Value one = Value::row({many.number(i)});
            Value single = Value::row({(xOne ? x : y).number(0)});
            lines.push_back(xOne ? std::pair{single, one} : std::pair{one, single});
        }
    } else if (x.isVector() && y.isVector()) {
        // Only the counts have to agree; a row may be paired with a column, because strip turns
        // both into rows.
        if (x.numel() != y.numel()) vectorLengthsDiffer();
        lines.push_back({strip(x, 0, x.numel(), 1), strip(y, 0, y.numel(), 1)});
    } else if (x.isVector()) {
        split(x, y, true);
    } else if (y.isVector()) {
        split(y, x, false);
    } else {
        // Two matrices are paired column by column, so they need the same shape and not merely the
        // same number of elements.
        if (x.rows() != y.rows() || x.cols() != y.cols()) vectorLengthsDiffer();
        for (std::size_t j = 0; j < x.cols(); ++j)
            lines.push_back(
                {strip(x, j * x.rows(), x.rows(), 1), strip(y, j * y.rows(), y.rows(), 1)});
    }
    return lines;
}

}  // namespace

// Draws one line object per pair from pairLines and returns their handles in that order.
std::vector<double> plot(double axes, const Value& x, const Value& y, std::string_view lineSpec) {
    if (!x.isNumberLike() && !x.isEmpty()) plotDataNotNumeric();
    if (!y.isNumberLike() && !y.isEmpty()) plotDataNotNumeric();
    // The spec and the data are checked before newplot runs, so invalid input is reported while
    // the old graph is still in place.
    const LineSpec spec = parseLineSpec(lineSpec);
    const auto pairs = pairLines(x, y);
    // newplot works on the current axes, so the target must be made current first or other axes
    // could be cleared.
    makeCurrent(axes);
    newplot();
    const Value order = get(axes, "ColorOrder");
    // A colour order that is not a numeric matrix of three columns counts as having no colours;
    // the lines then get no Color property unless the spec names one.
    const std::size_t nColours = order.isNumberLike() && order.cols() == 3 ? order.rows() : 0;
    std::vector<double> handles;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        Value colour = spec.color;
        if (colour.isEmpty() && nColours > 0) {
            const std::size_t k = i % nColours;
            colour = Value::row(
                {order.number(k), order.number(nColours + k), order.number(2 * nColours + k)});
        }
        PropertyList pl = {{"Parent", Value(axes)},
                           {"LineStyle", Value(spec.style)},
                           {"Marker", Value(spec.marker)}};
        if (!colour.isEmpty()) pl.push_back({"Color", colour});
        handles.push_back(line(pairs[i].first, pairs[i].second, pl));
    }
    return handles;
}

std::vector<double> semilogx(double axes, const Value& x, const Value& y) {
    // The plot has to come first: under "replace", newplot sets XScale back to "linear" and would
    // undo a log scale set earlier.
    auto handles = plot(axes, x, y);
    set(axes, "XScale", Value("log"));
    return handles;
}

// Hands the labels out to the lines, patches and surfaces in child order. Surplus objects keep
// their DisplayName, and surplus labels go to no object, though LegendString stores the full list.
void legend(double axes, const std::vector<std::string>& labels, int location) {
    std::size_t i = 0;
    for (double c : children(axes, true)) {
        if (i >= labels.size()) break;
        const std::string t = typeOf(c);
        if (t == "line" || t == "patch" || t == "surface")
            set(c, "DisplayName", Value(labels[i++]));
    }
    set(axes, {{"Legend", Value("on")},
               {"LegendString", Value::cellstrColumn(labels)},
               {"LegendLocation", Value(static_cast<double>(location))}});
}

std::vector<std::string> legendStrings(double axes) {
    // A legend that is switched off gives an empty list even if LegendString still holds texts.
    if (get(axes, "Legend").text() != "on") return {};
    const Value s = get(axes, "LegendString");
    return s.isCell() ? s.cellTexts() : std::vector<std::string>{};
}

// Measures the legend and decides whether it fits inside the axes. It works from each child's
// DisplayName and not from LegendString, and returns an untouched layout when the legend is off or
// no visible line or patch has a name.
LegendLayout legendLayout(double axes) {
    LegendLayout out;
    if (get(axes, "Legend").text() != "on") return out;
    // The lines that carry a text, in the order the legend lists them.
    std::vector<std::string> labels;
    for (double c : children(axes, true)) {
        const std::string t = typeOf(c);
        if ((t != "line" && t != "patch") || get(c, "Visible").text() != "on") continue;
        if (std::string name = get(c, "DisplayName").text(); !name.empty())
            labels.push_back(std::move(name));
    }
    if (labels.empty()) return out;
    out.shown = true;
    // This is pixels per point, a point being 1/72 inch: at 96 pixels per inch it is about 1.33.
    // It converts the measured text sizes to pixels.
    const double ppi = get(kRoot, "ScreenPixelsPerInch").scalarValue() / 72;
    const std::string font = get(axes, "FontName").text();
    const double points = get(axes, "FontSize").scalarValue();
    const auto textWidth = [&](const std::string& text) {
        return view().measureText({text}, font, points).width * ppi;
    };
    // A row is at least as tall as the icon; the sample "Ag" covers both a tall letter and one
    // that reaches below the baseline.
    const double row =
        std::max(kLegendIconHeight, view().measureText({"Ag"}, font, points).height * ppi);
    // n rows have n - 1 gaps between them. The test for zero keeps the unsigned subtraction from
    // wrapping round to a huge number.
    const auto heightOf = [&](std::size_t rows) {
        return 2 * kLegendMarginY + rows * row + (rows > 0 ? rows - 1 : 0) * kLegendRowSpacing;
    };
    const auto px = pixelPosition(axes);
    const double boxW = px[2], boxH = px[3];
    // Rows the box's height holds.
    std::size_t fit = 0;
    while (fit < labels.size() && heightOf(fit + 1) <= boxH) ++fit;
    out.entries = labels;
    if (fit < labels.size()) {
        // One of the rows that fit is given up for the closing text. With 10 labels and room for
        // 4, three are kept and the text reads "... and 7 more"; with room for one or none, only
        // the text remains.
        const std::size_t kept = fit > 1 ? fit - 1 : 0;
        out.entries.resize(kept);
        out.more = labels.size() - kept;
        out.moreText = "... and " + std::to_string(out.more) + " more";
    }
    // The closing text has no icon, so only the entries add the icon's width and padding.
    double widest = out.moreText.empty() ? 0 : textWidth(out.moreText);
    for (const std::string& l : out.entries)
        widest = std::max(widest, kLegendIconWidth + kLegendIconPadding + textWidth(l));
    out.width = 2 * kLegendMarginX + widest;
    out.height = heightOf(out.entries.size() + (out.more ? 1 : 0));
    // The legend moves outside when entries had to be cut or when its area exceeds the allowed
    // share of the axes' area. The axes' box then gives up the legend's width and the gap, but
    // never falls below zero.
    out.outside = out.more > 0 || out.width * out.height > kLegendShare * boxW * boxH;
    out.boxWidth = out.outside ? std::max(0.0, boxW - out.width - kLegendGap) : boxW;
    return out;
}

void colorbar(double axes, bool on) {
    set(axes, "ColorBar", Value(on ? "on" : "off"));
}

void colorbarFont(double axes, double fontPoints) {
    set(axes, "ColorBarFontSize", Value(fontPoints));
}

void zoom(double fig, bool on) {
    set(fig, "Zoom", Value(on ? "on" : "off"));
}

void rotate3d(double fig, bool on) {
    set(fig, "Rotate3d", Value(on ? "on" : "off"));
}

void datetick(double axes, char axis, std::string_view format) {
    // Only x and y have a date format property. The format is stored as given, and newplot clears
    // it again under "replace".
    if (axis != 'x' && axis != 'y') badDateAxis();
    set(axes, axis == 'x' ? "XDateFormat" : "YDateFormat", Value(format));
}

// Only the listed numbers have a format; another one ends in unsupportedDateFormat, so supporting
// it takes a case of its own.
std::string dateFormat(int number) {
    switch (number) {
        case 0:
            return "dd-mmm-yyyy HH:MM:SS";
        case 1:
            return "dd-mmm-yyyy";
        case 2:
            return "mm/dd/yy";
        case 13:
            return "HH:MM:SS";
        case 15:
            return "HH:MM";
        case 23:
            return "mm/dd/yyyy";
        default:
            unsupportedDateFormat(number);
    }
}

// Sets a label through a handler if one is registered. The handler is named by the axes'
// application data under key, must be a known entry point, and is called with axes, key, text and
// the extra pairs; its first output is returned as the label's handle.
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
    // Only the length of the prefix is cut off, without comparing its text: "QVBYPASS_XLabel"
    // leaves "XLabel". The minimum keeps substr from throwing on a key shorter than the prefix.
    std::string label(key.substr(std::min(key.size(), prefix.size())));
    const double h = get(axes, label).scalarValue();
    // The text goes first and the caller's pairs follow in their own order, all in one set call.
    PropertyList list = {{"String", text}};
    for (auto& p : propertyList(pairs)) list.push_back(std::move(p));
    set(h, list);
    return h;
}

namespace {

// The raised or lowered form of a character where the character set has one (digits, signs,
// brackets); other characters stay as they are.
std::string shifted(char c, bool raised) {
    static const char* const sup[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                      "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    static const char* const sub[] = {"\u2080", "\u2081", "\u2082", "\u2083", "\u2084",
                                      "\u2085", "\u2086", "\u2087", "\u2088", "\u2089"};
    // The tables are ordered by digit, so the distance from '0' is the index. The result is a
    // string because these characters take more than one byte in UTF-8.
    if (c >= '0' && c <= '9') return (raised ? sup : sub)[c - '0'];
    switch (c) {
        case '+':
            return raised ? "\u207a" : "\u208a";
        case '-':
            return raised ? "\u207b" : "\u208b";
        case '=':
            return raised ? "\u207c" : "\u208c";
        case '(':
            return raised ? "\u207d" : "\u208d";
        case ')':
            return raised ? "\u207e" : "\u208e";
        default:
            return std::string(1, c);
    }
}

}  // namespace

// Turns simple TeX markup into plain text with Unicode digits and signs, so "x_{12}^2" becomes
// "x₁₂²". Under another interpreter the text is returned unchanged.
std::string interpretedText(std::string_view text, std::string_view interpreter) {
    if (!runtime::equalsIgnoringCase(interpreter, "tex")) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash makes the next character literal only before one of these five. Before
        // others it is kept, so "\alpha" comes out as written.
        if (c == '\\' && i + 1 < text.size() &&
            std::string_view("_^{}\\").find(text[i + 1]) != std::string_view::npos) {
            out += text[++i];
        } else if ((c == '_' || c == '^') && i + 1 < text.size()) {
            // A sub- or superscript: the next character, or a braced group.
            const bool raised = c == '^';
            if (text[i + 1] == '{') {
                // The group ends at the first closing brace, so groups do not nest; without one it
                // runs to the end of the text. Setting i to the end lets the loop's own step pass
                // the brace.
                const std::size_t close = text.find('}', i + 2);
                const std::size_t end = close == std::string_view::npos ? text.size() : close;
                for (std::size_t k = i + 2; k < end; ++k) out += shifted(text[k], raised);
                i = end;
            } else {
                // Only one byte is taken. If it begins a longer UTF-8 character, shifted returns
                // it as it is and the following turns append the rest, so the character stays
                // whole.
                out += shifted(text[++i], raised);
            }
        } else if (c != '{' && c != '}') {
            // Single braces are dropped as grouping marks. A "_" or "^" at the very end has
            // nothing to shift and arrives here as an ordinary character.
            out += c;
        }
    }
    return out;
}

}  // namespace platform::graphics
