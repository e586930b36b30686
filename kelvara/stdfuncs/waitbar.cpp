/*
 * Shows and updates a progress window: a figure holding one axes, a filled patch for the progress
 * and a line around it. A call either creates such a window or updates one, and both clamp the
 * fraction to a percentage and redraw at once. Updating keeps no record of its own but finds the
 * patch, line and axes again beneath the figure handle. The progress_bar functions reach the same
 * code through a replaceable set of three functions, whereas waitbar calls it directly.
 */
#include "waitbar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"
#include "title.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

std::vector<double> numbersOf(const Value& v) {
    return {v.numbers().begin(), v.numbers().end()};
}

// A value as the warning line shows it: texts as they are, numbers as short decimals.
std::string valueText(const Value& v) {
    if (v.isChar()) return v.text();
    if (!v.isNumberLike()) return "";
    std::string out;
    for (std::size_t i = 0; i < v.numel(); ++i) {
        const double d = v.number(i);
        char buf[64];
        // Whole numbers below 1e15 in size are shown without decimals, others with four: 1 and 2.5
        // give "1  2.5000".
        if (d == std::floor(d) && std::abs(d) < 1e15)
            std::snprintf(buf, sizeof buf, "%.0f", d);
        else
            std::snprintf(buf, sizeof buf, "%.4f", d);
        out += (i ? "  " : "") + std::string(buf);
    }
    return out;
}

// Puts the root's units back on every way out of creation, errors included.
class RootUnits {
  public:
    explicit RootUnits(Value old) : old_(std::move(old)) {}
    // The error is swallowed because an exception leaving a destructor would end the program,
    // above all while another error is already on its way out.
    ~RootUnits() {
        try {
            pg::set(pg::kRoot, "Units", old_);
        } catch (const platform::runtime::RuntimeError&) {
        }
    }
    // A copy would put the units back a second time, when its own life ends.
    RootUnits(const RootUnits&) = delete;
    RootUnits& operator=(const RootUnits&) = delete;

  private:
    Value old_;
};

// Drops handles that are no longer open. A value that is not a number gives an empty list, which
// update then turns into its error.
std::vector<double> validHandles(const Value& f) {
    std::vector<double> out;
    if (!f.isNumberLike()) return out;
    for (double h : f.numbers())
        if (pg::isHandle(h)) out.push_back(h);
    return out;
}

std::vector<double> findWithin(const std::vector<double>& roots, const char* type) {
    std::vector<double> out;
    for (double r : roots)
        for (double h : pg::findall(r, {{"Type", Value(type)}})) out.push_back(h);
    return out;
}

// Turns 0.25 into 25 and holds the result within 0 and 100: 1.5 gives 100 and -0.2 gives 0.
double percentOf(double fraction) {
    return std::max(0.0, std::min(100 * fraction, 100.0));
}

void update(const Value& f, double x, const Value* message) {
    const auto roots = validHandles(f);
    const auto p = findWithin(roots, "patch");
    const auto l = findWithin(roots, "line");
    // Checked before anything is set, so a figure lacking either part is left unchanged.
    if (f.isEmpty() || p.empty() || l.empty())
        platform::runtime::error("Couldn't find waitbar handles.");
    // The x values of the four corners, matching the y values 0, 0, 1, 1 given at creation: x = 25
    // fills the axes from 0 to 25.
    const Value xpatch = Value::row({0, x, x, 0});
    for (double h : p) pg::set(h, "XData", xpatch);
    // The outline gets its own data back, so its shape stays the same; it is set after the patch
    // it surrounds.
    for (double h : l) pg::set(h, "XData", pg::get(h, "XData"));
    // A null message leaves the present title alone.
    if (message) {
        for (double hAxes : findWithin(roots, "axes")) {
            const double hTitle = pg::get(hAxes, "title").scalarValue();
            pg::set(hTitle, "string", *message);
        }
    }
}

