// The object store: handles, the property tables, units, application data, callbacks,
// deletion, closing and waits.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "platform/graphics/detail.h"
#include "platform/graphics/errors.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace platform::graphics {

using runtime::RuntimeError;

namespace detail {

// Keeps the graphics objects in one process-wide store and carries out what is done to them. The
// tables from buildTables describe each type's properties; reading and writing go through them to
// find the full name, check values and supply defaults. createUnder fills an object and links it
// to its parent, and deleteObject removes it, children first. The current View is told of objects
// that come, change or go. Callbacks pass through runCallback and dispatch and may change or
// delete anything, so code must look an object up again after running one. The root is created on
// first use.
std::string windowName(double fig) {
    const Value name = get(fig, "Name");
    // The name for messages is the title, else the tag, else the number, so a figure with handle 3
    // and neither text becomes "Figure 3".
    if (name.isText() && !name.text().empty()) return name.text();
    const Value tag = get(fig, "Tag");
    if (tag.isText() && !tag.text().empty()) return tag.text();
    return "Figure " + runtime::num2str(fig);
}

Value defaultColormap() {
    // A 64-step map running from dark blue through cyan, yellow to dark red.
    const std::size_t n = 64;
    std::vector<double> data(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        // t runs from 0 to 4, and the three colours use the same ramp shifted by 1. The ramp rises
        // from 0 at 0.5 to 1 at 1.5, holds until 2.5 and is back at 0 at 3.5. At t = 0 only blue
        // is lit, at 0.5; at t = 4 only red is, at 0.5.
        const double t = static_cast<double>(i) / (n - 1) * 4.0;
        auto ramp = [](double x) { return std::clamp(std::min(x - 0.5, 3.5 - x), 0.0, 1.0); };
        // The matrix is stored by columns: entries 0 to 63 are red, the next 64 green and the last
        // 64 blue.
        data[i] = ramp(t - 1.0);          // red
        data[n + i] = ramp(t);            // green
        data[2 * n + i] = ramp(t + 1.0);  // blue
    }
    return Value::matrix(n, 3, std::move(data));
}

}  // namespace detail

using runtime::equalsIgnoringCase;
using runtime::lowerAscii;
using runtime::startsWithIgnoringCase;

