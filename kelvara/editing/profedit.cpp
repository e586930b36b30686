/*
 * Builds an editor window in which a lower and an upper limit can be set on a plot, and ties its
 * controls to callbacks by name. The axes come first, because the limits read back from them place
 * the two red lines and set the slider ranges and the edit texts. The handles then go into the
 * figure's UserData, where the callbacks find them through the current figure. profedit returns
 * without waiting, so a caller that needs the user's choice has to wait itself.
 */
#include "kelvara/editing/profedit.h"

#include <algorithm>

#include "kelvara/stdfuncs/title.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

const Value kGrey = Value::row({0.7529, 0.7529, 0.7529});
const Value kWhite = Value::row({1, 1, 1});
const Value kRed = Value::row({1, 0, 0});

// A null `style` leaves the property out, so the control gets the default style; "Confirm" and
// "Cancel" are made this way. An empty `string` is left out too. The pairs in `more` come after
// the common ones.
double control(double fig, const char* style, const char* tag, std::vector<double> position,
               const Value& string, const pg::PropertyList& more) {
    pg::PropertyList pairs = {{"Parent", Value(fig)}, {"ListboxTop", Value(0.0)}};
    if (style) pairs.emplace_back("Style", Value(style));
    pairs.emplace_back("Tag", Value(tag));
    // Units goes ahead of Position so that the four numbers are taken as fractions of the figure
    // and not as pixels.
    pairs.emplace_back("Units", Value("normalized"));
    pairs.emplace_back("Position", Value::row(std::move(position)));
    if (!string.isEmpty()) pairs.emplace_back("String", string);
    for (const auto& p : more) pairs.push_back(p);
    return pg::create("uicontrol", pairs);
}

// Increasing pairs only: anything else leaves the empty axes' own limits.
bool usableLimits(const Value& v) {
    // Testing the longer side lets a row and a column of four both qualify. [0 5 -200 0] passes,
    // as 5 > 0 and 0 > -200; [0 0 -200 0] fails on its first pair. A NaN fails as well, since no
    // comparison with it holds.
    if (!v.isNumberLike() || std::max(v.rows(), v.cols()) != 4) return false;
    const auto n = v.numbers();
    return n[1] > n[0] && n[3] > n[2];
}

// Both points carry the same y, which is why the callbacks can read a limit's level from the first
// point alone.
double limitLine(double axes, double x0, double x1, double y) {
    return pg::line(Value::row({x0, x1}), Value::row({y, y}),
                    {{"Parent", Value(axes)}, {"Color", kRed}});
}

}  // namespace

