// The automation objects of the development environment that the add-in and the debugger bridge
// drive: application, debugger, documents and project, the add-in interface the environment calls
// and the two event interfaces an add-in's sinks answer. Binary interfaces over platform/com, in
// their slot order; every member returns an HRESULT.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

namespace platform::devstudio {

using com::BSTR;
using com::DISPID;
using com::guid;
using com::HRESULT;
using com::IDispatch;
using com::IUnknown;
using com::LONG;
using com::VARIANT;
using com::VARIANT_BOOL;

inline constexpr com::CLSID CLSID_Application = guid("{FB7FDAE2-89B8-11CF-9BE8-00A0C90A632C}");

struct IApplication : IDispatch {
    static constexpr com::IID iid = guid("{EC1D73A1-8CC4-11CF-9BE9-00A0C90A632C}");
    // Its first character tells the major version.
    virtual HRESULT get_Version(BSTR* version) = 0;
    // None (null, S_OK) when the environment offers no debugger.
    virtual HRESULT get_Debugger(IDispatch** debugger) = 0;
    virtual HRESULT get_Documents(IDispatch** documents) = 0;
    // None (null, S_OK) when no project is open.
    virtual HRESULT get_ActiveProject(IDispatch** project) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
    virtual HRESULT EnableModeless(VARIANT_BOOL enable) = 0;
    // One text per call, shown as one line.
    virtual HRESULT PrintToOutputWindow(BSTR text) = 0;
    virtual HRESULT ExecuteCommand(BSTR command) = 0;
    virtual HRESULT SetAddInInfo(std::intptr_t instance, IDispatch* commands, LONG bitmapMedium,
                                 LONG bitmapLarge, LONG cookie) = 0;
    virtual HRESULT AddCommand(BSTR commandText, BSTR methodName, LONG glyph, LONG cookie,
                               VARIANT_BOOL* added) = 0;
    // Kind 1: a button that shows the command's glyph.
    virtual HRESULT AddCommandBarButton(LONG kind, BSTR commandName, LONG cookie) = 0;

  protected:
    ~IApplication() = default;
};

// Debugger states.
inline constexpr LONG kDebuggerNoProgram = 0;
inline constexpr LONG kDebuggerAtBreak = 1;

struct IDebugger : IDispatch {
    static constexpr com::IID iid = guid("{34C63001-AE64-11CF-AB59-00AA00C091A1}");
    virtual HRESULT get_State(LONG* state) = 0;
    virtual HRESULT Evaluate(BSTR expression, BSTR* value) = 0;

  protected:
    ~IDebugger() = default;
};

struct IDocuments : IDispatch {
    static constexpr com::IID iid = guid("{FB7FDAE3-89B8-11CF-9BE8-00A0C90A632C}");
    virtual HRESULT Open(BSTR path, VARIANT openAs, VARIANT readOnly, IDispatch** document) = 0;

  protected:
    ~IDocuments() = default;
};

// A project also answers IDispatch, whose default member (DISPID 0) is its name.
struct IGenericProject : IDispatch {
    static constexpr com::IID iid = guid("{96961264-A819-11CF-AD07-00A0C9034965}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_FullName(BSTR* path) = 0;

  protected:
    ~IGenericProject() = default;
};

// What the environment calls on an add-in.
struct IDSAddIn : IUnknown {
    static constexpr com::IID iid = guid("{C0002F81-AE2E-11CF-AD07-00A0C9034965}");
    virtual HRESULT OnConnection(IApplication* application, VARIANT_BOOL firstTime, LONG cookie,
                                 VARIANT_BOOL* connected) = 0;
    virtual HRESULT OnDisconnection(VARIANT_BOOL lastTime) = 0;

  protected:
    ~IDSAddIn() = default;
};

struct IApplicationEvents : IDispatch {
    static constexpr com::IID iid = guid("{8EA3F900-4A9F-11CF-8E4E-00AA004254C4}");
    virtual HRESULT BeforeBuildStart() = 0;
    virtual HRESULT BuildFinish(LONG errors, LONG warnings) = 0;
    virtual HRESULT BeforeApplicationShutDown() = 0;
    virtual HRESULT DocumentOpen(IDispatch* document) = 0;
    virtual HRESULT BeforeDocumentClose(IDispatch* document) = 0;
    virtual HRESULT DocumentSave(IDispatch* document) = 0;
    virtual HRESULT NewDocument(IDispatch* document) = 0;
    virtual HRESULT WindowActivate(IDispatch* window) = 0;
    virtual HRESULT WindowDeactivate(IDispatch* window) = 0;
    virtual HRESULT WorkspaceOpen() = 0;
    virtual HRESULT WorkspaceClose() = 0;
    virtual HRESULT NewWorkspace() = 0;

  protected:
    ~IApplicationEvents() = default;
};

struct IDebuggerEvents : IDispatch {
    static constexpr com::IID iid = guid("{34C6301A-AE64-11CF-AB59-00AA00C091A1}");
    virtual HRESULT BreakpointHit(IDispatch* breakpoint) = 0;

  protected:
    ~IDebuggerEvents() = default;
};

// Member tables of the two event interfaces, for the type library of a component whose sinks
// answer them.
inline constexpr com::DispMember kApplicationEventsMembers[] = {
    com::method<&IApplicationEvents::BeforeBuildStart>("BeforeBuildStart", 1, nullptr),
    com::method<&IApplicationEvents::BuildFinish>("BuildFinish", 2, nullptr,
                                                  {"nNumErrors", "nNumWarnings"}),
    com::method<&IApplicationEvents::BeforeApplicationShutDown>("BeforeApplicationShutDown", 3,
                                                                nullptr),
    com::method<&IApplicationEvents::DocumentOpen>("DocumentOpen", 4, nullptr, {"theDocument"}),
    com::method<&IApplicationEvents::BeforeDocumentClose>("BeforeDocumentClose", 5, nullptr,
                                                          {"theDocument"}),
    com::method<&IApplicationEvents::DocumentSave>("DocumentSave", 6, nullptr, {"theDocument"}),
    com::method<&IApplicationEvents::NewDocument>("NewDocument", 7, nullptr, {"theDocument"}),
    com::method<&IApplicationEvents::WindowActivate>("WindowActivate", 8, nullptr, {"theWindow"}),
    com::method<&IApplicationEvents::WindowDeactivate>("WindowDeactivate", 9, nullptr,
                                                       {"theWindow"}),
    com::method<&IApplicationEvents::WorkspaceOpen>("WorkspaceOpen", 10, nullptr),
    com::method<&IApplicationEvents::WorkspaceClose>("WorkspaceClose", 11, nullptr),
    com::method<&IApplicationEvents::NewWorkspace>("NewWorkspace", 12, nullptr),
};
inline constexpr com::InterfaceDesc kApplicationEventsInterface{
    "IApplicationEvents", IApplicationEvents::iid, com::kDual | com::kOleAutomation,
    "Application events", kApplicationEventsMembers};

inline constexpr com::DispMember kDebuggerEventsMembers[] = {
    com::method<&IDebuggerEvents::BreakpointHit>("BreakpointHit", 1, nullptr, {"pBreakpoint"}),
};
inline constexpr com::InterfaceDesc kDebuggerEventsInterface{
    "IDebuggerEvents", IDebuggerEvents::iid, com::kDual | com::kOleAutomation, "Debugger events",
    kDebuggerEventsMembers};

}  // namespace platform::devstudio
