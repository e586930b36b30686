// A server library for the component-model tests: one creatable class, its type library, the
// four exports.
#include <atomic>

#include "platform/com/server.h"
#include "widget.h"

using namespace platform::com;
using namespace widget_test;

namespace {

// Makes the type library part of this library's own file, from which DllRegisterServer loads it.
const EmbeddedTypeLib kEmbedded(kWidgetLib);
// Atomic because LockServer may be called from several threads.
std::atomic<LONG> gLocks{0};

class Factory final : public ComObject<IClassFactory> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<ITypeInfo> info;
        ComPtr<ITypeLib> lib;
        // A failed load does not stop creation: info stays null and the widget is made without a
        // description.
        if (SUCCEEDED(LoadRegTypeLib(kWidgetLibid, 1, 0, 0, lib.put())))
            lib->GetTypeInfoOfGuid(IWidget::iid, info.put());
        auto* w = new Widget(info.get());
        // The new widget starts with one reference and QueryInterface adds the caller's. The
        // Release drops the first, which destroys the widget if the interface was refused.
        HRESULT hr = w->QueryInterface(riid, object);
        w->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        gLocks += lock ? 1 : -1;
        return S_OK;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID riid,
                                                                            void** object) {
    if (clsid != kWidgetClsid) return CLASS_E_CLASSNOTAVAILABLE;
    auto* f = new Factory;
    // The same pattern as in CreateInstance: on success only the caller's reference remains.
    HRESULT hr = f->QueryInterface(riid, object);
    f->Release();
    return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return gLocks == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    // The function's own address leads to the file it was loaded from, and that path goes into the
    // registration.
    std::string path = modulePath(reinterpret_cast<const void*>(&DllRegisterServer));
    ComPtr<ITypeLib> lib;
    // REGKIND_REGISTER writes the library's entry as part of loading. If that fails, the class is
    // not registered either.
    HRESULT hr = LoadTypeLibEx(Bstr(path).get(), REGKIND_REGISTER, lib.put());
    if (FAILED(hr)) return hr;
    return RegisterServer(path, kWidgetClsid, kWidgetLibid, 1, 0, "Widget", "Test.Widget",
                          "Test.Widget1.0", "Both");
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    // The result is not looked at, so the class entry is removed even when the library entry is
    // already gone.
    UnRegisterTypeLib(kWidgetLibid, 1, 0, 0, SYS_WIN32);
    return UnregisterServer(kWidgetClsid, "Test.Widget", "Test.Widget1.0");
}
