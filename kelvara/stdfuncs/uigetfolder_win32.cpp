// Stub of the external folder dialog; the program installs the dialog as an external function.
#include "externals.h"

namespace kelvara {

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerUigetfolderWin32() {
    platform::runtime::registerEntryPoint({
        "uigetfolder_win32",
        [](int nargout, const Args& args) -> Results {
            return callExternal("uigetfolder_win32", nargout, args);
        },
        -1,
        -1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void uigetfolder_win32() {
    registerUigetfolderWin32();
}
}  // namespace entries

}  // namespace kelvara
