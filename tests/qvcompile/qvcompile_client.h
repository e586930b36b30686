// The component as a client sees it: the library loaded with dlopen, registered in a folder of
// the test's own, objects made through the client part of the component model.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/com.h"
#include "qvcompile/zcl_typelib.h"

namespace qvcompile_client {

using namespace platform::com;
using namespace qvcompile::automation;
namespace fs = std::filesystem;

struct Exports {
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllRegisterServerFn unregisterServer = nullptr;
};

// Loaded once for the process, as COM keeps an in-process server loaded.
inline const Exports& exports() {
    static Exports e = [] {
        Exports x;
        void* library = dlopen(QVCOMPILE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return x;
        x.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(library, "DllCanUnloadNow"));
        x.getClassObject =
            reinterpret_cast<DllGetClassObjectFn>(dlsym(library, "DllGetClassObject"));
        x.registerServer =
            reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
        x.unregisterServer =
            reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllUnregisterServer"));
        return x;
    }();
    return e;
}

class Component : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvcompile-reg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        setenv("COMPONENT_REGISTRATION_DIR", dir.c_str(), 1);
        ASSERT_TRUE(exports().registerServer) << dlerror();
        takeErrorReport();
        if (registerFirst) {
            ASSERT_EQ(exports().registerServer(), S_OK);
        }
    }
    void TearDown() override {
        exports().unregisterServer();
        unsetenv("COMPONENT_REGISTRATION_DIR");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    template <class I>
    ComPtr<I> create(const char16_t* progId) {
        CLSID clsid;
        ComPtr<I> object;
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, object.putVoid()),
                  S_OK);
        return object;
    }
    ComPtr<IZCLOptions> newOptions() { return create<IZCLOptions>(u"QVCompile.ZCLOptions"); }

    bool registerFirst = true;
    fs::path dir;
};

// Reads a property of any dual object by name.
inline Variant property(IUnknown* object, std::string_view name) {
    ComPtr<IDispatch> d;
    Variant v;
    if (object && SUCCEEDED(object->QueryInterface(IDispatch::iid, d.putVoid()))) {
        EXPECT_EQ(getProperty(d.get(), name, &v), S_OK) << name;
    }
    return v;
}

inline LONG number(IUnknown* object, std::string_view name) {
    Variant v = property(object, name);
    return v.vt == VT_BOOL ? v.boolVal : v.lVal;
}

inline std::string text(IUnknown* object, std::string_view name) {
    return utf8FromBstr(property(object, name).bstrVal);
}

}  // namespace qvcompile_client
