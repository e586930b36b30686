/*
 * Implements an in-process COM server for a development environment's add-in. The class factory
 * creates the object that the environment connects to; on connection that object creates the
 * commands object, attaches event sinks and registers the commands by method name. The environment
 * calls those methods through dispatch, which is answered from the type library embedded in this
 * module, and each call runs a command against a host that wraps the application object.
 * Disconnecting detaches the sinks before the commands object is released. Shared counts of
 * objects and locks decide when the module may be unloaded, and registration writes the type
 * library first, then the class entry, then its description.
 */
#include "ideaddin/addin.h"

#include <dlfcn.h>

#include <atomic>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>

#include "ideaddin/commands.h"
#include "ideaddin/desktop.h"
#include "platform/com/detail.h"
#include "platform/com/server.h"
#include "platform/runtime/atomic_file.h"

namespace ideaddin {

namespace {

using namespace platform::com;
namespace ds = platform::devstudio;

// Living objects and server locks: the module may be unloaded when both are zero.
std::atomic<long> gObjects{0};
// Changed by LockServer. It lets a client keep the module loaded while it holds just the class
// object, which is not counted in gObjects.
std::atomic<long> gLocks{0};

// The names here are what a dispatch call looks up, so each method named in kCommandTable must
// appear in this list with the same spelling. The numbers are the dispatch ids: ZaddinViewerMethod
// resolves to 2.
constexpr DispMember kCommandsMembers[] = {
    method<&ICommands::ZaddinCommandMethod>("ZaddinCommandMethod", 1, nullptr),
    method<&ICommands::ZaddinViewerMethod>("ZaddinViewerMethod", 2, "method ZaddinViewerMethod"),
    method<&ICommands::ZaddinOptionsMethod>("ZaddinOptionsMethod", 3, "method ZaddinOptionsMethod"),
    method<&ICommands::ZaddinAboutMethod>("ZaddinAboutMethod", 4, "method ZaddinAboutMethod"),
    method<&ICommands::ZaddinPackagerMethod>("ZaddinPackagerMethod", 5,
                                             "method ZaddinPackagerMethod"),
};
constexpr InterfaceDesc kCommandsInterface{"ICommands", ICommands::iid, kDual | kOleAutomation,
                                           "ICommands Interface", kCommandsMembers};
constexpr CoclassDesc kCommandsClass{"Commands",       CLSID_Commands,      kCreatable,
                                     "Commands Class", &kCommandsInterface, nullptr};
constexpr CoclassDesc kApplicationEventsClass{
    "ApplicationEvents",       CLSID_ApplicationEvents,          kCreatable | kHidden,
    "ApplicationEvents Class", &ds::kApplicationEventsInterface, nullptr};
constexpr CoclassDesc kDebuggerEventsClass{
    "DebuggerEvents",       CLSID_DebuggerEvents,          kCreatable | kHidden,
    "DebuggerEvents Class", &ds::kDebuggerEventsInterface, nullptr};
// The two event interfaces come from the environment; they stand here so that the sinks'
// dispatch is served from this library like the Commands object's.
constexpr TypeEntry kZaddinTypes[] = {kCommandsInterface,
                                      kCommandsClass,
                                      ds::kApplicationEventsInterface,
                                      kApplicationEventsClass,
                                      ds::kDebuggerEventsInterface,
                                      kDebuggerEventsClass};
// AddinRegisterServer passes the same library id and the version 1, 0 again, so a change here has
// to be made there too.
constexpr TypeLibDesc kZaddinLibrary{
    "Zaddin", LIBID_Zaddin, 1, 0, 0x409, "Visual Zorvat Developer Studio Add-in", kZaddinTypes};
EmbeddedTypeLib gZaddinTypeLib(kZaddinLibrary);

// The type library object lies inside this module, so its address leads to the path of this
// library and not to that of the program that loaded it.
std::string thisModule() {
    return modulePath(&gZaddinTypeLib);
}

// The load address of this module serves as its instance handle; 0 when the module cannot be
// found.
std::intptr_t moduleInstance() {
    Dl_info info{};
    if (::dladdr(&gZaddinTypeLib, &info) == 0) return 0;
    return reinterpret_cast<std::intptr_t>(info.dli_fbase);
}

// Opens the library embedded in this module by the module's own path. REGKIND_NONE keeps the load
// from registering anything, so dispatch also works where the add-in's library was never
// registered. The result is empty when the library cannot be loaded or does not describe the
// interface.
ComPtr<ITypeInfo> typeInfoOf(const IID& iid) {
    ComPtr<ITypeLib> lib;
    const std::u16string path = utf16FromUtf8(thisModule());
    ComPtr<ITypeInfo> info;
    if (SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, lib.put())))
        lib->GetTypeInfoOfGuid(iid, info.put());
    return info;
}