// `pairs`: property names and values for the window, "CreateCancelBtn" adding a cancel button.
double create(double x, const Value& name, const Args& pairs) {
    double vertMargin = 0;
    if (pairs.size() % 2 == 1)
        platform::runtime::error("Optional initialization arguments must be passed in pairs");

    // The old units must be read before the next line changes them. From here on all sizes taken
    // from the root are in points.
    RootUnits restore(pg::get(pg::kRoot, "Units"));
    pg::set(pg::kRoot, "Units", Value("points"));
    const std::vector<double> screenSize = numbersOf(pg::get(pg::kRoot, "ScreenSize"));
    const double axFontSize = pg::get(pg::kRoot, "FactoryAxesFontSize").scalarValue();
    // There are 72 points to the inch, so at 96 pixels per inch a pixel is 0.75 points and the
    // window measures 270 by 56.25.
    const double pointsPerPixel = 72 / pg::get(pg::kRoot, "ScreenPixelsPerInch").scalarValue();

    const double width = 360 * pointsPerPixel;
    const double height = 75 * pointsPerPixel;
    // Left, bottom, width, height, centred on the screen: on one of 1440 by 900 points the window
    // above starts at 585, 421.875.
    std::vector<double> pos = {screenSize[2] / 2 - width / 2, screenSize[3] / 2 - height / 2, width,
                               height};

    // Created hidden, so that the later resizing is not seen. The tag is the one waitbar searches
    // for when it is given only a fraction.
    const double f = pg::create("figure", {{"Units", Value("points")},
                                           {"BusyAction", Value("queue")},
                                           {"Position", Value::row(pos)},
                                           {"Resize", Value("off")},
                                           {"CreateFcn", Value::str("")},
                                           {"NumberTitle", Value("off")},
                                           {"IntegerHandle", Value("off")},
                                           {"MenuBar", Value("none")},
                                           {"Tag", Value("ZQVWaitbar")},
                                           {"Interruptible", Value("off")},
                                           {"Visible", Value("off")}});

    if (!pairs.empty()) {
        // Only the first button request is honoured as such; a second one is passed on as an
        // ordinary property name.
        bool cancelBtnCreated = false;
        for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
            const Value& propName = pairs[k];
            const Value& propValue = pairs[k + 1];
            // A failing pair costs only itself: it is reported as a warning and the loop goes on
            // with the next one.
            try {
                std::string lowered = propName.isChar() ? propName.text() : std::string();
                for (char& c : lowered)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (propName.isChar() && lowered == "createcancelbtn" && !cancelBtnCreated) {
                    const double cancelBtnHeight = 23 * pointsPerPixel;
                    const double cancelBtnWidth = 60 * pointsPerPixel;
                    std::vector<double> newPos = pos;
                    // The window grows by the button's height, and the axes are later raised by
                    // the same margin to leave room beneath them. At 0.75 points per pixel that is
                    // 17.25, making the window 73.5 high.
                    vertMargin += cancelBtnHeight;
                    newPos[3] += vertMargin;
                    const Value callbackFcn = propValue;
                    // Closing the window runs the same callback as the button, so both ways of
                    // cancelling reach the caller's code.
                    pg::set(f,
                            {{"Position", Value::row(newPos)}, {"CloseRequestFcn", callbackFcn}});
                    pg::create("uicontrol",
                               {{"Parent", Value(f)},
                                {"Units", Value("points")},
                                {"Callback", callbackFcn},
                                {"ButtonDownFcn", callbackFcn},
                                {"Enable", Value("on")},
                                {"Interruptible", Value("off")},
                                {"Position", Value::row({pos[2] - 1.4 * cancelBtnWidth, 7,
                                                         cancelBtnWidth, cancelBtnHeight})},
                                {"String", Value("Cancel")},
                                {"Tag", Value("ZQVWaitbarCancelButton")}});
                    cancelBtnCreated = true;
                } else {
                    // Thrown inside the try block, so a name that is not text also ends as a
                    // warning.
                    if (!propName.isChar()) platform::runtime::error("Invalid property name.");
                    pg::set(f, propName.text(), propValue);
                }
            } catch (const platform::runtime::RuntimeError&) {
                platform::runtime::printLine("Warning: could not set property '" +
                                             valueText(propName) + "' with value '" +
                                             valueText(propValue) + "'");
            }
        }
    }

    pg::makeCurrent(f);
    pg::colormap(f, Value());

    // The axes take 90 percent of the width with 5 percent on each side. For a window of 270 by
    // 56.25 without a button this gives 13.5, 16.875, 243, 11.25.
    std::vector<double> axPos = {0.05 * pos[2], 0.3 * pos[3] + vertMargin, 0.9 * pos[2],
                                 0.2 * pos[3]};
    const double h = pg::create("axes", {{"Parent", Value(f)},
                                         {"XLim", Value::row({0, 100})},
                                         {"YLim", Value::row({0, 1})},
                                         {"Box", Value("on")},
                                         {"Units", Value("Points")},
                                         {"FontSize", Value(axFontSize)},
                                         {"Position", Value::row(axPos)},
                                         {"XTickMode", Value("manual")},
                                         {"YTickMode", Value("manual")},
                                         {"XTick", Value()},
                                         {"YTick", Value()},
                                         {"XTickLabelMode", Value("manual")},
                                         {"XTickLabel", Value()},
                                         {"YTickLabelMode", Value("manual")},
                                         {"YTickLabel", Value()}});
    // title works on the current axes, so this has to come before it.
    pg::makeCurrent(h);
    title(1, {name});

    const double tHandle = pg::get(h, "title").scalarValue();
    const Value oldTitleUnits = pg::get(tHandle, "Units");
    // The extent is compared with sizes in points, so the title is switched to points for the
    // measuring and gets its former units back afterwards.
    pg::set(tHandle, {{"Units", Value("points")}, {"String", name}});
    const std::vector<double> tExtent = numbersOf(pg::get(tHandle, "Extent"));
    pg::set(tHandle, "Units", oldTitleUnits);

    // The height needed is the text, the axes, the space below them and 5 points to spare. In the
    // example without a button, 33.125 points are taken, so a text taller than 23.125 makes the
    // window grow.
    const double titleHeight = tExtent[3] + axPos[1] + axPos[3] + 5;
    bool figPosDirty = false;
    if (titleHeight > pos[3]) {
        pos[3] = titleHeight;
        pos[1] = screenSize[3] / 2 - pos[3] / 2;
        figPosDirty = true;
    }
    // The text may be up to a tenth wider than the window before anything changes. At a width of
    // 270 the limit is 297: a text of 280 changes nothing, while one of 320 widens the window to
    // 352, or to the screen's width if that is less.
    if (tExtent[2] > pos[2] * 1.1) {
        pos[2] = std::min(tExtent[2] * 1.1, screenSize[2]);
        pos[0] = screenSize[2] / 2 - pos[2] / 2;
        // The axes must follow the new width to keep their 5 percent margins.
        axPos[0] = 0.05 * pos[2];
        axPos[2] = 0.9 * pos[2];
        pg::set(h, "Position", Value::row(axPos));
        figPosDirty = true;
    }
    if (figPosDirty) pg::set(f, "Position", Value::row(pos));

    const Value xpatch = Value::row({0, x, x, 0});
    const Value ypatch = Value::row({0, 0, 1, 1});
    // Five points, the last equal to the first, so the outline closes: it runs from the lower
    // right corner to the left, up, back to the right and down.
    const Value xline = Value::row({100, 0, 0, 100, 100});
    const Value yline = Value::row({0, 0, 1, 1, 0});
    pg::patch(xpatch, ypatch, Value("r"),
              {{"Parent", Value(h)}, {"EdgeColor", Value("r")}, {"EraseMode", Value("none")}});
    const double l = pg::line(xline, yline, {{"Parent", Value(h)}, {"EraseMode", Value("none")}});
    pg::set(l, "Color", pg::get(pg::gca(), "XColor"));

    // Shown only now that every part is in place. With "callback" the handle is visible only to
    // code running in callbacks, which keeps ordinary plotting commands from drawing into the
    // window by accident.
    pg::set(f, {{"HandleVisibility", Value("callback")}, {"visible", Value("on")}});
    return f;
}

}  // namespace

