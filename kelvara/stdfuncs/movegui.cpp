/*
 * Moves a figure to a named place or a pixel offset on the screen, shrinking it only when it is
 * larger than the screen. The arguments are sorted into a figure and a position, then the figure's
 * units are switched to pixels and its rectangle and the screen size are read. The new corner is
 * worked out from the room left over and written back. Guards hold the old property values and
 * restore them both at the normal end and when an error cuts the work short.
 */
#include "movegui.h"

#include <algorithm>
#include <array>

#include "guidata.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

// While this is empty the build's platform decides; a value set by a test takes precedence.
std::optional<bool>& unixOverride() {
    static std::optional<bool> v;
    return v;
}

bool isunix() {
    if (unixOverride()) return *unixOverride();
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

// The names accepted as a position argument. Each needs its branch in movegui, where the last else
// treats whatever is left as "onscreen".
const std::array<const char*, 10> POSITIONS = {"north",     "south",     "east",      "west",
                                               "northeast", "southeast", "northwest", "southwest",
                                               "center",    "onscreen"};

// The product of the dimensions: 1 for a scalar, 0 as soon as one dimension is 0.
std::size_t numelOf(const Value& v) {
    std::size_t n = 1;
    for (auto d : v.dims()) n *= d;
    return n;
}

// Puts the units back on every way out, errors included.
class UnitsGuard {
  public:
    UnitsGuard(double h, const char* prop, Value old) : h_(h), prop_(prop), old_(std::move(old)) {}
    ~UnitsGuard() {
        // The figure may have been deleted meanwhile. A run-time error is swallowed because an
        // exception leaving a destructor would end the program.
        if (armed_ && pg::isHandle(h_)) {
            try {
                pg::set(h_, prop_, old_);
            } catch (const platform::runtime::RuntimeError&) {
            }
        }
    }
    void restoreNow() {
        // Disarmed first, so a failing set is not tried again by the destructor; here the error
        // does reach the caller.
        armed_ = false;
        pg::set(h_, prop_, old_);
    }
    // A copy would restore the property a second time, so copying is ruled out.
    UnitsGuard(const UnitsGuard&) = delete;
    UnitsGuard& operator=(const UnitsGuard&) = delete;

  private:
    double h_;
    // Only the pointer is kept, so the name must outlive the guard; the callers pass string
    // literals.
    const char* prop_;
    Value old_;
    bool armed_ = true;
};

}  // namespace

void setMoveguiUnixHostForTest(std::optional<bool> unix) {
    unixOverride() = unix;
}

Value get_parent_fig(const Value& h) {
    return getParentFigure(h);
}