// Reference counting, with one count on the module per living object.
template <class I>
class CountedObject : public I {
  public:
    // Counted from construction, so the module already reports itself in use before anyone holds a
    // reference.
    CountedObject() { ++gObjects; }
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because the object, and refs_ with it, is gone after
        // the delete. The atomic decrement lets just one caller see zero.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    // Virtual, so that the delete in Release reaches the derived class. The base destructor runs
    // last, so the module count drops after the derived members have released what they hold.
    virtual ~CountedObject() { --gObjects; }
    HRESULT answer(REFIID riid, void** object, bool dispatch) {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IUnknown::iid || riid == I::iid || (dispatch && riid == IDispatch::iid)) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

  private:
    // Starts at 0, not 1: the creator must call AddRef before passing the object on, or the first
    // AddRef and Release pair made by someone else would delete it.
    std::atomic<ULONG> refs_{0};
};

// A dual interface whose dispatch is served from the type library.
template <class I>
class DispatchObject : public CountedObject<I> {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        // The base depends on the template parameter, so the inherited name is found only through
        // this->.
        return this->answer(riid, object, true);
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    // There is one description, at index 0. The caller gets a counted pointer and must release it,
    // while info_ keeps its own reference for later calls.
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        if (!load()) return TYPE_E_CANTLOADLIBRARY;
        *info = info_.get();
        (*info)->AddRef();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!load()) return TYPE_E_CANTLOADLIBRARY;
        return DispGetIDsOfNames(info_.get(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override {
        if (!load()) return TYPE_E_CANTLOADLIBRARY;
        // The type information describes the methods of I, so the pointer must be exactly an I*.
        // DispInvoke converts the arguments to the declared types and calls the method through it.
        return DispInvoke(static_cast<I*>(this), info_.get(), id, flags, params, result, exception,
                          argError);
    }

  private:
    // The description is loaded on the first dispatch call and then kept. A failed load leaves
    // info_ empty, so the next call tries again.
    bool load() {
        if (!info_) info_ = typeInfoOf(I::iid);
        return static_cast<bool>(info_);
    }
    ComPtr<ITypeInfo> info_;
};

class Commands;

// The environment's events: none of them needs anything of the add-in.
class ApplicationEvents final : public DispatchObject<ds::IApplicationEvents> {
  public:
    // A plain pointer without a count: the commands object holds this sink, and a counted pointer
    // back would keep both alive for ever.
    Commands* owner = nullptr;
    // Filled in by Advise and needed again by Unadvise to name this connection.
    DWORD cookie = 0;

    HRESULT BeforeBuildStart() override { return S_OK; }
    HRESULT BuildFinish(LONG, LONG) override { return S_OK; }
    HRESULT BeforeApplicationShutDown() override { return S_OK; }
    HRESULT DocumentOpen(IDispatch*) override { return S_OK; }
    HRESULT BeforeDocumentClose(IDispatch*) override { return S_OK; }
    HRESULT DocumentSave(IDispatch*) override { return S_OK; }
    HRESULT NewDocument(IDispatch*) override { return S_OK; }
    HRESULT WindowActivate(IDispatch*) override { return S_OK; }
    HRESULT WindowDeactivate(IDispatch*) override { return S_OK; }
    HRESULT WorkspaceOpen() override { return S_OK; }
    HRESULT WorkspaceClose() override { return S_OK; }
    HRESULT NewWorkspace() override { return S_OK; }
};

class DebuggerEvents final : public DispatchObject<ds::IDebuggerEvents> {
  public:
    Commands* owner = nullptr;
    DWORD cookie = 0;

    HRESULT BreakpointHit(IDispatch*) override { return S_OK; }
};

// The event point of `iid` on an object; none when the object offers no such point.
ComPtr<IConnectionPoint> eventPoint(IUnknown* source, const IID& iid) {
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    if (source &&
        SUCCEEDED(source->QueryInterface(IConnectionPointContainer::iid, container.putVoid())))
        container->FindConnectionPoint(iid, point.put());
    return point;
}

// Without an event point nothing is connected and the cookie keeps its value. That is no error
// here: the add-in's commands work without events.
void advise(IUnknown* source, const IID& iid, IUnknown* sink, DWORD* cookie) {
    if (ComPtr<IConnectionPoint> point = eventPoint(source, iid)) point->Advise(sink, cookie);
}

// The point is looked up anew rather than stored, so the source and iid must be those given to
// advise.
void unadvise(IUnknown* source, const IID& iid, DWORD cookie) {
    if (ComPtr<IConnectionPoint> point = eventPoint(source, iid)) point->Unadvise(cookie);
}

// Empty when the call fails, even if something was stored before it did, so callers test just the
// pointer.
ComPtr<IDispatch> debuggerOf(ds::IApplication* app) {
    ComPtr<IDispatch> debugger;
    if (FAILED(app->get_Debugger(debugger.put()))) debugger.reset();
    return debugger;
}

// What the commands ask of the environment, through its application object; the windows go
// through the graphics model.
class ComHost final : public AddinHost {
  public:
    // Takes no reference of its own. A host is made on the stack for one command, while the
    // commands object holds the application.
    explicit ComHost(ds::IApplication* app) : app_(app) {}

    void printToOutputWindow(const std::string& text) override {
        Bstr line(text);
        app_->PrintToOutputWindow(line.get());
    }
    void executeCommand(const std::string& name) override {
        Bstr command(name);
        app_->ExecuteCommand(command.get());
    }
    // Does nothing when a step fails. The environment hands its collections out as IDispatch, so
    // the typed interface has to be asked for before Open can be called.
    void openDocument(const std::string& path) override {
        ComPtr<IDispatch> documents;
        ComPtr<ds::IDocuments> docs;
        if (FAILED(app_->get_Documents(documents.put())) || !documents ||
            FAILED(documents.as(docs)))
            return;
        Bstr file(path);
        Variant openAs, readOnly;
        ComPtr<IDispatch> document;
        docs->Open(file.get(), openAs, readOnly, document.put());
    }
    void messageBox(const std::string& text, bool exclamation) override {
        ShowMessageBox(text, exclamation);
    }
    // The unnamed last argument is not used; the title and the filter go to the dialog.
    std::optional<std::vector<std::string>> chooseFiles(const std::string& title,
                                                        const std::string& filter,
                                                        const std::string&) override {
        return ChooseFilesToAdd(title, filter);
    }
    // The dialog edits a copy, which is written back once the user accepts. After a cancel the
    // caller's settings are as they were and the result is false.
    bool editSettings(ProjectSettings& settings) override {
        ProjectSetupDialog dialog;
        dialog.settings = settings;
        if (!dialog.DoModal()) return false;
        settings = dialog.settings;
        return true;
    }
    void enableModeless(bool enable) override {
        // VARIANT_TRUE is -1, not 1, so the bool is translated explicitly.
        app_->EnableModeless(enable ? VARIANT_TRUE : VARIANT_FALSE);
    }
    // An empty string stands for a version that could not be read.
    std::string version() override {
        Bstr text;
        if (FAILED(app_->get_Version(text.out()))) return {};
        return text.utf8();
    }
    // No value means that the debugger could not be reached or asked, which keeps a state of 0
    // distinct from a failure.
    std::optional<long> debuggerState() override {
        ComPtr<IDispatch> debugger = debuggerOf(app_);
        ComPtr<ds::IDebugger> dbg;
        LONG state = 0;
        if (!debugger || FAILED(debugger.as(dbg)) || FAILED(dbg->get_State(&state)))
            return std::nullopt;
        return state;
    }
    std::optional<std::string> activeProjectFile() override {
        ComPtr<IDispatch> project;
        ComPtr<ds::IGenericProject> generic;
        Bstr path;
        // A project that tells no file counts as none: the commands cannot find its folder.
        if (FAILED(app_->get_ActiveProject(project.put())) || !project ||
            FAILED(project.as(generic)) || FAILED(generic->get_FullName(path.out())))
            return std::nullopt;
        return path.utf8();
    }

  private:
    ds::IApplication* app_;
};

class Commands final : public DispatchObject<ICommands> {
  public:
    ~Commands() override = default;

    // Takes its own reference to the application, then creates a sink for the application's events
    // and, if there is a debugger, one for the debugger's.
    void ConnectToApplication(ds::IApplication* app) {
        application_ = ComPtr<ds::IApplication>::adopt(app);
        // adopt() takes the pointer without counting it, so the reference that the ComPtr will
        // release has to be added here. The sinks below follow the same pattern: a new object
        // starts at 0 and this brings it to 1.
        app->AddRef();
        applicationSink_ = ComPtr<ApplicationEvents>::adopt(new ApplicationEvents);
        applicationSink_->AddRef();
        applicationSink_->owner = this;
        advise(app, ds::IApplicationEvents::iid,
               static_cast<ds::IApplicationEvents*>(applicationSink_.get()),
               &applicationSink_->cookie);
        if (ComPtr<IDispatch> debugger = debuggerOf(app)) {
            debuggerSink_ = ComPtr<DebuggerEvents>::adopt(new DebuggerEvents);
            debuggerSink_->AddRef();
            debuggerSink_->owner = this;
            advise(debugger.get(), ds::IDebuggerEvents::iid,
                   static_cast<ds::IDebuggerEvents*>(debuggerSink_.get()), &debuggerSink_->cookie);
        }
    }

    // Must run while application_ is still held, since both event sources are reached through it.
    // Each sink is disconnected before its pointer is dropped. A second call finds the pointers
    // empty and does nothing.
    void DisconnectFromEvents() {
        if (applicationSink_) {
            unadvise(application_.get(), ds::IApplicationEvents::iid, applicationSink_->cookie);
            applicationSink_.reset();
        }
        if (debuggerSink_) {
            if (ComPtr<IDispatch> debugger = debuggerOf(application_.get()))
                unadvise(debugger.get(), ds::IDebuggerEvents::iid, debuggerSink_->cookie);
            debuggerSink_.reset();
        }
    }

    HRESULT ZaddinCommandMethod() override { return run(ZaddinCommand); }
    HRESULT ZaddinViewerMethod() override { return run(ZaddinViewer); }
    HRESULT ZaddinOptionsMethod() override { return run(ZaddinOptions); }
    HRESULT ZaddinAboutMethod() override { return run(ZaddinAbout); }
    HRESULT ZaddinPackagerMethod() override { return run(ZaddinPackager); }

  private:
    // Commands report through the environment and always succeed; nothing thrown may leave
    // through the interface.
    HRESULT run(void (*command)(AddinHost&)) {
        // Holds until ConnectToApplication has run; with no environment there is nowhere to report
        // to.
        if (!application_) return S_OK;
        ComHost host(application_.get());
        try {
            command(host);
        } catch (const std::exception& e) {
            // The message goes to the user through the host, as the HRESULT says S_OK either way.
            // Something thrown that is not a std::exception carries no text and is dropped below.
            Report(host, e.what());
        } catch (...) {
        }
        return S_OK;
    }

    ComPtr<ds::IApplication> application_;
    ComPtr<ApplicationEvents> applicationSink_;
    ComPtr<DebuggerEvents> debuggerSink_;
};

struct CommandEntry {
    const char* name;
    const char* method;
    // Passed unchanged to AddCommand.
    LONG glyph;
    const char* text;  // after the name
};
constexpr CommandEntry kCommandTable[] = {
    {"ZaddinCommand", "ZaddinCommandMethod", 0,
     "\nAdd zs-files\nAdd zs-files to current project\nAdd zs-files to current project"},
    {"ZaddinViewer", "ZaddinViewerMethod", 2,
     "\nMatrix Viewer\nZorvat Matrix Viewer\nMatrix Viewer"},
    {"Packager", "ZaddinPackagerMethod", 3,
     "\nZorvat Add-in Packager\nZorvat Add-in Packager\nZorvat Add-in Packager"},
    {"ZaddinAbout", "ZaddinAboutMethod", 4,
     "\nZorvat Add-in Help\nZorvat Add-in Help\nZorvat Add-in Help"},
};

// Created by the class factory and driven by the environment through OnConnection and
// OnDisconnection. Its interface is not offered as IDispatch, so it takes the plain reference
// counting and passes false to answer().
class DSAddIn final : public CountedObject<ds::IDSAddIn> {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        return answer(riid, object, false);
    }

    HRESULT OnConnection(ds::IApplication* app, VARIANT_BOOL firstTime, LONG cookie,
                         VARIANT_BOOL* connected) override {
        // The outcome is told through this flag and not through the HRESULT: it starts as false
        // and turns true once all commands are added, while a refusal still returns S_OK.
        if (!connected) return E_POINTER;
        *connected = VARIANT_FALSE;
        ComPtr<ds::IApplication> application;
        if (!app || FAILED(app->QueryInterface(ds::IApplication::iid, application.putVoid())) ||
            !application)
            return S_OK;
        cookie_ = cookie;
        commands_ = ComPtr<Commands>::adopt(new Commands);
        // Gives the new object its first reference, which must exist before its pointer goes to
        // the environment below.
        commands_->AddRef();
        commands_->ConnectToApplication(application.get());
        // Hands over the object on which the environment will look up the method names given to
        // AddCommand, so this comes before the commands are added.
        application->SetAddInInfo(moduleInstance(), static_cast<ICommands*>(commands_.get()), 128,
                                  129, cookie);
        for (const auto& c : kCommandTable) {
            // The command's name is the first line of the text, followed by the table's three
            // lines: "Packager\nZorvat Add-in Packager\n..." for the third entry. The button below
            // refers to the command by that same name.
            Bstr text(std::string(c.name) + c.text);
            Bstr method(c.method);
            VARIANT_BOOL added = VARIANT_FALSE;
            if (FAILED(
                    application->AddCommand(text.get(), method.get(), c.glyph, cookie, &added)) ||
                !added)
                return S_OK;
            // Buttons are added on the first connection only, whereas the commands are added on
            // each one.
            if (firstTime) {
                Bstr name(c.name);
                application->AddCommandBarButton(1, name.get(), cookie);
            }
        }
        *connected = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT OnDisconnection(VARIANT_BOOL) override {
        if (commands_) {
            // The sinks point back to the commands object without a count, so they are detached
            // before it is released.
            commands_->DisconnectFromEvents();
            commands_.reset();
        }
        return S_OK;
    }

  private:
    ComPtr<Commands> commands_;
    LONG cookie_ = 0;
};

// The class object through which the environment creates the add-in. It is not a CountedObject, so
// holding it does not stop the module from being unloaded; that is what LockServer is for.
class AddinFactory final : public IClassFactory {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IUnknown::iid && riid != IClassFactory::iid) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // The class object lives as long as the module.
    ULONG AddRef() override { return 2; }
    // A fixed nonzero count, matching AddRef: no release ever deletes the factory.
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        DSAddIn* addin = new (std::nothrow) DSAddIn;
        if (!addin) return E_OUTOFMEMORY;
        // Holds the object during the query. On success the count goes 1, 2 and back to 1, which
        // is the caller's reference; on a refusal Release takes it from 1 to 0 and deletes the
        // object.
        addin->AddRef();
        const HRESULT hr = addin->QueryInterface(riid, object);
        addin->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? ++gLocks : --gLocks;
        return S_OK;
    }
};

