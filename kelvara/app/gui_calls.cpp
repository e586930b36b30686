#include "gui_calls.h"

#include <algorithm>

#include "platform/runtime/errors.h"

namespace kelvara::gui {

std::string textArg(const Args& a, std::size_t i) {
    if (i >= a.size()) platform::runtime::inputUndefined();
    return a[i].isChar() ? a[i].text() : std::string();
}

Results frameworkWindow(const char* name, int nargout, const Args& args) {
    const std::string n = name;
    Value gui_State = Value::record({{"gui_Name", Value(n)},
                                     {"gui_Singleton", Value(1.0)},
                                     {"gui_OpeningFcn", Value(n + "_OpeningFcn")},
                                     {"gui_OutputFcn", Value(n + "_OutputFcn")},
                                     {"gui_LayoutFcn", Value()},
                                     {"gui_Callback", Value()}});
    if (!args.empty() && args[0].isChar()) gui_State.setField("gui_Callback", args[0]);
    Args all{gui_State};
    all.insert(all.end(), args.begin(), args.end());
    return platform::runtime::feval("gui_mainfcn", std::max(nargout, 0), all);
}

void registerLocals(const char* module, std::initializer_list<LocalFunction> locals) {
    for (const auto& l : locals)
        platform::runtime::registerLocalFunction(
            module, {l.name, l.fn, l.nin, l.nout, std::string(module) + "/" + l.name, l.line});
}

}  // namespace kelvara::gui