namespace {

// ---- property tables ---------------------------------------------------------------------------

enum class Kind {
    Any,       // any value
    Text,      // a char array
    Enum,      // one of the choices, matched without regard to case
    Number,    // a real scalar
    Vector,    // `size` real numbers
    Color,     // [r g b] in 0..1 or a colour name; with choices, those words too
    Handle,    // a handle or empty
    Callback,  // a callback value
    ReadOnly,  // computed or fixed
    Rect,      // a rectangle in the object's units
};

// `choices` matters for Enum and Color only, and `size` for Vector and Rect only. `def` is copied
// into new objects without being validated, so a table entry must already hold a value in its
// stored form.
struct PropDef {
    std::string name;
    Kind kind;
    Value def;
    std::vector<std::string> choices = {};
    std::size_t size = 0;
};

using Table = std::vector<PropDef>;

const std::vector<std::string> kOnOff = {"on", "off"};
const std::vector<std::string> kUnits = {"pixels",      "points",     "inches",
                                         "centimeters", "normalized", "characters"};
const std::vector<std::string> kFontUnits = {"points", "normalized", "inches", "centimeters",
                                             "pixels"};

Value rgb(double r, double g, double b) {
    return Value::row({r, g, b});
}

PropDef onOff(std::string name, const char* def) {
    return {std::move(name), Kind::Enum, Value(def), kOnOff};
}
// The first choice is the default, so the order of the list matters. Callers that need another
// default overwrite `def` afterwards, as unitsProp does.
PropDef choice(std::string name, std::vector<std::string> choices) {
    Value def(choices.front());
    return {std::move(name), Kind::Enum, def, std::move(choices)};
}
PropDef text(std::string name, const char* def = "") {
    return {std::move(name), Kind::Text, Value::str(def)};
}
PropDef number(std::string name, double def) {
    return {std::move(name), Kind::Number, Value(def)};
}
PropDef callback(std::string name, const char* def = "") {
    return {std::move(name), Kind::Callback, Value::str(def)};
}
PropDef any(std::string name, Value def = Value()) {
    return {std::move(name), Kind::Any, def};
}
PropDef color(std::string name, Value def, std::vector<std::string> words = {}) {
    return {std::move(name), Kind::Color, def, std::move(words)};
}
PropDef vec(std::string name, std::vector<double> def) {
    // The length is taken before the vector is moved away. It becomes the count that validate
    // demands, so {0.01, 0.1} makes a property of exactly two numbers.
    const std::size_t n = def.size();
    return {std::move(name), Kind::Vector, Value::row(std::move(def)), {}, n};
}
PropDef rect(std::string name, std::vector<double> def) {
    return {std::move(name), Kind::Rect, Value::row(std::move(def)), {}, 4};
}
PropDef readOnly(std::string name) {
    return {std::move(name), Kind::ReadOnly, Value()};
}
PropDef handle(std::string name) {
    return {std::move(name), Kind::Handle, Value()};
}

// The seven line colours plots cycle through: blue, green, red, cyan, magenta, olive, grey.
Value defaultColorOrder() {
    // The data runs column by column: seven reds, seven greens, seven blues. The second colour is
    // thus made of the second entry of each line, 0, 0.5 and 0, a dark green.
    return Value::matrix(7, 3, {0, 0,   1, 0,    0.75, 0.75, 0.25,    // red
                                0, 0.5, 0, 0.75, 0,    0.75, 0.25,    // green
                                1, 0,   0, 0.75, 0.75, 0,    0.25});  // blue
}

// Every type except the root starts from this list. Other code relies on that: handleVisible reads
// "HandleVisibility" with at(), which would throw for a type that lacked it.
Table common() {
    return {readOnly("Type"),
            handle("Parent"),
            readOnly("Children"),
            text("Tag"),
            onOff("Visible", "on"),
            choice("HandleVisibility", {"on", "callback", "off"}),
            any("UserData"),
            callback("CreateFcn"),
            callback("DeleteFcn"),
            callback("ButtonDownFcn"),
            choice("BusyAction", {"queue", "cancel"}),
            onOff("Interruptible", "on"),
            onOff("Selected", "off"),
            onOff("SelectionHighlight", "on"),
            onOff("HitTest", "on"),
            onOff("Clipping", "on"),
            any("UIContextMenu"),
            readOnly("BeingDeleted")};
}

Table fontProps(double size, const char* units = "points") {
    PropDef fu = choice("FontUnits", kFontUnits);
    fu.def = Value(units);
    return {text("FontName", "Helvetica"), number("FontSize", size),
            choice("FontAngle", {"normal", "italic", "oblique"}),
            choice("FontWeight", {"normal", "light", "demi", "bold"}), fu};
}

Table& append(Table& t, const Table& more) {
    t.insert(t.end(), more.begin(), more.end());
    return t;
}

PropDef unitsProp(const char* def) {
    PropDef p = choice("Units", kUnits);
    p.def = Value(def);
    return p;
}

PropDef dataUnits() {
    // "data" comes first and is therefore the default for texts. unitScale does not know this
    // unit, so code that converts rectangles has to treat texts separately.
    return choice(
        "Units", {"data", "pixels", "points", "inches", "centimeters", "normalized", "characters"});
}

const std::vector<std::string> kLineStyles = {"-", "--", ":", "-.", "none"};
const std::vector<std::string> kEraseModes = {"normal", "none", "xor", "background"};

std::map<std::string, Table, std::less<>> buildTables() {
    std::map<std::string, Table, std::less<>> t;

    t["root"] = {readOnly("Type"),
                 readOnly("Parent"),
                 readOnly("Children"),
                 text("Tag"),
                 unitsProp("pixels"),
                 readOnly("ScreenSize"),
                 readOnly("ScreenPixelsPerInch"),
                 handle("CurrentFigure"),
                 readOnly("CallbackObject"),
                 onOff("ShowHiddenHandles", "off"),
                 any("UserData"),
                 text("FixedWidthFontName", "Courier"),
                 readOnly("HandleVisibility"),
                 readOnly("Visible")};

    Table fig = common();
    append(fig, {text("Name"),
                 onOff("NumberTitle", "on"),
                 color("Color", rgb(0.8, 0.8, 0.8), {"none"}),
                 unitsProp("pixels"),
                 rect("Position", {360, 302, 560, 420}),
                 readOnly("OuterPosition"),
                 choice("ActivePositionProperty", {"outerposition", "position"}),
                 onOff("Resize", "on"),
                 choice("MenuBar", {"figure", "none"}),
                 choice("ToolBar", {"auto", "figure", "none"}),
                 choice("WindowStyle", {"normal", "modal", "docked"}),
                 callback("CloseRequestFcn", "closereq"),
                 callback("ResizeFcn"),
                 callback("KeyPressFcn"),
                 callback("WindowButtonDownFcn"),
                 callback("WindowButtonMotionFcn"),
                 callback("WindowButtonUpFcn"),
                 onOff("IntegerHandle", "on"),
                 text("Pointer", "arrow"),
                 any("Colormap", detail::defaultColormap()),
                 handle("CurrentAxes"),
                 handle("CurrentObject"),
                 text("CurrentCharacter"),
                 text("FileName"),
                 onOff("DockControls", "on"),
                 choice("PaperPositionMode", {"manual", "auto"}),
                 choice("PaperOrientation", {"portrait", "landscape", "rotated"}),
                 choice("PaperUnits", {"inches", "centimeters", "normalized", "points"}),
                 vec("PaperPosition", {0.25, 2.5, 8, 6}),
                 onOff("InvertHardcopy", "on"),
                 text("Renderer", "painters"),
                 choice("RendererMode", {"auto", "manual"}),
                 onOff("DoubleBuffer", "on"),
                 onOff("Zoom", "off"),
                 onOff("Rotate3d", "off"),
                 choice("NextPlot", {"add", "replace", "replacechildren", "new"})});
    t["figure"] = fig;

    Table uic = common();
    PropDef hAlign = choice("HorizontalAlignment", {"left", "center", "right"});
    hAlign.def = Value("center");
    append(uic, {choice("Style", {"pushbutton", "togglebutton", "radiobutton", "checkbox", "edit",
                                  "text", "slider", "frame", "listbox", "popupmenu"}),
                 any("String", Value::str("")), any("Value", Value(0.0)), callback("Callback"),
                 callback("KeyPressFcn"), choice("Enable", {"on", "inactive", "off"}),
                 unitsProp("pixels"), rect("Position", {20, 20, 60, 20}),
                 color("BackgroundColor", rgb(0.925, 0.914, 0.847)),
                 color("ForegroundColor", rgb(0, 0, 0)), hAlign, number("Min", 0), number("Max", 1),
                 vec("SliderStep", {0.01, 0.1}), number("ListboxTop", 1), text("TooltipString"),
                 readOnly("Extent"), any("CData")});
    append(uic, {callback("ScrollFcn")});
    append(uic, fontProps(8));
    t["uicontrol"] = uic;

    Table menu = common();
    append(menu, {text("Label"), callback("Callback"), onOff("Checked", "off"),
                  onOff("Enable", "on"), onOff("Separator", "off"), text("Accelerator"),
                  number("Position", 1), color("ForegroundColor", rgb(0, 0, 0))});
    t["uimenu"] = menu;

    t["uitoolbar"] = common();

    Table axes = common();
    PropDef axUnits = unitsProp("normalized");
    append(axes, {axUnits,
                  rect("Position", {0.13, 0.11, 0.775, 0.815}),
                  rect("OuterPosition", {0, 0, 1, 1}),
                  choice("ActivePositionProperty", {"outerposition", "position"}),
                  vec("XLim", {0, 1}),
                  vec("YLim", {0, 1}),
                  vec("ZLim", {0, 1}),
                  choice("XLimMode", {"auto", "manual"}),
                  choice("YLimMode", {"auto", "manual"}),
                  choice("ZLimMode", {"auto", "manual"}),
                  choice("XScale", {"linear", "log"}),
                  choice("YScale", {"linear", "log"}),
                  choice("ZScale", {"linear", "log"}),
                  choice("XDir", {"normal", "reverse"}),
                  choice("YDir", {"normal", "reverse"}),
                  choice("ZDir", {"normal", "reverse"}),
                  onOff("Box", "off"),
                  color("Color", rgb(1, 1, 1), {"none"}),
                  color("XColor", rgb(0, 0, 0)),
                  color("YColor", rgb(0, 0, 0)),
                  color("ZColor", rgb(0, 0, 0)),
                  any("XTick"),
                  any("YTick"),
                  any("ZTick"),
                  choice("XTickMode", {"auto", "manual"}),
                  choice("YTickMode", {"auto", "manual"}),
                  choice("ZTickMode", {"auto", "manual"}),
                  any("XTickLabel"),
                  any("YTickLabel"),
                  any("ZTickLabel"),
                  choice("XTickLabelMode", {"auto", "manual"}),
                  choice("YTickLabelMode", {"auto", "manual"}),
                  choice("ZTickLabelMode", {"auto", "manual"}),
                  onOff("XGrid", "off"),
                  onOff("YGrid", "off"),
                  onOff("ZGrid", "off"),
                  text("GridLineStyle", ":"),
                  choice("XAxisLocation", {"bottom", "top"}),
                  choice("YAxisLocation", {"left", "right"}),
                  choice("NextPlot", {"replace", "add", "replacechildren"}),
                  vec("View", {0, 90}),
                  vec("CameraUpVector", {0, 1, 0}),
                  readOnly("Title"),
                  readOnly("XLabel"),
                  readOnly("YLabel"),
                  readOnly("ZLabel"),
                  vec("CLim", {0, 1}),
                  choice("CLimMode", {"auto", "manual"}),
                  any("ColorOrder", defaultColorOrder()),
                  number("LineWidth", 0.5),
                  choice("TickDir", {"in", "out"}),
                  choice("Layer", {"bottom", "top"}),
                  onOff("Legend", "off"),
                  any("LegendString"),
                  number("LegendLocation", 0),
                  onOff("ColorBar", "off"),
                  number("ColorBarFontSize", 10),
                  text("XDateFormat"),
                  text("YDateFormat")});
    append(axes, fontProps(10));
    t["axes"] = axes;

    // The table is taken by value, so line, patch and surface each extend a copy of their own.
    auto plotCommon = [](Table tab) {
        append(tab, {choice("EraseMode", kEraseModes), text("DisplayName"),
                     choice("LineStyle", kLineStyles), number("LineWidth", 0.5)});
        return tab;
    };

    Table line = plotCommon(common());
    append(line, {any("XData", Value::row({0, 1})), any("YData", Value::row({0, 1})), any("ZData"),
                  color("Color", rgb(0, 0, 1)), text("Marker", "none"), number("MarkerSize", 6),
                  color("MarkerEdgeColor", Value("auto"), {"auto", "none"}),
                  color("MarkerFaceColor", Value("none"), {"auto", "none"})});
    t["line"] = line;

    const std::vector<std::string> faceWords = {"none", "flat", "interp"};
    Table patch = plotCommon(common());
    append(patch, {any("XData"), any("YData"), any("ZData"), any("CData"),
                   color("FaceColor", rgb(0, 0, 0), faceWords),
                   color("EdgeColor", rgb(0, 0, 0), faceWords), number("FaceAlpha", 1)});
    t["patch"] = patch;

    Table surf = plotCommon(common());
    append(surf, {any("XData"), any("YData"), any("ZData"), any("CData"),
                  color("FaceColor", Value("flat"), faceWords),
                  color("EdgeColor", rgb(0, 0, 0), faceWords), number("FaceAlpha", 1)});
    t["surface"] = surf;

    Table txt = common();
    PropDef vAlign = choice("VerticalAlignment", {"middle", "top", "cap", "baseline", "bottom"});
    append(txt, {any("String", Value::str("")), any("Position", Value::row({0, 0, 0})), dataUnits(),
                 readOnly("Extent"), number("Rotation", 0), color("Color", rgb(0, 0, 0)),
                 choice("HorizontalAlignment", {"left", "center", "right"}), vAlign,
                 choice("Interpreter", {"tex", "latex", "none"}), choice("EraseMode", kEraseModes),
                 color("BackgroundColor", Value("none"), {"none"}),
                 color("EdgeColor", Value("none"), {"none"}), number("Margin", 2)});
    append(txt, fontProps(10));
    t["text"] = txt;
    return t;
}

const std::map<std::string, Table, std::less<>>& tables() {
    // Built once and never changed afterwards. Pointers to its entries, as findDef returns them,
    // stay valid for the rest of the program.
    static const auto t = buildTables();
    return t;
}

const Table& tableOf(std::string_view type) {
    auto it = tables().find(type);
    if (it == tables().end()) unknownType(type);
    return it->second;
}

// Exact name first, then an unambiguous prefix.
const PropDef* findDef(std::string_view type, std::string_view name) {
    const Table& t = tableOf(type);
    // The full match has to come first because some names begin others: "Marker" is a property of
    // its own and also the start of "MarkerSize", and would otherwise count as ambiguous.
    for (const auto& d : t)
        if (equalsIgnoringCase(d.name, name)) return &d;
    const PropDef* found = nullptr;
    if (name.empty()) return nullptr;
    for (const auto& d : t) {
        if (d.name.size() > name.size() && startsWithIgnoringCase(d.name, name)) {
            // A second hit makes the prefix ambiguous and the search fails. For axes, "XLim" is
            // found exactly, while "XLi" fits both "XLim" and "XLimMode" and gives nothing.
            if (found) return nullptr;
            found = &d;
        }
    }
    return found;
}

// ---- the store -------------------------------------------------------------------------------

struct Object {
    double handle = 0;
    std::string type;
    double parent = -1;
    std::vector<double> children;
    std::map<std::string, Value> props;  // canonical name -> value
    std::map<std::string, Value> appdata;
    bool beingDeleted = false;
    // Set by uiresume and cleared by uiwait before and after the wait, so it counts only while a
    // wait is running.
    bool resumed = false;
    // Stays false until the object is fully built. Until then announce is silent, so the view
    // hears of no changes to an object it has not been told about.
    bool announced = false;
};

struct State {
    std::map<double, Object> objects;
    // Counter for handles that are not figure numbers. The first one given out is 101.5, then
    // 102.5; the half keeps them from ever meeting an integer figure handle.
    double nextFraction = 100;
    std::vector<double> callbackStack;
    // Keys join the type and the full property name with a slash, as in "figure/Visible".
    // createUnder splits them there again.
    std::map<std::string, Value> rootDefaults;  // "figurevisible" -> value
    double screenWidth = 1280;
    double screenHeight = 1024;
    double ppi = 96;
    bool batch = false;
    std::unique_ptr<View> view;
    std::map<int, std::function<void(double)>> natives;
    int nextNative = 1;
};

State& state() {
    static State s;
    return s;
}

// Clears the objects, the callback stack and the root defaults, then puts a fresh root in place.
// The screen size, the view, batch mode and the native functions are left as they are.
void resetRoot() {
    State& s = state();
    s.objects.clear();
    s.callbackStack.clear();
    s.rootDefaults.clear();
    s.nextFraction = 100;
    Object root;
    root.handle = kRoot;
    root.type = "root";
    for (const auto& d : tableOf("root")) root.props[d.name] = d.def;
    root.props["ScreenPixelsPerInch"] = Value(s.ppi);
    root.announced = true;
    s.objects.emplace(kRoot, std::move(root));
}

// Gives null for an unknown handle, where object raises an error. The store is a std::map, so the
// pointer survives the creation of other objects and becomes invalid only when this object is
// erased.
Object* findObject(double h) {
    State& s = state();
    // Any first lookup creates the root, so the store works even before startGraphics is called.
    if (s.objects.empty()) resetRoot();
    auto it = s.objects.find(h);
    return it == s.objects.end() ? nullptr : &it->second;
}

Object& object(double h) {
    Object* o = findObject(h);
    if (!o) invalidHandle();
    return *o;
}

bool inCallback() {
    return !state().callbackStack.empty();
}

// "callback" makes an object visible only while some callback runs, whichever object that callback
// belongs to. The root's "ShowHiddenHandles" overrides both "callback" and "off".
bool handleVisible(const Object& o) {
    if (o.type == "root") return true;
    const std::string hv = o.props.at("HandleVisibility").text();
    if (hv == "on") return true;
    if (hv == "callback" && inCallback()) return true;
    return object(kRoot).props.at("ShowHiddenHandles").text() == "on";
}

// ---- units -----------------------------------------------------------------------------------

constexpr double kCharWidthPx = 7;
constexpr double kCharHeightPx = 16;

struct Size2 {
    double w;
    double h;
};

std::vector<double> rectToPixels(const Object& obj, const Value& r);

// Pixel size of the area an object's rectangle is measured in.
Size2 referenceSize(const Object& o) {
    State& s = state();
    // Figures are measured against the screen. This also ends the recursion: for a child,
    // rectToPixels is called on its figure, which comes back here once and stops.
    if (o.type == "figure" || o.type == "root") return {s.screenWidth, s.screenHeight};
    double fig = figureOf(o.handle);
    if (fig < 0) return {s.screenWidth, s.screenHeight};
    const Object& f = object(fig);
    // The figure's inner size in pixels.
    auto px = rectToPixels(f, f.props.at("Position"));
    return {px[2], px[3]};
}

double unitScale(std::string_view units, bool vertical, double refLength) {
    const double ppi = state().ppi;
    if (units == "pixels") return 1;
    if (units == "points") return 72.0 / ppi;
    if (units == "inches") return 1.0 / ppi;
    if (units == "centimeters") return 2.54 / ppi;
    if (units == "characters") return 1.0 / (vertical ? kCharHeightPx : kCharWidthPx);
    if (units == "normalized") return refLength > 0 ? 1.0 / refLength : 0;
    unknownUnits(units);
}

// Goes through pixels: dividing by the source scale and multiplying by the target scale. In a
// window 560 pixels wide, a normalized width of 0.5 becomes 280 pixels and, at 96 pixels per inch,
// 210 points.
std::vector<double> convertRect(const std::vector<double>& r, std::string_view from,
                                std::string_view to, Size2 ref) {
    std::vector<double> out(4);
    for (int i = 0; i < 4; ++i) {
        // The order is left, bottom, width, height, so the odd entries are measured against the
        // height.
        const bool vertical = i % 2 == 1;
        const double refLen = vertical ? ref.h : ref.w;
        const double px = r[i] / unitScale(from, vertical, refLen);
        out[i] = px * unitScale(to, vertical, refLen);
    }
    return out;
}

std::vector<double> numbersOf(const Value& v) {
    return std::vector<double>(v.numbers().begin(), v.numbers().end());
}

std::vector<double> rectToPixels(const Object& obj, const Value& r) {
    return convertRect(numbersOf(r), obj.props.at("Units").text(), "pixels", referenceSize(obj));
}

Value rectFromPixels(const Object& obj, const std::vector<double>& px) {
    return Value::row(convertRect(px, "pixels", obj.props.at("Units").text(), referenceSize(obj)));
}

// Window decorations of the outer rectangle, in pixels: a 4-pixel frame, a 24-pixel title bar,
// 20 pixels for a menu bar and 28 per tool bar.
struct Decorations {
    double left = 4, right = 4, bottom = 4, top = 24;
};

// Any number of top-level menus share one bar, while each tool bar adds its own strip. One menu
// and two tool bars give a top edge of 24 + 20 + 56 = 100 pixels.
Decorations decorations(const Object& fig) {
    Decorations d;
    bool menus = false;
    int toolbars = 0;
    for (double c : fig.children) {
        const std::string& t = object(c).type;
        if (t == "uimenu") menus = true;
        if (t == "uitoolbar") ++toolbars;
    }
    if (menus) d.top += 20;
    d.top += 28 * toolbars;
    return d;
}

TextSize textSizeOf(const Value& str, const std::string& font, double points) {
    // Each cell, each row of a char array or each number becomes one line. Any other value leaves
    // the list empty, and fixedTextSize still counts that as one line high.
    std::vector<std::string> lines;
    if (str.isCell()) {
        for (std::size_t i = 0; i < str.numel(); ++i) lines.push_back(str.cellAt(i).text());
    } else if (str.isChar()) {
        lines = str.rowTexts();
    } else if (str.isNumberLike()) {
        for (std::size_t i = 0; i < str.numel(); ++i)
            lines.push_back(platform::runtime::num2str(str.number(i)));
    }
    return view().measureText(lines, font, points);
}

double fontPoints(const Object& o) {
    const double size = o.props.at("FontSize").scalarValue();
    const std::string units = o.props.at("FontUnits").text();
    if (units == "points") return size;
    // One inch is 72 points, so 12 pixels at 96 pixels per inch are 9 points.
    if (units == "pixels") return size * 72.0 / state().ppi;
    if (units == "inches") return size * 72.0;
    if (units == "centimeters") return size * 72.0 / 2.54;
    // Normalized to the object's height.
    return size * 20.0;
}

}  // namespace

