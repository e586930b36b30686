#include "uigetfolder_standalone.h"

#include "kelvara/stdfuncs/externals.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_files.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

// The host check of the original is not made: the folder dialog below works on every host.
Value uigetfolder_standalone(const Args& args) {
    platform::runtime::checkArgumentCount(args.size(), 0, 2);
    Value initial_path = args.size() < 2 ? Value(platform::runtime::pwd()) : args[1];
    Value title = args.empty() || args[0].isEmpty() ? Value("Select a folder") : args[0];
    if (!title.isChar()) platform::runtime::error("The title must be a string");
    if (!initial_path.isChar()) platform::runtime::error("The initial path must be a string");
    const Results r = platform::runtime::feval("uigetfolder_win32", 1, {title, initial_path});
    return r.at(0);
}

namespace {

// The system's folder dialog is the graphics system's folder picker.
Results folderDialog(int, const Args& args) {
    const std::string title = !args.empty() && args[0].isChar() ? args[0].text() : "";
    const std::string start = args.size() > 1 && args[1].isChar() ? args[1].text() : "";
    return {Value::str(platform::graphics::uigetfolder(title, start))};
}

void registerModule() {
    platform::runtime::registerEntryPoint(
        {"uigetfolder_standalone",
         [](int, const Args& a) -> Results { return {uigetfolder_standalone(a)}; }, 2, 1});
    setExternalFunction("uigetfolder_win32", folderDialog);
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void uigetfolder_standalone() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
