// Lets an outside program evaluate expressions in the running environment's debugger. Failures
// are not returned as codes: each failing call records a text that EvaluateError hands out.
// Called from one thread only; nothing here is locked.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/com/com.h"
#include "platform/devstudio/devstudio.h"

#define IDEBRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace platform::com;
namespace ds = platform::devstudio;

constexpr std::size_t kErrorBytes = 200;
// A project's name is a file name: with its terminator it fits the longest path of the
// environment's platform.
constexpr std::size_t kProjectNameBytes = 260;

constexpr const char* kAlreadyInit = "Lib already init or cannot release default allocator.";
constexpr const char* kComInitError = "Unspecified error in Com Init";
constexpr const char* kNotAtBreak =
    "Error: Debugger not in breakpoint. To solve this, run your program and stop it on a "
    "breakpoint.";
constexpr const char* kNoProcess =
    "Error: Cannot locate debugged process. Make sure the name of the exe is the same as the name "
    "of the project.";
constexpr const char* kNoPid = "Error: Cannot locate process id.";
constexpr const char* kNotAttached =
    "Error: Not attached to Developer Studio or its debugger. Call IdeBridgeInit first.";

ComPtr<ds::IApplication> gApplication;
ComPtr<ds::IDebugger> gDebugger;
int gErrorFlag = 0;
char gLastError[kErrorBytes] = "";

// Copies at most what the last-error text holds; a longer text is cut.
void recordError(const std::string& text) {
    gErrorFlag = 1;
    const std::size_t n = std::min(text.size(), kErrorBytes - 1);
    std::memcpy(gLastError, text.data(), n);
    gLastError[n] = '\0';
}

// The description of the failure's error information, or a text naming the code when it has
// none.
void recordComError(HRESULT hr) {
    const ErrorReport report = takeErrorReport();
    if (report.present && !report.description.empty()) {
        recordError(report.description);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Error: COM call failed with code 0x%08" PRIX32 ".",
                  static_cast<std::uint32_t>(hr));
    recordError(text);
}