// The class entry gets the add-in's description beside what every class entry holds.
HRESULT writeDescription() {
    // The entry must already exist, so this runs after RegisterServer. The whole text is read, the
    // description line is added at the end and the file is written back in one piece.
    const auto file = detail::registrationDir() / detail::classEntryName(CLSID_DSAddIn);
    std::ifstream in(file, std::ios::binary);
    if (!in) return REGDB_E_WRITEREGDB;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text += std::string("description=") + kAddinDescription + "\n";
    try {
        // The writer reports failure by throwing, which is turned into an HRESULT here because the
        // callers expect codes.
        platform::runtime::writeWholeFile(file, text);
    } catch (const std::exception&) {
        return REGDB_E_WRITEREGDB;
    }
    return S_OK;
}

}  // namespace

// Answers for the add-in's class alone. The factory is made on the first request and shared by all
// later ones; if memory runs out, the pointer stays null and the next request tries again.
HRESULT AddinGetClassObject(const CLSID& clsid, const IID& riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_DSAddIn) return CLASS_E_CLASSNOTAVAILABLE;
    static std::mutex lock;
    static AddinFactory* factory = nullptr;
    {
        std::lock_guard guard(lock);
        if (!factory) factory = new (std::nothrow) AddinFactory;
    }
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, object);
}

