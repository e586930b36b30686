/*
 * Asks the user for a normalisation time and hands it back through the figure's application data.
 * norm_time_dialog leaves the window and the callback calls to dialogWindow, and adds only the
 * centring. OK_Callback checks the three fields, stores the time and resumes the waiting caller,
 * in that order.
 */
#include "kelvara/multicast/norm_time_dialog.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "kelvara/stdfuncs/dialog_window.h"
#include "kelvara/stdfuncs/movegui.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

constexpr const char* kModule = "norm_time_dialog";

Results fieldBackground(int, const Args& a) {
    if (a.empty()) platform::runtime::inputUndefined();
    pg::set(a[0].scalarValue(), "BackgroundColor",
            pg::get(pg::kRoot, "defaultUicontrolBackgroundColor"));
    return {};
}

// Editing a field needs no action, because OK_Callback reads the texts afresh when it runs.
Results nothing(int, const Args&) {
    return {};
}

// A field's whole number from 0 to `highest`; false for anything else (empty, not one number,
// a fraction, negative, too large). The caller reads the stored time as two digits each.
bool wholeNumber(double field, int highest, int& n) {
    const std::string text = platform::runtime::textOf(pg::get(field, "String"));
    if (text.empty()) return false;
    const double v = platform::runtime::str2double(text);
    // Infinity equals its own floor and is caught by the range test. For a highest of 59, "7"
    // gives 7, while "7.5" and "60" are refused. n is set only on success, so callers must not
    // read it after false.
    if (std::isnan(v) || v != std::floor(v) || v < 0 || v > highest) return false;
    n = static_cast<int>(v);
    return true;
}

Results OK_Callback(int, const Args& a) {
    if (a.size() < 3) platform::runtime::inputUndefined();
    const Value& handles = a[2];
    int hh, mm, ss;
    if (!wholeNumber(handles.field("editHours").scalarValue(), 23, hh)) return {};
    if (!wholeNumber(handles.field("editMinutes").scalarValue(), 59, mm)) return {};
    if (!wholeNumber(handles.field("editSeconds").scalarValue(), 59, ss)) return {};
    // The time is stored on the button's direct parent, so the button must sit in the figure
    // itself, not in a panel.
    const double fig = pg::get(a[0].scalarValue(), "Parent").scalarValue();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hh, mm, ss);
    // The time must be stored before the resume, since the caller reads it once its wait ends.
    // Hours 7, minutes 5 and seconds 9 give "07:05:09".
    pg::setappdata(fig, "NormTime", Value(text));
    pg::uiresume(fig);
    return {};
}

}  // namespace

Results norm_time_dialog(int nargout, const Args& varargin) {
    return dialogWindow(kModule, nargout, varargin, [](double fig) {
        movegui({Value(fig), Value("center")});
    });
}

namespace {

// Stands outside entries, where the plain name norm_time_dialog would mean the registration
// function instead of the window function.
void registerNormTimeDialog() {
    namespace rt = platform::runtime;
    rt::registerEntryPoint({kModule, norm_time_dialog, -1, -1});
    const auto local = [](const char* name, rt::EntryFunction fn, int nin, int nout, int line) {
        rt::registerLocalFunction(
            kModule, {name, std::move(fn), nin, nout, std::string(kModule) + "/" + name, line});
    };
    local("editHours_CreateFcn", fieldBackground, 3, 0, 41);
    local("editHours_Callback", nothing, -4, -1, 1);
    local("editMinutes_CreateFcn", fieldBackground, 3, 0, 53);
    local("editMinutes_Callback", nothing, 3, 0, 61);
    local("editSeconds_CreateFcn", fieldBackground, 3, 0, 65);
    local("editSeconds_Callback", nothing, 3, 0, 73);
    local("OK_Callback", OK_Callback, -4, -1, 1);
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void norm_time_dialog() {
    registerNormTimeDialog();
}
}  // namespace entries

}  // namespace kelvara