double textLeftInside(double x, double width, double lo, double hi, std::string_view align) {
    double left = align == "right" ? x - width : align == "center" ? x - width / 2 : x;
    // The negated comparison also returns the anchored position when a limit or the width is NaN.
    if (!(hi - lo >= width)) return left;  // no room for it anyway: as anchored
    // A text running over the right limit is flipped to end at its anchor. With limits 0 to 10 and
    // width 2, a left-aligned text at 9.5 would end at 11.5, so it starts at 7.5 instead.
    if (left + width > hi) left = std::max(lo, std::min(x, hi) - width);
    // The same on the left: a right-aligned text of width 2 anchored at 0.5 would start at -1.5,
    // and is moved to start at its anchor, 0.5.
    if (left < lo) left = std::min(hi - width, std::max(x, lo));
    return left;
}

namespace {

Value extentOf(const Object& o) {
    const TextSize ts =
        textSizeOf(o.props.at("String"), o.props.at("FontName").text(), fontPoints(o));
    // measureText works in points, so the size is turned into pixels first; each branch below then
    // converts from pixels.
    const double wPx = ts.width * state().ppi / 72.0;
    const double hPx = ts.height * state().ppi / 72.0;
    const std::string units = o.props.at("Units").text();
    // A control reports only the size its text needs, with the corner at 0, in the control's own
    // units.
    if (o.type == "uicontrol") return rectFromPixels(o, {0, 0, wPx, hPx});
    std::vector<double> pos = numbersOf(o.props.at("Position"));
    // A text's "Position" accepts any value, with or without a depth. Cutting or padding it to two
    // numbers makes the indexing below valid.
    pos.resize(2, 0.0);
    if (units == "data") {
        // Data units: scaled by the axes' limits over its pixel size.
        const Object* ax = findObject(o.parent);
        double sx = 1, sy = 1;
        if (ax && ax->type == "axes") {
            auto px = rectToPixels(*ax, ax->props.at("Position"));
            auto xl = numbersOf(ax->props.at("XLim"));
            auto yl = numbersOf(ax->props.at("YLim"));
            // Data units per pixel: limits from 0 to 10 across 400 pixels give 0.025, so a text 80
            // pixels wide spans 2 units. An axes without width keeps the scale 1 and avoids a
            // division by zero.
            if (px[2] > 0) sx = (xl[1] - xl[0]) / px[2];
            if (px[3] > 0) sy = (yl[1] - yl[0]) / px[3];
            // Where it is drawn: inside the axes' x limits where it fits.
            if (o.type == "text" && xl[1] > xl[0] && ax->props.at("XScale").text() == "linear" &&
                ax->props.at("XDir").text() == "normal")
                return Value::row({textLeftInside(pos[0], wPx * sx, xl[0], xl[1],
                                                  o.props.at("HorizontalAlignment").text()),
                                   pos[1], wPx * sx, hPx * sy});
        }
        return Value::row({pos[0], pos[1], wPx * sx, hPx * sy});
    }
    Size2 ref{1, 1};
    if (const Object* ax = findObject(o.parent); ax && ax->type == "axes") {
        auto px = rectToPixels(*ax, ax->props.at("Position"));
        ref = {px[2], px[3]};
    }
    auto size = convertRect({0, 0, wPx, hPx}, "pixels", units, ref);
    return Value::row({pos[0], pos[1], size[2], size[3]});
}

// ---- values ------------------------------------------------------------------------------------

std::optional<Value> colorByName(std::string_view s) {
    // Holds both the one-letter and the full names. The lookup is in lower case, so "Red" and "R"
    // work too.
    static const std::map<std::string, std::vector<double>, std::less<>> names = {
        {"r", {1, 0, 0}}, {"red", {1, 0, 0}},     {"g", {0, 1, 0}}, {"green", {0, 1, 0}},
        {"b", {0, 0, 1}}, {"blue", {0, 0, 1}},    {"c", {0, 1, 1}}, {"cyan", {0, 1, 1}},
        {"m", {1, 0, 1}}, {"magenta", {1, 0, 1}}, {"y", {1, 1, 0}}, {"yellow", {1, 1, 0}},
        {"k", {0, 0, 0}}, {"black", {0, 0, 0}},   {"w", {1, 1, 1}}, {"white", {1, 1, 1}}};
    auto it = names.find(lowerAscii(s));
    if (it == names.end()) return std::nullopt;
    return Value::row(it->second);
}

[[noreturn]] void badValue(const Object& o, const PropDef& d, const std::string& why) {
    badPropertyValue(o.type, d.name, why);
}

bool isRealNumeric(const Value& v) {
    return v.isNumberLike();
}

// Returns the value in the form in which it is to be stored, or raises an error. Of the object
// only the type is used, for messages, so callers can pass a probe that is not in the store.
Value validate(const Object& o, const PropDef& d, const Value& v) {
    switch (d.kind) {
        case Kind::Any:
            return v;
        case Kind::Text:
            if (!v.isChar() && !v.isEmpty()) badValue(o, d, "a text is expected");
            // An empty value that is not a text is accepted and stored as the empty text, so
            // readers of such a property can count on a text.
            return v.isChar() ? v : Value::str("");
        case Kind::Enum: {
            if (!v.isText()) badValue(o, d, "a text is expected");
            const std::string s = v.text();
            for (const auto& c : d.choices)
                if (equalsIgnoringCase(c, s)) return Value(c);
            std::string list;
            for (const auto& c : d.choices) list += (list.empty() ? "" : " | ") + c;
            badValue(o, d, "'" + s + "' is not one of " + list);
        }
        case Kind::Number:
            if (!isRealNumeric(v) || v.numel() != 1) badValue(o, d, "a number is expected");
            return Value(v.scalarValue());
        case Kind::Vector:
        case Kind::Rect:
            if (!isRealNumeric(v) || v.numel() != d.size)
                badValue(o, d, std::to_string(d.size) + " numbers are expected");
            if (d.kind == Kind::Rect && (v.number(2) < 0 || v.number(3) < 0))
                badValue(o, d, "width and height cannot be negative");
            // Only the count of numbers was checked, not the shape. A column of four is accepted
            // for a rectangle and stored as a row.
            return Value::row(numbersOf(v));
        case Kind::Color: {
            if (v.isText()) {
                // The property's own words come before the colour names. "none" is therefore
                // accepted for a figure's "Color" but refused for a control's "BackgroundColor",
                // whose list is empty.
                for (const auto& c : d.choices)
                    if (equalsIgnoringCase(c, v.text())) return Value(c);
                if (auto c = colorByName(v.text())) return *c;
                badValue(o, d, "unknown colour '" + v.text() + "'");
            }
            if (!isRealNumeric(v) || v.numel() != 3) badValue(o, d, "a colour [r g b] is expected");
            for (double x : v.numbers())
                if (!(x >= 0 && x <= 1)) badValue(o, d, "colour components lie in 0 to 1");
            return Value::row(numbersOf(v));
        }
        case Kind::Handle:
            if (v.isEmpty()) return Value();
            // The handle has to exist now. It may die later, and getProperty then reports the
            // property as empty.
            if (!isSingleHandle(v)) badValue(o, d, "a valid handle is expected");
            return Value(v.scalarValue());
        case Kind::Callback: {
            if (v.isEmpty()) return Value::str("");
            if (v.isText()) return v;
            // These are the forms dispatch can run: a cell starting with the function's name, a
            // binding with both names, or the record made by nativeCallback. Whether the function
            // exists is not checked here.
            if (v.isCell() && v.numel() >= 1 && v.cellAt(0).isText()) return v;
            if (v.isStruct() && v.numel() == 1 &&
                ((v.hasField("function") && v.hasField("callback")) || v.hasField("native")))
                return v;
            badValue(o, d, "a callback (function name, binding or cell) is expected");
        }
        case Kind::ReadOnly:
            readOnlyProperty(o.type, d.name);
    }
    return v;
}

View& currentView() {
    State& s = state();
    // Without a view set by setView, a headless one is made on first use, so callers always have a
    // view to talk to.
    if (!s.view) s.view = std::make_unique<HeadlessView>();
    return *s.view;
}

void announce(double h, const std::string& name) {
    const Object* o = findObject(h);
    if (o && o->announced) currentView().propertyChanged(h, name);
}

// ---- root defaults -----------------------------------------------------------------------------

const char* const kDefaultTypes[] = {"figure", "uicontrol", "uimenu",  "uitoolbar", "axes",
                                     "line",   "patch",     "surface", "text"};

// "DefaultFigureVisible" -> ("figure", "Visible").
std::optional<std::pair<std::string, const PropDef*>> defaultProperty(std::string_view name,
                                                                      std::string_view prefix) {
    if (name.size() <= prefix.size() || !startsWithIgnoringCase(name, prefix)) return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    for (const char* t : kDefaultTypes) {
        const std::string_view tv(t);
        // For "DefaultFigureVisible" the prefix is cut off, "Figure" matches a type, and "Visible"
        // is looked up in that type's table. The size checks make sure that something is left to
        // look up after each cut.
        if (rest.size() > tv.size() && startsWithIgnoringCase(rest, tv)) {
            const PropDef* d = findDef(tv, rest.substr(tv.size()));
            if (d && d->kind != Kind::ReadOnly) return std::make_pair(std::string(tv), d);
        }
    }
    return std::nullopt;
}

void checkRootDefault(std::string_view name, const Value& v, bool setting) {
    auto dp = defaultProperty(name, "Default");
    if (!dp) {
        if (!setting && defaultProperty(name, "Factory")) return;
        noSuchRootProperty(name);
    }
    // The default is checked as if it were set on an object of that type, so a bad value is
    // reported at once rather than when the next object is created.
    Object probe;
    probe.type = dp->first;
    validate(probe, *dp->second, v);
}

Value rootDefaultGet(std::string_view name) {
    // "Factory" names read the value built into the table. "Default" names read the one set on the
    // root and fall back to the table if none was set.
    if (auto fp = defaultProperty(name, "Factory")) return fp->second->def;
    auto dp = defaultProperty(name, "Default");
    if (!dp) noSuchRootProperty(name);
    auto& defs = state().rootDefaults;
    auto it = defs.find(dp->first + "/" + dp->second->name);
    return it == defs.end() ? dp->second->def : it->second;
}

// ---- children ----------------------------------------------------------------------------------

void detach(Object& o) {
    if (Object* p = findObject(o.parent)) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), o.handle), c.end());
    }
}

