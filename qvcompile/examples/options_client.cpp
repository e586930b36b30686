// How a program meets qvcompile: it loads and registers the library, creates the compiler by its
// program id, selects one of the ready-made bundles, checks it and dumps the resulting options to
// CurrentOptions.txt in the current folder. The program knows only the interface declarations and
// the client part of the component model; the library is loaded at run time.
//
//   qvcompile_options_client LIBRARY [BUNDLE]
//
// The registration folder is taken from COMPONENT_REGISTRATION_DIR.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/com.h"
#include "qvcompile/zcl_typelib.h"

using namespace platform::com;
using namespace qvcompile::automation;

namespace {

int fail(const char* what, HRESULT hr) {
    ErrorReport report = takeErrorReport();
    std::fprintf(stderr, "%s failed (0x%08X)%s%s\n", what, static_cast<unsigned>(hr),
                 report.present ? ": " : "", report.description.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s LIBRARY [BUNDLE]\n", argv[0]);
        return 2;
    }
    const char* dir = std::getenv("COMPONENT_REGISTRATION_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "COMPONENT_REGISTRATION_DIR names no registration folder\n");
        return 2;
    }
    char* end = nullptr;
    long bundle =
        argc == 3 ? std::strtol(argv[2], &end, 10) : static_cast<long>(qvcompile::zclBundleCppLib);
    if (argc == 3 && (end == argv[2] || *end != '\0')) {
        std::fprintf(stderr, "BUNDLE must be a number, not \"%s\"\n", argv[2]);
        return 2;
    }

    // Registration, as a setup program would do it.
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    auto registerServer =
        reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
    if (!registerServer) {
        std::fprintf(stderr, "%s exports no DllRegisterServer\n", argv[1]);
        return 1;
    }
    if (HRESULT hr = registerServer(); FAILED(hr)) return fail("registration", hr);

    CoInitialize(nullptr);
    CLSID clsid;
    if (HRESULT hr = CLSIDFromProgID(u"QVCompile.ZCLCompiler", &clsid); FAILED(hr))
        return fail("finding QVCompile.ZCLCompiler", hr);
    ComPtr<IZCLCompiler> compiler;
    if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IZCLCompiler::iid,
                                      compiler.putVoid());
        FAILED(hr))
        return fail("creating the compiler", hr);
    ComPtr<IZCLOptions> options;
    if (HRESULT hr = compiler->get_Options(options.put()); FAILED(hr))
        return fail("getting the options", hr);

    if (HRESULT hr = options->put_Bundle(static_cast<LONG>(bundle)); FAILED(hr))
        return fail("selecting the bundle", hr);
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (HRESULT hr = options->get_IsBundleValid(&valid); FAILED(hr))
        return fail("checking the bundle", hr);
    std::printf("bundle %ld valid: %s\n", bundle, valid ? "true" : "false");

    Bstr file;
    if (HRESULT hr = options->get_CurrentOptions(file.out()); FAILED(hr))
        return fail("writing the options", hr);
    std::printf("options written to %s\n", file.utf8().c_str());

    options.reset();
    compiler.reset();
    CoUninitialize();
    return valid ? 0 : 1;
}
