/*
 * Passes the windows' calls on to the framework, registers their local functions and reads text
 * arguments, telling a missing argument (an error) from one that is not text (an empty string).
 */
#include "gui_calls.h"

#include <algorithm>

#include "kelvara/stdfuncs/gui_mainfcn.h"
#include "platform/runtime/errors.h"

namespace kelvara::gui {

std::string textArg(const Args& a, std::size_t i) {
    if (i >= a.size()) platform::runtime::inputUndefined();
    return a[i].isChar() ? a[i].text() : std::string();
}

Results frameworkWindow(const char* name, int nargout, const Args& args) {
    return singletonWindow(name, nargout, args);
}

void registerLocals(const char* module, std::initializer_list<LocalFunction> locals) {
    // Save_Callback of contextfilename, for example, is registered with the full name
    // "contextfilename/Save_Callback".
    for (const auto& l : locals)
        platform::runtime::registerLocalFunction(
            module, {l.name, l.fn, l.nin, l.nout, std::string(module) + "/" + l.name, l.line});
}

}  // namespace kelvara::gui