ProfeditResult profedit(const Args& varargin) {
    ProfeditResult r;
    r.FigureH = pg::create("figure", {{"Color", Value::row({0.8, 0.8, 0.8})},
                                      {"PaperPosition", Value::row({18, 180, 576, 432})},
                                      {"PaperUnits", Value("points")},
                                      {"Position", Value::row({120, 90, 560, 420})},
                                      {"Tag", Value("Fig1")},
                                      {"Name", Value("ProfileEditor")},
                                      {"NumberTitle", Value("off")}});
    // gcf() at the end must give this figure, or the handle list would land in the UserData of
    // another window.
    pg::makeCurrent(r.FigureH);
    const Value black = Value::row({0, 0, 0});
    r.AxesH = pg::create("axes", {{"Parent", Value(r.FigureH)},
                                  {"Units", Value("pixels")},
                                  {"Box", Value("on")},
                                  {"CameraUpVector", Value::row({0, 1, 0})},
                                  {"Color", kWhite},
                                  {"Units", Value("Normalized")},
                                  {"Position", Value::row({0.1661, 0.0857, 0.6893, 0.7595})},
                                  {"Tag", Value("Axes1")},
                                  {"XColor", black},
                                  {"YColor", black},
                                  {"ZColor", black}});
    pg::makeCurrent(r.AxesH);
    if (!varargin.empty()) {
        const Value& axis_limits = varargin[0];
        if (usableLimits(axis_limits)) {
            const auto n = axis_limits.numbers();
            pg::set(r.AxesH,
                    {{"XLim", Value::row({n[0], n[1]})}, {"YLim", Value::row({n[2], n[3]})}});
        }
        // Reached with any first argument, even one whose limits were refused; without arguments
        // hold is only turned on between the two limit lines.
        pg::hold(r.AxesH, true);
    }

    const double fig = r.FigureH;
    // The two sliders share one tag, as do the two edit boxes, so they can only be told apart by
    // handle.
    r.sliderZmaxH = control(fig, "slider", "Slider1", {0.9179, 0.0762, 0.0304, 0.7690}, Value(),
                            {{"Callback", Value("set_depth_maxlimit")}});
    r.sliderZminH = control(fig, "slider", "Slider1", {0.0464, 0.0762, 0.0304, 0.7690}, Value(),
                            {{"Callback", Value("set_depth_minlimit")}});
    control(fig, "text", "StaticText1", {0.0304, 0.8810, 0.0714, 0.0548}, Value("MinZ"),
            {{"BackgroundColor", kWhite}, {"FontWeight", Value("bold")}});
    control(fig, "text", "StaticText1", {0.8893, 0.8810, 0.0714, 0.0548}, Value("MaxZ"),
            {{"BackgroundColor", kWhite}, {"FontWeight", Value("bold")}});
    r.ZminH = control(fig, "edit", "EditText1", {0.175, 0.8857, 0.1071, 0.05}, Value(),
                      {{"BackgroundColor", kWhite}, {"CallBack", Value("set_ndepth_minlimit")}});
    r.ZmaxH = control(fig, "edit", "EditText1", {0.7304, 0.8857, 0.1071, 0.05}, Value(),
                      {{"BackgroundColor", kWhite}, {"CallBack", Value("set_ndepth_maxlimit")}});
    // Confirm only resumes a waiting caller and leaves the window open, so the sliders can still
    // be read. Cancel closes the figure, after which none of the returned handles is valid.
    r.ConfH =
        control(fig, nullptr, "Pushbutton1", {0.4232, 0.9190, 0.0804, 0.0643}, Value("Confirm"),
                {{"BackgroundColor", kGrey}, {"CallBack", Value("uiresume(gcf)")}});
    r.MenuH =
        control(fig, nullptr, "Pushbutton1", {0.3054, 0.9190, 0.0804, 0.0643}, Value("Cancel"),
                {{"BackgroundColor", kGrey}, {"CallBack", Value("close(gcf)")}});
    r.RadioH = control(fig, "radiobutton", "Radiobutton1", {0.5339, 0.9190, 0.1214, 0.0595},
                       Value("Axis Limits"),
                       {{"BackgroundColor", kGrey}, {"CallBack", Value("set_axis_limits")}});

    ylabel(0, {Value("Pressure /dbar")});
    // Read back from the axes and not from the argument, so the code below is the same for given
    // limits and for the axes' own. XLim [0 5] and YLim [-200 0] give axdatV = [0 5 -200 0].
    const auto xl = pg::get(r.AxesH, "XLim").numbers();
    const auto yl = pg::get(r.AxesH, "YLim").numbers();
    const std::vector<double> axdatV = {xl[0], xl[1], yl[0], yl[1]};
    pg::set(r.AxesH, "YLimMode", Value("manual"));
    // The limit lines are drawn straight into the axes, so they never move its limits.
    const double MinLineH = limitLine(r.AxesH, axdatV[0], axdatV[1], axdatV[2]);
    pg::hold(r.AxesH, true);
    const double MaxLineH = limitLine(r.AxesH, axdatV[0], axdatV[1], axdatV[3]);
    pg::set(MinLineH, "LineWidth", Value(2.0));
    pg::set(MaxLineH, "LineWidth", Value(2.0));
    pg::set(r.AxesH, {{"XLimMode", Value("manual")},
                      {"YLimMode", Value("manual")},
                      {"ZLimMode", Value("manual")}});

    // set_axis_limits restores the view from these four numbers, so the x pair must stay ahead of
    // the y pair.
    pg::set(r.RadioH, "UserData", Value::row(axdatV));
    // Both sliders span the whole y range and start at opposite ends: with y limits -200 and 0 the
    // lower one starts at -200, the upper one at 0. The callbacks check a number typed in either
    // box against the upper slider's Min and Max, so the two ranges must stay equal.
    pg::set(r.sliderZminH, "Min", Value(axdatV[2]));
    pg::set(r.sliderZminH, "Max", Value(axdatV[3]));
    pg::set(r.sliderZminH, "Val", Value(axdatV[2]));
    pg::set(r.sliderZmaxH, "Min", Value(axdatV[2]));
    pg::set(r.sliderZmaxH, "Max", Value(axdatV[3]));
    pg::set(r.sliderZmaxH, "Val", Value(axdatV[3]));
    pg::set(r.ZmaxH, "String", Value(platform::runtime::num2str(axdatV[3])));
    pg::set(r.ZminH, "String", Value(platform::runtime::num2str(axdatV[2])));

    // The order must match profedit_cells, by which the callbacks pick their handles. The two
    // limit lines are not part of ProfeditResult and can be reached through this list.
    Value handC = Value::cell(1, 8);
    const double cells[] = {r.ZmaxH,  r.ZminH, r.sliderZminH, r.sliderZmaxH,
                            r.RadioH, r.AxesH, MinLineH,      MaxLineH};
    for (std::size_t i = 0; i < 8; ++i) handC.setCell(i, Value(cells[i]));
    pg::set(pg::gcf(), "UserData", handC);
    return r;
}

namespace {

void registerProfedit() {
    platform::runtime::registerEntryPoint(
        {"profedit",
         [](int nargout, const Args& args) -> Results {
             const ProfeditResult r = profedit(args);
             Results out = {Value(r.MenuH),  Value(r.ConfH),       Value(r.ZmaxH),
                            Value(r.ZminH),  Value(r.sliderZminH), Value(r.sliderZmaxH),
                            Value(r.RadioH), Value(r.AxesH),       Value(r.FigureH)};
             // Cuts the list to the number of results asked for, but never below one: a call with
             // nargout 0 still gets MenuH, one with 3 gets MenuH, ConfH and ZmaxH.
             out.resize(std::max<std::size_t>(1, static_cast<std::size_t>(nargout)));
             return out;
         },
         -1, 9, "profedit", 18});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void profedit() {
    registerProfedit();
}
}  // namespace entries

}  // namespace kelvara
