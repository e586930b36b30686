/*
 * Runs a dialog's window function in two forms: one prepares a figure and returns without waiting,
 * the other forwards a named call into the same module. The prepared figure keeps its handle
 * record as GUI data, which later callbacks can read back through guidata. Runtime errors from
 * forwarded calls end here as a printed line, with no results.
 */
#include "kelvara/stdfuncs/dialog_window.h"

#include "kelvara/stdfuncs/guidata.h"
#include "kelvara/stdfuncs/guihandles.h"
#include "kelvara/stdfuncs/openfig.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

Results dialogWindow(const char* module, int nargout, const Args& varargin, void (*place)(double)) {
    if (varargin.empty()) {
        const double fig = openfig(module, "reuse");
        pg::set(fig, "Color", pg::get(pg::kRoot, "defaultUicontrolBackgroundColor"));
        // Stored before place runs, so that function can already read the handles.
        guidata(Value(fig), guihandles(Value(fig)));
        if (place) place(fig);
        // The caller waits on it next: a window saved hidden would never be answered.
        pg::set(fig, "Visible", Value("on"));
        if (nargout > 0) return {Value(fig)};
        return {};
    }
    if (!varargin[0].isText()) return {};
    try {
        return platform::runtime::feval(varargin[0].text(), nargout,
                                        Args(varargin.begin() + 1, varargin.end()), module);
    } catch (const platform::runtime::RuntimeError&) {
        platform::runtime::printLine(platform::runtime::lasterr());
    }
    return {};
}

}  // namespace kelvara
