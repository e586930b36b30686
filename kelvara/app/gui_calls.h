// The window functions of the standard library as the windows' code calls them, and what the
// windows' modules share: callback arguments, the framework call, the registration of local
// functions.
#pragma once

#include <initializer_list>
#include <string>

#include "kelvara/stdfuncs/guidata.h"
#include "kelvara/stdfuncs/guihandles.h"
#include "kelvara/stdfuncs/movegui.h"
#include "kelvara/stdfuncs/openfig.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara::gui {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

inline double openfig(const std::string& layout, const std::string& policy) {
    return ::kelvara::openfig(layout, policy);
}
inline void movegui(double fig, const std::string& where) {
    ::kelvara::movegui({Value(fig), Value(where)});
}
inline Value guihandles(double h) {
    return ::kelvara::guihandles(Value(h));
}
inline Value guidata(double h) {
    return ::kelvara::guidata(Value(h));
}
inline void guidata(double h, const Value& data) {
    ::kelvara::guidata(Value(h), data);
}
inline Value uicontrolBackground() {
    return platform::graphics::get(platform::graphics::kRoot, "defaultUicontrolBackgroundColor");
}
// The figure whose callback runs, else the figure holding h.
inline double callbackFigure(double h) {
    const double f = platform::graphics::gcbf();
    return f >= 0 ? f : platform::graphics::figureOf(h);
}

// A callback's arguments: the control, the event, the handles record.
inline double handleArg(const Args& a) {
    return !a.empty() && a[0].isNumberLike() && !a[0].isEmpty() ? a[0].number(0) : -1;
}
inline Value handlesArg(const Args& a) {
    return a.size() > 2 ? a[2] : Value();
}
// Argument i as text ("" for a value that is none); raises when it is missing.
std::string textArg(const Args& a, std::size_t i);

// The main function of a window built on the window framework: its state record (opening and
// output functions named after the window) and the arguments go to gui_mainfcn.
Results frameworkWindow(const char* name, int nargout, const Args& args);

struct LocalFunction {
    const char* name;
    platform::runtime::EntryFunction fn;
    int nin, nout, line;
};
// Registers a module's local functions ("module/name" in their argument-count messages).
void registerLocals(const char* module, std::initializer_list<LocalFunction> locals);

}  // namespace kelvara::gui
