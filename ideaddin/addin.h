// The add-in's COM server: the add-in object the environment creates, the Commands object whose
// five methods the environment's buttons call, the two event sinks, the type library and the
// registration entries. The shared library's exports forward to the functions below.
#pragma once

#include "platform/com/com.h"
#include "platform/devstudio/devstudio.h"

namespace ideaddin {

using platform::com::HRESULT;
using platform::com::IID;

inline constexpr platform::com::CLSID CLSID_DSAddIn =
    platform::com::guid("{E9643B33-00F3-11D4-953F-0010A4E16892}");
inline constexpr platform::com::GUID LIBID_Zaddin =
    platform::com::guid("{E9643B38-00F3-11D4-953F-0010A4E16892}");
inline constexpr platform::com::CLSID CLSID_Commands =
    platform::com::guid("{E9643B35-00F3-11D4-953F-0010A4E16892}");
inline constexpr platform::com::CLSID CLSID_ApplicationEvents =
    platform::com::guid("{E9643B36-00F3-11D4-953F-0010A4E16892}");
inline constexpr platform::com::CLSID CLSID_DebuggerEvents =
    platform::com::guid("{E9643B37-00F3-11D4-953F-0010A4E16892}");

inline constexpr const char* kAddinProgId = "Zaddin.DSAddIn.1";
inline constexpr const char* kAddinIndependentProgId = "ZADDIN Developer Studio Add-in";
inline constexpr const char* kAddinClassName = "Zorvat Add-in";
inline constexpr const char* kAddinDescription =
    "Integrate Zorvat zs-files into Visual C++ projects";

struct ICommands : platform::com::IDispatch {
    static constexpr IID iid = platform::com::guid("{E9643B34-00F3-11D4-953F-0010A4E16892}");
    virtual HRESULT ZaddinCommandMethod() = 0;
    virtual HRESULT ZaddinViewerMethod() = 0;
    virtual HRESULT ZaddinOptionsMethod() = 0;
    virtual HRESULT ZaddinAboutMethod() = 0;
    virtual HRESULT ZaddinPackagerMethod() = 0;

  protected:
    ~ICommands() = default;
};

// The server's four entry points, for the library's exports and for tests that link the
// objects directly.
HRESULT AddinGetClassObject(const platform::com::CLSID& clsid, const IID& riid, void** object);
HRESULT AddinCanUnloadNow();
HRESULT AddinRegisterServer();
HRESULT AddinUnregisterServer();

}  // namespace ideaddin