Results waitbar(int nargout, const Args& args) {
    const std::size_t n = args.size();
    // 1 updates the bar in f, 2 creates a new one titled name.
    int type = 0;
    Value name;
    Value f;
    if (n >= 2) {
        // The type of the second argument decides: a text is the title of a new bar, a number is
        // the handle of an existing one.
        const Value& whichbar = args[1];
        if (whichbar.isChar()) {
            type = 2;
            name = whichbar;
        } else if (whichbar.isNumeric()) {
            type = 1;
            f = whichbar;
        } else {
            platform::runtime::error("Input arguments of type " +
                                     std::string(whichbar.className()) + " not valid.");
        }
    } else if (n == 1) {
        // With a fraction alone, the first bar found is updated; if there is none, a new one
        // titled "Waitbar" is created.
        std::vector<double> bars;
        for (double h : pg::find(pg::kRoot, {{"Tag", Value("ZQVWaitbar")}}, true, 1))
            if (h != pg::kRoot) bars.push_back(h);
        if (bars.empty()) {
            type = 2;
            name = Value("Waitbar");
        } else {
            type = 1;
            f = Value(bars.front());
        }
    } else {
        platform::runtime::error("Input arguments not valid.");
    }
    // Read only after the branches above, which have already rejected an empty argument list.
    const double x = percentOf(args[0].scalarValue());

    if (type == 1)
        update(f, x, n > 2 ? &args[2] : nullptr);
    else
        f = Value(create(x, name, n > 2 ? Args(args.begin() + 2, args.end()) : Args{}));

    // Redraws now, since a caller busy in a long loop might not let the window refresh by itself.
    pg::drawnow();
    if (nargout == 1) return {f};
    return {};
}