void setParent(Object& o, double parent) {
    Object& p = object(parent);
    // The type check comes before detach, so a refused move leaves the object where it was. After
    // a move the object stands last among its new siblings and counts as the newest.
    if (!detail::allowedParent(o.type, p.type)) wrongParent(o.type, p.type);
    detach(o);
    o.parent = parent;
    p.children.push_back(o.handle);
}

void setProperty(Object& o, const std::string& name, const Value& v);

}  // namespace

// ---- detail
// ---------------------------------------------------------------------------------------

namespace detail {

bool isKnownType(std::string_view type) {
    return type != "root" && tables().find(type) != tables().end();
}

std::string canonicalProperty(std::string_view type, std::string_view name) {
    const PropDef* d = findDef(type, name);
    return d ? d->name : std::string();
}

bool isCallbackProperty(std::string_view type, std::string_view canonicalName) {
    const PropDef* d = findDef(type, canonicalName);
    return d && d->kind == Kind::Callback;
}

void checkValue(std::string_view type, std::string_view name, const Value& value) {
    const PropDef* d = findDef(type, name);
    if (!d) noSuchProperty(type, name);
    // Handles cannot be checked before the objects exist, so they are let through here. A figure's
    // "OuterPosition" is read-only in the table although setProperty accepts it, and validate
    // would wrongly refuse it.
    if (d->kind == Kind::Handle || (type == "figure" && d->name == "OuterPosition")) return;
    Object probe;
    probe.type = type;
    validate(probe, *d, value);
}

bool allowedParent(std::string_view type, std::string_view parentType) {
    if (type == "figure") return parentType == "root";
    if (type == "uicontrol" || type == "uitoolbar" || type == "axes") return parentType == "figure";
    if (type == "uimenu") return parentType == "figure" || parentType == "uimenu";
    if (type == "text") return parentType == "axes";
    return parentType == "axes";  // line, patch, surface
}

Value nativeCallback(std::function<void(double)> fn) {
    State& s = state();
    // The Value carries only this number; the function itself stays in `natives`. Numbers are not
    // reused even after the functions are cleared, so an old callback value cannot reach a newer
    // function.
    const int id = s.nextNative++;
    s.natives[id] = std::move(fn);
    return Value::record({{"native", Value(id)}});
}

// Creates the object in steps: defaults from the table, defaults set on the root, the label texts
// of an axes, then the given pairs. Only after that does the view learn of it. With `runCreateFcn`
// false, the caller is responsible for running "CreateFcn".
double createUnder(std::string_view typeIn, double parent, const PropertyList& pairs,
                   bool runCreateFcn) {
    const std::string type = lowerAscii(typeIn);
    if (!isKnownType(type)) unknownType(typeIn);
    State& s = state();
    Object& p = object(parent);
    if (!allowedParent(type, p.type)) wrongParent(type, p.type);

    // A figure's handle is an integer unless it is created with "IntegerHandle" "off".
    bool integerHandle = type == "figure";
    if (integerHandle) {
        // This has to be settled before the other properties are applied, because the handle is
        // the key under which the object enters the store.
        for (const auto& [n, v] : pairs)
            if (canonicalProperty("figure", n) == "IntegerHandle" && v.isText() &&
                equalsIgnoringCase(v.text(), "off"))
                integerHandle = false;
    }
    double h;
    if (integerHandle) {
        // Takes the lowest free number: with figures 1 and 3 open, the next one is 2. A number is
        // used again once its figure is gone.
        h = 1;
        while (s.objects.count(h)) h += 1;
    } else {
        h = (s.nextFraction += 1) + 0.5;
    }
    Object o;
    o.handle = h;
    o.type = type;
    for (const auto& d : tableOf(type)) o.props[d.name] = d.def;
    o.props["Type"] = Value(type);
    s.objects.emplace(h, std::move(o));
    // `o` has been moved into the store, so the stored object is looked up and used from here on.
    Object& obj = object(h);
    obj.parent = parent;
    object(parent).children.push_back(h);

    try {
        // The root's defaults go in before the given pairs, so a value given by the caller wins.
        // Both pass through setProperty and get the same checks and side effects.
        for (const auto& [key, v] : s.rootDefaults) {
            const auto slash = key.find('/');
            if (key.substr(0, slash) == type) setProperty(obj, key.substr(slash + 1), v);
        }
        if (type == "axes") {
            // The axes' four label texts: hidden children that belong to it.
            for (const char* label : {"Title", "XLabel", "YLabel", "ZLabel"}) {
                const bool isTitle = std::string_view(label) == "Title";
                const PropertyList lp = {
                    {"HandleVisibility", Value("off")},
                    {"HorizontalAlignment", Value(isTitle ? "center" : "left")}};
                const double th = createUnder("text", h, lp, false);
                // Written straight into the store because "Title" and the three label properties
                // are read-only for setProperty.
                object(h).props[label] = Value(th);
            }
        }
        for (const auto& [n, v] : pairs) {
            if (canonicalProperty(type, n) == "Parent") continue;  // given by the caller
            set(h, {{n, v}});
        }
    } catch (...) {
        // A creation that fails leaves nothing behind.
        std::vector<double> kids = object(h).children;
        for (double c : kids) s.objects.erase(c);
        detach(object(h));
        s.objects.erase(h);
        throw;
    }
    Object& done = object(h);
    done.announced = true;
    // A figure becomes current even when its handle is hidden, while an axes with a hidden handle
    // does not. gcf later passes over a current figure whose handle is not visible.
    if (type == "figure" || done.props.at("HandleVisibility").text() != "off") {
        if (type == "figure") object(kRoot).props["CurrentFigure"] = Value(h);
        if (type == "axes") object(parent).props["CurrentAxes"] = Value(h);
    }
    currentView().objectCreated(h);
    // This comes last, when the object is complete and known to the view. The callback may delete
    // the object, so the returned handle need not exist any more.
    if (runCreateFcn) runCallback(h, "CreateFcn");
    return h;
}

}  // namespace detail

