// The add-in library's only exports: the four entry points of a COM server.
#include "ideaddin/addin.h"
#include "ideaddin/desktop.h"
#ifdef IDEADDIN_QT_VIEW
#include "platform/graphics/qt/qt_view.h"

namespace {

// The environment's user sees the add-in's windows on the display; without one they stay with
// the graphics model's own view.
[[maybe_unused]] const bool windowsOnTheDisplay = [] {
    ideaddin::SetWindowSetUp([] {
        static bool shown = false;
        if (shown || !platform::graphics::qt::displayAvailable()) return;
        platform::graphics::qt::useQtView();
        shown = true;
    });
    return true;
}();

}  // namespace
#endif

#define IDEADDIN_EXPORT extern "C" __attribute__((visibility("default")))

using platform::com::HRESULT;

IDEADDIN_EXPORT HRESULT DllGetClassObject(const platform::com::CLSID& clsid,
                                          const platform::com::IID& riid, void** object) {
    return ideaddin::AddinGetClassObject(clsid, riid, object);
}

IDEADDIN_EXPORT HRESULT DllCanUnloadNow() {
    return ideaddin::AddinCanUnloadNow();
}

IDEADDIN_EXPORT HRESULT DllRegisterServer() {
    return ideaddin::AddinRegisterServer();
}

IDEADDIN_EXPORT HRESULT DllUnregisterServer() {
    return ideaddin::AddinUnregisterServer();
}