void movegui(const Args& args) {
    platform::runtime::checkArgumentCount(args.size(), 0, 3);
    Value position = Value::str("");
    Value fig;
    // The order of the tests matters: a single handle is taken before a text or a pair of numbers.
    // A later argument of the same kind replaces an earlier one. What fits none of these is
    // tolerated only as the second argument while a callback object exists.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const Value& arg = args[i];
        const std::size_t numel = numelOf(arg);
        if (pg::isSingleHandle(arg) && numel == 1) {
            fig = get_parent_fig(arg);
            if (fig.isEmpty()) platform::runtime::error("handle of figure or descendant required");
        } else if (arg.isChar()) {
            position = arg;
            const std::string p = arg.text();
            if (std::none_of(POSITIONS.begin(), POSITIONS.end(),
                             [&](const char* n) { return p == n; }))
                platform::runtime::error("unrecognized position");
        } else if (arg.isNumeric() && numel == 2) {
            position = arg;
        } else if (pg::gcbo() >= 0 && i == 1) {
            // The event value of a callback.
        } else {
            platform::runtime::error("unrecognized input argument");
        }
    }
    // Without a figure argument, the figure of the running callback is used, or else the current
    // one.
    if (fig.isEmpty()) {
        const double cb = pg::gcbf();
        fig = cb >= 0 ? Value(cb) : Value(pg::gcf());
    }
    if (position.isEmpty()) position = Value("onscreen");
    const double f = fig.scalarValue();

    pg::drawnow();
    // The guards are destroyed in reverse order, so on an error the units go back before
    // ActivePositionProperty, as they do in the explicit calls at the end.
    UnitsGuard posMode(f, "ActivePositionProperty", pg::get(f, "ActivePositionProperty"));
    UnitsGuard figUnits(f, "Units", pg::get(f, "Units"));
    pg::set(f, "Units", Value("pixels"));

    const bool unixHost = isunix();
    double wfudge = 0, hfudge = 0;
    std::vector<double> oldpos;
    if (unixHost) {
        const Value p = pg::get(f, "Position");
        oldpos.assign(p.numbers().begin(), p.numbers().end());
        // Position leaves out the window's frame, so an allowance is added: with menus and two
        // toolbars the height grows by 24 + 32 + 48 = 104 pixels.
        wfudge = 6;
        hfudge = 24;
        if (!pg::findall(f, {{"Type", Value("uimenu")}}).empty()) hfudge += 32;
        const auto numtoolbars = pg::findall(f, {{"Type", Value("uitoolbar")}}).size();
        if (numtoolbars > 0) hfudge += 24.0 * static_cast<double>(numtoolbars);
        oldpos[2] += wfudge;
        oldpos[3] += hfudge;
    } else {
        const Value p = pg::get(f, "OuterPosition");
        oldpos.assign(p.numbers().begin(), p.numbers().end());
    }
    const double fleft = oldpos[0], fbottom = oldpos[1];
    double fwidth = oldpos[2], fheight = oldpos[3];

    std::vector<double> screensize;
    {
        // The root's units are shared by the whole session, so they are pixels only for this one
        // reading.
        UnitsGuard rootUnits(pg::kRoot, "Units", pg::get(pg::kRoot, "Units"));
        pg::set(pg::kRoot, "Units", Value("pixels"));
        const Value s = pg::get(pg::kRoot, "ScreenSize");
        screensize.assign(s.numbers().begin(), s.numbers().end());
        rootUnits.restoreNow();
    }
    const double swidth = screensize[2], sheight = screensize[3];
    // Capping the size keeps the leftover room from going negative: a figure 2000 wide on a 1920
    // screen is cut to 1920 and has room 0.
    fwidth = std::min(fwidth, swidth);
    fheight = std::min(fheight, sheight);
    // The largest left offset that still keeps the right edge on the screen: 1920 - 600 = 1320.
    const double rwidth = swidth - fwidth;
    const double rheight = sheight - fheight;

    std::vector<double> newpos(4);
    if (position.isNumeric()) {
        newpos[0] = position.number(0);
        newpos[1] = position.number(1);
        // A negative offset counts back from the far edge: with room 1320, -10 becomes 1310,
        // leaving 10 pixels at the right. Numeric offsets are not clamped.
        if (newpos[0] < 0) newpos[0] = rwidth + newpos[0];
        if (newpos[1] < 0) newpos[1] = rheight + newpos[1];
    } else {
        const std::string p = position.text();
        if (p == "north")
            newpos = {rwidth / 2, rheight};
        else if (p == "south")
            newpos = {rwidth / 2, 0};
        else if (p == "east")
            newpos = {rwidth, rheight / 2};
        else if (p == "west")
            newpos = {0, rheight / 2};
        else if (p == "northeast")
            newpos = {rwidth, rheight};
        else if (p == "southeast")
            newpos = {rwidth, 0};
        else if (p == "northwest")
            newpos = {0, rheight};
        else if (p == "southwest")
            newpos = {0, 0};
        else if (p == "center")
            newpos = {rwidth / 2, rheight / 2};
        else {  // onscreen
            // The corner is held between 0 and the room left: with room 1320, a left of 1500
            // becomes 1320 and -40 becomes 0.
            double left = fleft, bottom = fbottom;
            if (left < 0) left = 0;
            if (left > rwidth) left = rwidth;
            if (bottom < 0) bottom = 0;
            if (bottom > rheight) bottom = rheight;
            newpos = {left, bottom};
        }
        // The branches above assign two values, so the places for width and height have to be
        // added again.
        newpos.resize(4);
    }
    newpos[2] = fwidth;
    newpos[3] = fheight;

    if (unixHost) {
        // The allowance comes off again because Position expects the inner size; an uncapped
        // figure thus keeps the size it had.
        newpos[2] -= wfudge;
        newpos[3] -= hfudge;
        pg::set(f, "Position", Value::row(newpos));
    } else {
        pg::set(f, "OuterPosition", Value::row(newpos));
    }
    // Restored explicitly so that a failure is reported; the destructors then have nothing left to
    // do.
    figUnits.restoreNow();
    posMode.restoreNow();
}

namespace {

void registerMovegui() {
    platform::runtime::registerEntryPoint({
        "movegui",
        [](int, const Args& args) -> Results {
            movegui(args);
            return {};
        },
        -1,
        0,
    });
}

void registerGetParentFig() {
    platform::runtime::registerLocalFunction("movegui", parentFigureEntry("get_parent_fig", 214));
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void movegui() {
    registerMovegui();
    registerGetParentFig();
}
}  // namespace entries

}  // namespace kelvara