HRESULT AddinCanUnloadNow() {
    // One living object or one server lock is enough to give S_FALSE. The factory adds to neither
    // count.
    return gObjects == 0 && gLocks == 0 ? S_OK : S_FALSE;
}

// Stops at the first step that fails and returns its code; the steps done before it are not
// undone.
HRESULT AddinRegisterServer() {
    const std::string path = thisModule();
    if (path.empty()) return E_UNEXPECTED;
    const std::u16string wide = utf16FromUtf8(path);
    ComPtr<ITypeLib> lib;
    // REGKIND_REGISTER makes this load also register the type library, unlike the load in
    // typeInfoOf.
    HRESULT hr = LoadTypeLibEx(wide.c_str(), REGKIND_REGISTER, lib.put());
    if (FAILED(hr)) return hr;
    hr = RegisterServer(path, CLSID_DSAddIn, LIBID_Zaddin, 1, 0, kAddinClassName,
                        kAddinIndependentProgId, kAddinProgId, "both");
    if (FAILED(hr)) return hr;
    return writeDescription();
}

// Uses the same class id and program ids as the registration, so a change to one needs the same
// change in the other.
HRESULT AddinUnregisterServer() {
    UnregisterServer(CLSID_DSAddIn, kAddinIndependentProgId, kAddinProgId);
    return S_OK;
}

}  // namespace ideaddin
