// The add-in library's only exports: the four entry points of a COM server.
#include "ideaddin/addin.h"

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