// The three functions stand in the order open, update, close, which the aggregate initialisation
// relies on.
ProgressBarFunctions drawnProgressBar() {
    return {[](double fraction, const std::string& message) {
                const double f = create(percentOf(fraction), Value(message), {});
                pg::drawnow();
                return f;
            },
            [](double bar, double fraction, const std::string* message) {
                // The text must outlive the call, as update receives only its address. A null
                // message is passed on as null, so the title stays.
                const Value text = message ? Value(*message) : Value();
                update(Value(bar), percentOf(fraction), message ? &text : nullptr);
                pg::drawnow();
            },
            [](double bar) {
                // Closing a bar that is already gone does nothing.
                if (pg::isHandle(bar)) pg::close(bar);
            }};
}

// Built on the first call and returned by reference, so assigning to the result replaces the
// functions for later progress_bar calls. The waitbar entry point is not affected.
ProgressBarFunctions& progressBarFunctions() {
    static ProgressBarFunctions installed = drawnProgressBar();
    return installed;
}

namespace progress_bar {
double open(double fraction, const std::string& message) {
    return progressBarFunctions().open(fraction, message);
}
// Passes a null message, which asks for the title to be kept; the overload below passes a text
// even when it is empty.
void update(double bar, double fraction) {
    progressBarFunctions().update(bar, fraction, nullptr);
}
void update(double bar, double fraction, const std::string& message) {
    progressBarFunctions().update(bar, fraction, &message);
}
void close(double bar) {
    progressBarFunctions().close(bar);
}
}  // namespace progress_bar

namespace {

void registerWaitbar() {
    platform::runtime::registerEntryPoint({"waitbar", waitbar, -3, 1});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void waitbar() {
    registerWaitbar();
}
}  // namespace entries

}  // namespace kelvara
