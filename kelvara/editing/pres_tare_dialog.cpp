/*
 * Supplies the callbacks of a small input window and registers them under one module name, through
 * which dialogWindow opens the window or runs one of them by name.
 */
#include "kelvara/editing/pres_tare_dialog.h"

#include <cmath>

#include "kelvara/stdfuncs/dialog_window.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

namespace {

constexpr const char* kModule = "pres_tare_dialog";

Results PresTare_Callback(int, const Args&) {
    return {};
}

// Argument 0 is the pressed control and argument 2 the struct of handles. The figure is taken as
// the control's Parent, so the button must sit directly in the figure.
Results OK_Callback(int, const Args& a) {
    if (a.size() < 3) platform::runtime::notEnoughInputs();
    const Value& handles = a[2];
    const Value presS = pg::get(handles.field("PresTare").scalarValue(), "String");
    if (presS.isEmpty()) return {};
    const double prestare = platform::runtime::str2double(presS.text());
    // Leaves without uiresume, so a waiting caller goes on waiting and the entry can be corrected:
    // "12.5" passes, "abc" reads as NaN and stops here.
    if (std::isnan(prestare)) return {};
    const double fig = pg::get(a[0].scalarValue(), "Parent").scalarValue();
    // Stored before uiresume, so the number is in place when the caller runs on.
    pg::setappdata(fig, "PresTare", Value(prestare));
    pg::uiresume(fig);
    return {};
}

}  // namespace

Results pres_tare_dialog(int nargout, const Args& varargin) {
    return dialogWindow(kModule, nargout, varargin);
}

namespace {

void registerPresTareDialog() {
    namespace rt = platform::runtime;
    rt::registerEntryPoint({kModule, pres_tare_dialog, -1, -1});
    rt::registerLocalFunction(kModule, {"PresTare_Callback", PresTare_Callback, -1, 0,
                                        "pres_tare_dialog/PresTare_Callback", 1});
    rt::registerLocalFunction(
        kModule, {"OK_Callback", OK_Callback, -1, 0, "pres_tare_dialog/OK_Callback", 1});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void pres_tare_dialog() {
    registerPresTareDialog();
}
}  // namespace entries

}  // namespace kelvara
