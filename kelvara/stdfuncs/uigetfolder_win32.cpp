// Stub of the external folder dialog; the program installs the dialog as an external function.
#include "externals.h"

namespace kelvara {

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

const platform::runtime::EntryRegistrar registerUigetfolderWin32({
    "uigetfolder_win32",
    [](int nargout, const Args& args) -> Results {
        return callExternal("uigetfolder_win32", nargout, args);
    },
    -1,
    -1,
});
}  // namespace

}  // namespace kelvara