// The debugger's value text of an expression while it stands at a break; no value after a
// recorded failure.
std::optional<std::string> evaluateInBreak(const char* expression) {
    gErrorFlag = 0;
    if (!gDebugger) {
        recordError(kNotAttached);
        return std::nullopt;
    }
    LONG state = 0;
    HRESULT hr = gDebugger->get_State(&state);
    if (FAILED(hr)) {
        recordComError(hr);
        return std::nullopt;
    }
    if (state != ds::kDebuggerAtBreak) {
        recordError(kNotAtBreak);
        return std::nullopt;
    }
    Bstr value;
    Bstr text(expression ? expression : "");
    hr = gDebugger->Evaluate(text.get(), value.out());
    if (FAILED(hr)) {
        recordComError(hr);
        return std::nullopt;
    }
    return value.utf8();
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

IDEBRIDGE_EXPORT void IdeBridgeInit() {
    // An initialisation that answers S_FALSE still counts: it is undone at once, so that the
    // one IdeBridgeDone of the first attachment leaves the thread as it found it.
    HRESULT hr = CoInitialize(nullptr);
    if (hr == S_FALSE) {
        CoUninitialize();
        return recordError(kAlreadyInit);
    }
    if (hr != S_OK) return recordError(kComInitError);
    hr = OleInitialize(nullptr);
    if (hr == S_FALSE) {
        OleUninitialize();
        CoUninitialize();
        return recordError(kAlreadyInit);
    }
    if (hr != S_OK) CoUninitialize();
    if (hr == hresult(0x8004000E))
        return recordError("compobj.dll is the wrong version for ole2.dll.");
    if (hr != S_OK) return recordError(kComInitError);

    gApplication.reset();
    ComPtr<IUnknown> active;
    hr = GetActiveObject(ds::CLSID_Application, nullptr, active.put());
    if (SUCCEEDED(hr)) hr = active.as(gApplication);
    if (FAILED(hr)) return recordComError(hr);

    hr = gApplication->put_Visible(VARIANT_TRUE);
    if (FAILED(hr)) return recordComError(hr);
    ComPtr<IDispatch> debugger;
    hr = gApplication->get_Debugger(debugger.put());
    if (FAILED(hr)) return recordComError(hr);
    if (debugger) {
        ComPtr<ds::IDebugger> answered;
        hr = debugger.as(answered);
        if (SUCCEEDED(hr)) {
            gDebugger = answered;
        } else {
            gDebugger.reset();
            if (hr != E_NOINTERFACE) return recordComError(hr);
        }
    } else {
        gDebugger.reset();
    }
    gErrorFlag = 0;
}

// The references go first, while the component model is still there to take them back.
IDEBRIDGE_EXPORT void IdeBridgeDone() {
    gDebugger.reset();
    gApplication.reset();
    CoUninitialize();
    OleUninitialize();
}

IDEBRIDGE_EXPORT void* EvaluatePtr(const char* expression) {
    const auto value = evaluateInBreak(expression);
    if (gErrorFlag || !value) return nullptr;
    // Past the "0x" of the debugger's display, as many digits as a pointer holds.
    constexpr std::size_t maxDigits = 2 * sizeof(void*);
    std::size_t digits = 0;
    while (2 + digits < value->size() && digits < maxDigits && isHexDigit((*value)[2 + digits]))
        ++digits;
    if (value->size() < 2 || digits == 0) {
        recordError("Error: The value " + *value + " is not a pointer.");
        return nullptr;
    }
    const std::uintptr_t number = std::stoull(value->substr(2, digits), nullptr, 16);
    return reinterpret_cast<void*>(number);
}

IDEBRIDGE_EXPORT std::uint32_t EvaluatePid(const char* expression) {
    gErrorFlag = 0;
    if (!gDebugger) {
        recordError(kNotAttached);
        return 0;
    }
    LONG state = 0;
    HRESULT hr = gDebugger->get_State(&state);
    if (FAILED(hr)) {
        recordComError(hr);
        return 0;
    }
    if (state != ds::kDebuggerAtBreak) {
        recordError(kNotAtBreak);
        return 0;
    }
    Bstr value;
    Bstr text(expression ? expression : "");
    if (FAILED(gDebugger->Evaluate(text.get(), value.out()))) {
        takeErrorReport();
        recordError(kNoProcess);
        return 0;
    }
    unsigned long pid = 0;
    const std::string digits = value.utf8();
    if (std::sscanf(digits.c_str(), "%lu", &pid) != 1 || pid == 0 || pid > UINT32_MAX) {
        recordError(kNoPid);
        return 0;
    }
    return static_cast<std::uint32_t>(pid);
}

// On a failure the buffer holds the empty text.
IDEBRIDGE_EXPORT void EvaluateProjectName(char* buffer) {
    if (!buffer) return;
    buffer[0] = '\0';
    if (!gApplication) return recordError(kNotAttached);
    ComPtr<IDispatch> project;
    HRESULT hr = gApplication->get_ActiveProject(project.put());
    if (FAILED(hr)) return recordComError(hr);
    if (!project) return recordError("Error: No project is open.");
    Variant object(project.get());
    Variant name;
    hr = VariantChangeType(&name, &object, 0, VT_BSTR);
    if (FAILED(hr)) return recordComError(hr);
    const std::string text = utf8FromBstr(name.bstrVal);
    if (text.size() >= kProjectNameBytes)
        return recordError("Error: The project name is longer than " +
                           std::to_string(kProjectNameBytes - 1) + " characters.");
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

IDEBRIDGE_EXPORT int EvaluateError(char* buffer) {
    if (!buffer) return 0;
    const std::size_t n = std::strlen(gLastError) + 1;
    std::memcpy(buffer, gLastError, n);
    gErrorFlag = 0;
    return static_cast<int>(n);
}