namespace {

void setRectProperty(Object& o, const std::string& name, const Value& v) {
    State& s = state();
    // The outer rectangle is never stored; it is turned into the inner "Position". Without menus
    // or tool bars, an outer size of 568 by 448 pixels leaves 560 by 420 after the frame and title
    // bar.
    if (o.type == "figure" && name == "OuterPosition") {
        const Decorations d = decorations(o);
        auto px = convertRect(numbersOf(v), o.props.at("Units").text(), "pixels",
                              {s.screenWidth, s.screenHeight});
        std::vector<double> inner = {px[0] + d.left, px[1] + d.bottom,
                                     std::max(0.0, px[2] - d.left - d.right),
                                     std::max(0.0, px[3] - d.bottom - d.top)};
        o.props["Position"] = rectFromPixels(o, inner);
        announce(o.handle, "Position");
        return;
    }
    o.props[name] = v;
    announce(o.handle, name);
}

void setProperty(Object& o, const std::string& nameIn, const Value& vIn) {
    State& s = state();
    if (o.type == "root") {
        const PropDef* d = findDef("root", nameIn);
        // A name the root does not have itself is taken as a default for new objects, such as
        // "DefaultFigureColor". Existing objects are not touched; createUnder reads these values
        // later.
        if (!d) {
            checkRootDefault(nameIn, vIn, true);
            auto dp = defaultProperty(nameIn, "Default");
            Object probe;
            probe.type = dp->first;
            s.rootDefaults[dp->first + "/" + dp->second->name] = validate(probe, *dp->second, vIn);
            return;
        }
        const Value v = validate(o, *d, vIn);
        if (d->name == "CurrentFigure") {
            if (!v.isEmpty() && typeOf(v.scalarValue()) != "figure")
                wrongCurrentObject(Current::figure);
        }
        o.props[d->name] = v;
        return;
    }
    const PropDef* d = findDef(o.type, nameIn);
    if (!d) noSuchProperty(o.type, nameIn);
    if (d->name == "OuterPosition" && o.type == "figure") {
        // The table marks this property read-only, so a copy of its entry is turned into a
        // rectangle to get the usual checks for four numbers and a size that is not negative.
        PropDef rd = *d;
        rd.kind = Kind::Rect;
        rd.size = 4;
        setRectProperty(o, "OuterPosition", validate(o, rd, vIn));
        return;
    }
    const Value v = validate(o, *d, vIn);
    if (d->name == "Parent") {
        if (v.isEmpty()) emptyParent(o.type);
        setParent(o, v.scalarValue());
        announce(o.handle, "Parent");
        return;
    }
    if (d->name == "Units") {
        // Rectangles keep their place: they are converted into the new units.
        const std::string from = o.props.at("Units").text();
        const std::string to = v.text();
        // A text's "Position" is no rectangle and may be in data units, which convertRect cannot
        // handle. Only the unit is recorded, and the numbers keep their values.
        if (o.type == "text") {
            o.props["Units"] = v;
            return;
        }
        const Size2 ref = referenceSize(o);
        // Every rectangle of the object is converted, for axes both "Position" and
        // "OuterPosition". A control 280 pixels wide in a window of 560 gets the width 0.5 when it
        // changes to normalized units.
        for (const auto& def : tableOf(o.type))
            if (def.kind == Kind::Rect)
                o.props[def.name] =
                    Value::row(convertRect(numbersOf(o.props[def.name]), from, to, ref));
        o.props["Units"] = v;
        return;
    }
    if (d->name == "CurrentAxes" && !v.isEmpty() && typeOf(v.scalarValue()) != "axes")
        wrongCurrentObject(Current::axes);
    if (d->kind == Kind::Rect) {
        setRectProperty(o, d->name, v);
        return;
    }
    o.props[d->name] = v;
    // Giving limits, ticks or tick labels fixes them.
    if (o.type == "axes") {
        const std::string& n = d->name;
        auto fix = [&](const std::string& mode) { o.props[mode] = Value("manual"); };
        // "XLim" has four letters and ends in "Lim", so "XLimMode" becomes "manual"; "CLim" fits
        // the same pattern. The mode is written directly, without being announced to the view.
        if (n.size() == 4 && n.substr(1) == "Lim") fix(n + "Mode");
        if (n.size() == 5 && n.substr(1) == "Tick") fix(n + "Mode");
        if (n.size() == 10 && n.substr(1) == "TickLabel") fix(n + "Mode");
    }
    // A list given new entries shows them from its first row.
    if (o.type == "uicontrol" && d->name == "String" && o.props.at("Style").text() == "listbox")
        o.props["ListboxTop"] = Value(1.0);
    announce(o.handle, d->name);
}

// Several properties are worked out on each read, among them "Children", "Extent" and a figure's
// "OuterPosition". Code that reads `props` directly gets only the table default for these.
Value getProperty(const Object& o, std::string_view nameIn) {
    State& s = state();
    if (o.type == "root") {
        const PropDef* d = findDef("root", nameIn);
        // Mirrors setProperty: names unknown to the root are read as "Default" or "Factory"
        // values, and raise an error if they are neither.
        if (!d) return rootDefaultGet(nameIn);
        if (d->name == "ScreenSize")
            return Value::row(convertRect({0, 0, s.screenWidth, s.screenHeight}, "pixels",
                                          o.props.at("Units").text(),
                                          {s.screenWidth, s.screenHeight}));
        if (d->name == "ScreenPixelsPerInch") return Value(s.ppi);
        if (d->name == "CallbackObject")
            return s.callbackStack.empty() ? Value() : Value(s.callbackStack.back());
        if (d->name == "Children") return Value::column(children(kRoot, false));
        if (d->name == "Parent") return Value();
        if (d->name == "Type") return Value("root");
        if (d->name == "HandleVisibility" || d->name == "Visible") return Value("on");
        if (d->name == "CurrentFigure") {
            const Value& cf = o.props.at("CurrentFigure");
            // The stored figure may have been deleted since, so a dead handle is reported as no
            // current figure.
            if (cf.isEmpty() || !isHandle(cf.scalarValue())) return Value();
            return cf;
        }
        return o.props.at(d->name);
    }
    const PropDef* d = findDef(o.type, nameIn);
    if (!d) noSuchProperty(o.type, nameIn);
    if (d->name == "Parent") return Value(o.parent);
    // Only children whose handles are visible are listed, so the answer can differ between a call
    // inside a callback and one outside.
    if (d->name == "Children") return Value::column(children(o.handle, false));
    if (d->name == "BeingDeleted") return Value(o.beingDeleted ? "on" : "off");
    if (d->name == "Extent") return extentOf(o);
    if (d->name == "OuterPosition" && o.type == "figure") {
        const Decorations dec = decorations(o);
        auto px = rectToPixels(o, o.props.at("Position"));
        // The inverse of setRectProperty: the decorations are added around the inner rectangle in
        // pixels before it goes back to the figure's units.
        return rectFromPixels(o, {px[0] - dec.left, px[1] - dec.bottom,
                                  px[2] + dec.left + dec.right, px[3] + dec.bottom + dec.top});
    }
    if (d->kind == Kind::Handle) {
        const Value& v = o.props.at(d->name);
        if (!v.isEmpty() && !isHandle(v.scalarValue())) return Value();
        return v;
    }
    return o.props.at(d->name);
}

void runNative(const Value& cb, double h) {
    const int id = static_cast<int>(cb.field("native").scalarValue());
    auto it = state().natives.find(id);
    // A number without a function is ignored, as happens when startGraphics or stopGraphics has
    // cleared the list.
    if (it != state().natives.end()) {
        auto fn = it->second;  // the callback may delete its own figure
        fn(h);
    }
}

std::string withoutBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

bool isIdentifier(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

void dispatch(double h, const Value& cb, const Value& event) {
    if (cb.isStruct()) {
        if (cb.hasField("native")) {
            runNative(cb, h);
            return;
        }
        const double fig = figureOf(h);
        // A binding is called with the callback's name, the object, the event and the data stored
        // on its figure under this key. An object outside any figure passes an empty value.
        const Value handles = fig >= 0 ? getappdata(fig, "UsedByGUIData_m") : Value();
        runtime::feval(cb.field("function").text(), 0,
                       {cb.field("callback"), Value(h), event, handles});
        return;
    }
    if (cb.isCell()) {
        Args args = {Value(h), event};
        // The object and the event come first, then the cell's own arguments: {"f", 5} leads to a
        // call of f with the handle, the event and 5.
        for (std::size_t i = 1; i < cb.numel(); ++i) args.push_back(cb.cellAt(i));
        runtime::feval(cb.cellAt(0).text(), 0, args);
        return;
    }
    // Blanks are removed so that "close( gcf )" is recognised as well. Texts are not evaluated in
    // general: the few forms below and a plain function name are accepted, and the rest raise an
    // error.
    const std::string textForm = withoutBlanks(cb.text());
    if (textForm == "delete(allchild(0))") {
        deleteObjects(children(kRoot, true));
        return;
    }
    // The default "CloseRequestFcn" of a figure ends up here. The figure is deleted directly,
    // because calling close would run the same callback again.
    if (textForm == "closereq") {
        const double fig = figureOf(h);
        if (fig >= 0) deleteObject(fig);
        return;
    }
    if (textForm == "uiresume(gcf)") {
        uiresume(gcf());
        return;
    }
    if (textForm == "close(gcf)") {
        close(gcf());
        return;
    }
    if (isIdentifier(textForm)) {
        // A plain name is called without arguments; the function can find the object through gcbo.
        runtime::feval(textForm, 0, {});
        return;
    }
    unsupportedCallback(cb.text());
}

}  // namespace

// ---- public API --------------------------------------------------------------------------------

void startGraphics() {
    resetRoot();
    state().natives.clear();
}

void stopGraphics() {
    State& s = state();
    // The view is told of each object before the store is emptied. This is no normal deletion: no
    // "DeleteFcn" runs.
    for (auto& [h, o] : s.objects)
        if (h != kRoot && o.announced) currentView().objectDeleted(h);
    resetRoot();
    s.natives.clear();
    s.view.reset();
    s.batch = false;
}

void setView(std::unique_ptr<View> v) {
    State& s = state();
    // The root must exist before the tree is walked below.
    if (s.objects.empty()) resetRoot();
    s.view = std::move(v);
    // The new view learns the existing tree, parents before children.
    std::vector<double> order = findall(kRoot);
    for (double h : order)
        if (h != kRoot) currentView().objectCreated(h);
}

View& view() {
    return currentView();
}

void setBatchMode(bool batch) {
    state().batch = batch;
}
bool batchMode() {
    return state().batch;
}

// Stored rectangles are not adapted. Later conversions use the new values, so normalized figures
// change their pixel size while those in pixels keep it.
void setScreen(double widthPixels, double heightPixels, double pixelsPerInch) {
    State& s = state();
    s.screenWidth = widthPixels;
    s.screenHeight = heightPixels;
    s.ppi = pixelsPerInch;
}

bool isHandle(double h) {
    const Object* o = findObject(h);
    return o != nullptr;
}

std::vector<bool> ishandle(const Value& v) {
    // The answer has one entry per element, all false if the value holds no numbers.
    std::vector<bool> out(v.numel(), false);
    if (!v.isNumberLike()) return out;
    for (std::size_t i = 0; i < v.numel(); ++i) out[i] = isHandle(v.number(i));
    return out;
}

bool isSingleHandle(const Value& v) {
    return v.isNumberLike() && v.numel() == 1 && isHandle(v.number(0));
}

std::string typeOf(double h) {
    return object(h).type;
}

double create(std::string_view typeIn, const PropertyList& pairs) {
    const std::string type = lowerAscii(typeIn);
    if (!detail::isKnownType(type)) unknownType(typeIn);
    double parent = -1;
    // The parent is picked out beforehand, since createUnder needs it to place the object and
    // skips it among the pairs. Given twice, the last one counts.
    for (const auto& [n, v] : pairs)
        if (detail::canonicalProperty(type, n) == "Parent") {
            if (!isSingleHandle(v)) badPropertyValue(type, "Parent", "a valid handle is expected");
            parent = v.scalarValue();
        }
    if (parent < 0) {
        if (type == "figure")
            parent = kRoot;
        else if (type == "uicontrol" || type == "uimenu" || type == "uitoolbar" || type == "axes")
            parent = gcf();
        else
            parent = gca();
    }
    return detail::createUnder(type, parent, pairs, true);
}

Value get(double h, std::string_view name) {
    return getProperty(object(h), name);
}

void set(double h, const PropertyList& pairs) {
    // Pairs take effect in order, which matters: with "Units" before "Position" the numbers are
    // read in the new units, the other way round in the old ones. An error stops the list, and the
    // pairs before it stay applied.
    for (const auto& [n, v] : pairs) setProperty(object(h), n, v);
}

void set(double h, std::string_view name, const Value& value) {
    setProperty(object(h), std::string(name), value);
}

PropertyList propertyList(const Args& args, std::size_t first) {
    PropertyList out;
    std::size_t i = first;
    while (i < args.size()) {
        // A struct stands for several pairs and uses up one argument, while a name uses up two.
        // The arguments "Tag", "a" and a struct with the field Visible give two pairs.
        if (args[i].isStruct()) {
            for (auto& p : propertyList(args[i])) out.push_back(std::move(p));
            ++i;
            continue;
        }
        if (!args[i].isText()) badPropertyList(PropertyListFault::nameNotText);
        if (i + 1 >= args.size()) badPropertyList(PropertyListFault::unpaired);
        out.emplace_back(args[i].text(), args[i + 1]);
        i += 2;
    }
    return out;
}

PropertyList propertyList(const Value& record) {
    PropertyList out;
    if (record.isEmpty()) return out;
    if (!record.isStruct()) badPropertyList(PropertyListFault::notAStruct);
    for (const auto& f : record.fieldNames()) out.emplace_back(f, record.field(f));
    return out;
}

void setappdata(double h, std::string_view key, const Value& value) {
    object(h).appdata[std::string(key)] = value;
}

Value getappdata(double h, std::string_view key) {
    const Object& o = object(h);
    auto it = o.appdata.find(std::string(key));
    // A missing key gives an empty value and no error. isappdata tells it apart from a key stored
    // with an empty value.
    return it == o.appdata.end() ? Value() : it->second;
}

bool isappdata(double h, std::string_view key) {
    return object(h).appdata.count(std::string(key)) > 0;
}

void rmappdata(double h, std::string_view key) {
    object(h).appdata.erase(std::string(key));
}

std::vector<double> pixelPosition(double h) {
    const Object& o = object(h);
    auto it = o.props.find("Position");
    // A menu's "Position" is a plain number and a text's a point, so neither can be converted as a
    // rectangle.
    if (it == o.props.end() || o.type == "text" || o.type == "uimenu") noRectangle(o.type);
    return rectToPixels(o, it->second);
}

double parentOf(double h) {
    return object(h).parent;
}

double figureOf(double h) {
    const Object* o = findObject(h);
    while (o && o->type != "figure") o = findObject(o->parent);
    return o ? o->handle : -1;
}

// Returns a copy in stored order, newest last. Callers can delete objects while they go through
// it.
std::vector<double> children(double h, bool includeHidden) {
    std::vector<double> out;
    for (double c : object(h).children)
        if (includeHidden || handleVisible(object(c))) out.push_back(c);
    return out;
}

namespace {
bool matches(const Object& o, const PropertyList& match) {
    for (const auto& [n, v] : match) {
        // "Type" is handled first because it ignores letter case and is the only property the root
        // can be matched by. An empty match list accepts every object, the root included.
        if (equalsIgnoringCase(n, "Type")) {
            if (!v.isText() || !equalsIgnoringCase(v.text(), o.type)) return false;
            continue;
        }
        if (o.type == "root") return false;
        // A type without the property is no match rather than an error, so a search by "Style" can
        // run over a whole tree of mixed objects.
        if (detail::canonicalProperty(o.type, n).empty()) return false;
        const Value actual = getProperty(o, n);
        if (v.isChar() && actual.isChar()) {
            if (v.text() != actual.text()) return false;
        } else if (!actual.equals(v)) {
            // Numbers are compared in order without regard to shape, so a row and a column with
            // the same entries match.
            if (!(v.isNumberLike() && actual.isNumberLike() && v.numel() == actual.numel() &&
                  std::equal(v.numbers().begin(), v.numbers().end(), actual.numbers().begin())))
                return false;
        }
    }
    return true;
}

// Lists an object before its children. A depth of 0 looks at the starting object only, 1 adds its
// children, and a negative depth has no limit.
void collect(double h, const PropertyList& match, bool hidden, int depth,
             std::vector<double>& out) {
    const Object& o = object(h);
    if (matches(o, match)) out.push_back(h);
    if (depth == 0) return;
    for (double c : o.children) {
        // A hidden object is skipped with everything below it, even if its children's own handles
        // are visible. The starting object itself is not tested.
        if (!hidden && !handleVisible(object(c))) continue;
        collect(c, match, hidden, depth < 0 ? -1 : depth - 1, out);
    }
}
}  // namespace

std::vector<double> find(double root, const PropertyList& match, bool includeHidden, int depth) {
    std::vector<double> out;
    collect(root, match, includeHidden, depth, out);
    return out;
}

std::vector<double> findobj(double root, const PropertyList& match) {
    return find(root, match, false);
}

double gcf() {
    const Value cf = get(kRoot, "CurrentFigure");
    if (!cf.isEmpty()) {
        const double h = cf.scalarValue();
        // A current figure with a hidden handle is passed over, so code that draws into the
        // current figure does not hit it by accident.
        if (handleVisible(object(h))) return h;
    }
    // The newest figure whose handle is visible, else a new figure.
    const auto figs = children(kRoot, false);
    if (!figs.empty()) {
        object(kRoot).props["CurrentFigure"] = Value(figs.back());
        return figs.back();
    }
    return create("figure");
}

double gca() {
    const double fig = gcf();
    const Value ca = get(fig, "CurrentAxes");
    if (!ca.isEmpty()) return ca.scalarValue();
    // Picks the first axes in stored order, with hidden handles included, and remembers it so that
    // later calls give the same one.
    for (double c : children(fig, true))
        if (typeOf(c) == "axes") {
            object(fig).props["CurrentAxes"] = Value(c);
            return c;
        }
    return detail::createUnder("axes", fig, {}, true);
}

double gcbo() {
    const auto& st = state().callbackStack;
    // Callbacks can nest, and the top of the stack is the object whose callback runs innermost.
    // Outside any callback the result is -1.
    return st.empty() ? -1 : st.back();
}

double gcbf() {
    const double o = gcbo();
    return o < 0 ? -1 : figureOf(o);
}

void makeCurrent(double h) {
    const double fig = figureOf(h);
    if (fig < 0) return;
    object(kRoot).props["CurrentFigure"] = Value(fig);
    if (typeOf(h) == "axes") object(fig).props["CurrentAxes"] = Value(h);
}

Value callbackBinding(std::string_view function, std::string_view callback) {
    return Value::record({{"function", Value(function)}, {"callback", Value(callback)}});
}

// Runs the callback stored under `prop`, and does nothing if the object is gone or no callback is
// set. A RuntimeError is printed and goes no further, so callers cannot tell that the callback
// failed.
void runCallback(double h, std::string_view prop, const Value& event) {
    if (!isHandle(h)) return;
    // The callback is held as a copy, because running it may delete the object it is stored in.
    const Value cb = get(h, prop);
    if (cb.isEmpty()) return;
    // Operating a control brings its window forward: callbacks that name the current figure
    // or object mean the one the user acted in.
    if (prop == "Callback" && typeOf(h) == "uicontrol") {
        if (const double fig = figureOf(h); fig >= 0) {
            makeCurrent(fig);
            object(fig).props["CurrentObject"] = Value(h);
        }
    }
    State& s = state();
    s.callbackStack.push_back(h);
    try {
        dispatch(h, cb, event);
    } catch (const RuntimeError& e) {
        runtime::printLine("Error while evaluating " + typeOf(h) + " " + std::string(prop) + ": " +
                           e.message());
    } catch (...) {
        // Other exceptions pass through to the caller. The stack must be popped first, or gcbo
        // would go on naming this object and inCallback would stay true.
        s.callbackStack.pop_back();
        throw;
    }
    s.callbackStack.pop_back();
}

void deleteObject(double h) {
    Object* o = findObject(h);
    // The flag stops a second deletion of the same object, as when its "DeleteFcn" deletes it or
    // its figure. Such calls return quietly.
    if (!o || o->beingDeleted) return;
    if (h == kRoot) rootNotDeletable();
    o->beingDeleted = true;
    runCallback(h, "DeleteFcn");
    // The callback may have emptied the store, for instance by stopping graphics, so the object is
    // looked up again and `o` is no longer used.
    if (!findObject(h)) return;
    // A copy is needed because every deleted child removes itself from the original list.
    const std::vector<double> kids = object(h).children;
    for (double c : kids) deleteObject(c);
    Object& gone = object(h);
    const double parent = gone.parent;
    // Parent and flag are saved before the object is erased, as `gone` must not be touched after
    // that.
    const bool announced = gone.announced;
    detach(gone);
    state().objects.erase(h);
    if (announced) currentView().objectDeleted(h);
    // Current figure and axes move to the newest that remain.
    if (parent == kRoot) {
        Object& root = object(kRoot);
        const Value& cf = root.props["CurrentFigure"];
        if (!cf.isEmpty() && cf.scalarValue() == h) {
            const auto figs = children(kRoot, true);
            root.props["CurrentFigure"] = figs.empty() ? Value() : Value(figs.back());
        }
    } else if (Object* p = findObject(parent); p && p->type == "figure") {
        // "CurrentAxes" is only emptied here. The next call of gca looks for another axes in the
        // figure and creates one if there is none.
        const Value& ca = p->props["CurrentAxes"];
        if (!ca.isEmpty() && ca.scalarValue() == h) p->props["CurrentAxes"] = Value();
    }
}

void deleteObjects(const std::vector<double>& hs) {
    for (double h : hs) deleteObject(h);
}

void close(double fig) {
    if (!isHandle(fig) || typeOf(fig) != "figure") invalidFigure();
    // Closing only asks: the figure goes away if its "CloseRequestFcn" deletes it, which the
    // default "closereq" does. With an empty callback the figure stays open.
    runCallback(fig, "CloseRequestFcn");
}

void closeAll(bool includeHidden) {
    for (double f : children(kRoot, includeHidden))
        if (isHandle(f)) close(f);
}

bool uiwait(double fig) {
    // In batch mode nobody could answer, so the wait counts as ended at once. The same holds for a
    // handle that is gone or is no figure.
    if (batchMode() || !isHandle(fig) || typeOf(fig) != "figure") return true;
    // A hidden window can never be answered: waiting on it would hang the program, or end at
    // once without an answer when no window is shown.
    if (get(fig, "Visible").text() != "on") waitOnHiddenWindow(detail::windowName(fig));
    // Clears any earlier uiresume, which would otherwise end this wait before it began.
    object(fig).resumed = false;
    const bool ended = currentView().waitUntil([fig] {
        // The figure is looked up on every test because it may vanish during the wait. The wait
        // ends when it is deleted, is being deleted or is resumed.
        const Object* o = findObject(fig);
        return !o || o->beingDeleted || o->resumed;
    });
    if (Object* o = findObject(fig)) o->resumed = false;
    // False means that the view gave up before the condition was met, as the headless one does
    // when its script has run out.
    return ended;
}

void uiresume(double fig) {
    if (Object* o = findObject(fig)) o->resumed = true;
}

void drawnow() {
    currentView().flush();
}

void waitForAllFigures() {
    // Hidden figures count as well, so one that is never deleted keeps this wait going for as long
    // as the view allows.
    currentView().waitUntil([] { return object(kRoot).children.empty(); });
}

// ---- views
// -----------------------------------------------------------------------------------------

TextSize fixedTextSize(const std::vector<std::string>& lines, double points) {
    std::size_t longest = 0;
    for (const auto& l : lines) longest = std::max(longest, l.size());
    // An estimate with a fixed width per character: 0.6 of the font size wide, 1.2 per line high.
    // "Hello" at 10 points measures 30 by 12. Length is counted in bytes, and an empty list counts
    // as one line.
    return {static_cast<double>(longest) * 0.6 * points,
            static_cast<double>(std::max<std::size_t>(lines.size(), 1)) * 1.2 * points};
}

// The font name is ignored here; a view that can measure real fonts overrides this.
TextSize View::measureText(const std::vector<std::string>& lines, const std::string&,
                           double points) {
    return fixedTextSize(lines, points);
}

void View::exportPng(double, const std::string& path, FigureContent) {
    // The base view has nothing to draw with and reports that a display is needed. A view that can
    // export has to override this, and the same goes for printing.
    exportNeedsDisplay(path);
}

void View::printFigure(double, FigureContent) {
    printNeedsDisplay();
}

void exportPng(double fig, const std::string& path, FigureContent content) {
    if (!isHandle(fig) || typeOf(fig) != "figure") invalidFigure();
    currentView().exportPng(fig, path, content);
}

void printFigure(double fig, FigureContent content) {
    if (!isHandle(fig) || typeOf(fig) != "figure") invalidFigure();
    currentView().printFigure(fig, content);
}

}  // namespace platform::graphics
