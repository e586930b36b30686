/*
 * Builds in-process COM objects that play a development environment, answering from a HostScript
 * and logging calls as text. The Host constructor makes one State and the objects around it; they
 * read their answers from the script there and append to the shared call list. A client starts at
 * the application object, which hands out the debugger, documents and project, and connects sinks
 * through FindConnectionPoint and Advise. Tests drive the other direction: runCommand calls the
 * command object that SetAddInInfo stored, and fireAllEvents calls the connected sinks. The
 * destructor lets go of client objects before releasing its own.
 */
#include "platform/devstudio/test_host.h"

#include <algorithm>
#include <atomic>

namespace platform::devstudio::testing {

using namespace platform::com;

namespace {

// VARIANT_TRUE is -1 rather than 1, so the test is for nonzero: 0 gives "false", -1 and 1 both
// give "true".
std::string flag(VARIANT_BOOL b) {
    return b ? "true" : "false";
}

// Reference counting and QueryInterface for an object that answers its bases' interfaces.
template <class... Interfaces>
class HostObject : public Interfaces... {
  public:
    // IUnknown and IDispatch go through the first base, so a client gets the same IUnknown pointer
    // whichever interface it asks on; COM compares object identity by that pointer. The fold then
    // tries the listed interfaces in order, each subject to answers(). As the first two skip
    // answers(), a script can refuse IDebugger and still leave the object reachable through
    // IDispatch.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IUnknown::iid) {
            *object = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (riid == IDispatch::iid && dispatchBase()) {
            *object = dispatchBase();
        } else {
            ((!*object && riid == Interfaces::iid && answers(riid)
                  ? (void)(*object = static_cast<Interfaces*>(this))
                  : (void)0),
             ...);
        }
        if (!*object) return E_NOINTERFACE;
        // The caller owns this reference and must Release it; a refused request has already
        // returned with a null pointer and the count unchanged.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because refs_ no longer exists once the object has
        // deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    // Virtual so that the delete in Release runs the derived destructor, such as EventPoint's,
    // which frees its sink map.
    virtual ~HostObject() = default;
    // An object may refuse one of its interfaces when the script says so.
    virtual bool answers(REFIID) const { return true; }

  private:
    // The constexpr branch keeps the cast from being compiled for objects such as EventPoint,
    // whose first base is not an IDispatch. Null then sends QueryInterface on to the fold, and the
    // request ends in E_NOINTERFACE.
    IDispatch* dispatchBase() {
        if constexpr (std::is_base_of_v<IDispatch, First>)
            return static_cast<IDispatch*>(static_cast<First*>(this));
        else
            return nullptr;
    }
    // Starts at 1: the creator owns that reference, and Host's destructor gives it back.
    std::atomic<ULONG> refs_{1};
};

// The four IDispatch members of objects that are only called through their slots.
template <class... Interfaces>
class HostDispatch : public HostObject<Interfaces...> {
  public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// Returns hr unchanged on each path; failing to build the error object merely loses the text. With
// an empty text the thread's error information is not touched, so whatever was set earlier stays.
HRESULT failWithText(HRESULT hr, const std::string& text) {
    if (text.empty()) return hr;
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put()))) return hr;
    std::u16string wide = utf16FromUtf8(text);
    create->SetDescription(wide.data());
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.as(info))) SetErrorInfo(0, info.get());
    return hr;
}

}  // namespace

// The event point of one interface: the sinks it holds by cookie.
class EventPoint final : public HostObject<IConnectionPoint> {
  public:
    EventPoint(Host::State& state, const IID& iid, const char* name)
        : state_(state), iid_(iid), name_(name) {}

    HRESULT GetConnectionInterface(IID* riid) override {
        if (!riid) return E_POINTER;
        *riid = iid_;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    std::size_t count() const { return sinks_.size(); }
    template <class I, class F>
    int each(F call) {
        int ok = 0;
        for (const auto& [cookie, sink] : sinks_) {
            ComPtr<I> events;
            if (SUCCEEDED(sink.as(events)) && call(events.get()) == S_OK) ++ok;
        }
        return ok;
    }
    // Releases the sinks without recording an Unadvise, unlike a client's own disconnect.
    void dropAll() { sinks_.clear(); }

  private:
    Host::State& state_;
    IID iid_;
    // A bare pointer, so the text must outlive the point; Host passes string literals.
    const char* name_;
    // Unadvise does not lower it, so a freed cookie is not given to the next sink: after 1 and 2,
    // removing 2 makes the next one 3.
    DWORD next_ = 1;
    std::map<DWORD, ComPtr<IUnknown>> sinks_;
};

class DebuggerObject;
class ApplicationObject;
class DocumentsObject;
class ProjectObject;

// The objects hold a plain reference to this, so they must not be called after their Host has
// gone. The raw object pointers carry the reference each object was created with, released by hand
// in ~Host, while commands is a counted reference to the client's object.
struct Host::State {
    HostScript script;
    std::vector<std::string> calls;
    std::vector<std::string> output;
    ComPtr<IDispatch> commands;
    ApplicationObject* application = nullptr;
    DebuggerObject* debugger = nullptr;
    DocumentsObject* documents = nullptr;
    ProjectObject* project = nullptr;
    EventPoint* applicationEvents = nullptr;
    EventPoint* debuggerEvents = nullptr;
    DWORD activeRegistration = 0;
    bool active = false;

    void record(std::string call) { calls.push_back(std::move(call)); }
};

// A sink that does not answer the point's interface is refused, with no cookie written and no
// entry in calls. What gets stored is the pointer as passed; each() queries it again for the typed
// interface.
HRESULT EventPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    ComPtr<IUnknown> events;
    if (FAILED(sink->QueryInterface(iid_, events.putVoid()))) return CONNECT_E_CANNOTCONNECT;
    *cookie = next_++;
    // The map entry takes over the reference added on the next line, and erasing the entry gives
    // it back. Without that AddRef the client's own reference would be released instead.
    sinks_[*cookie] = ComPtr<IUnknown>::adopt(sink);
    sink->AddRef();
    state_.record(std::string("Advise(") + name_ + ")");
    return S_OK;
}

// Recorded before the lookup, so an unknown cookie still shows in calls although the result is
// CONNECT_E_NOCONNECTION.
HRESULT EventPoint::Unadvise(DWORD cookie) {
    state_.record(std::string("Unadvise(") + name_ + ")");
    return sinks_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

namespace {

// A null object is a valid answer: the caller gets S_OK with a null pointer, which is how a host
// without a debugger replies.
template <class Object>
HRESULT handOut(Object* object, IDispatch** out) {
    if (!out) return E_POINTER;
    *out = object;
    if (object) object->AddRef();
    return S_OK;
}

// Each container has a single point, so a request for a different interface is refused with a null
// result. On success the caller owns a reference to the point.
HRESULT findPoint(EventPoint* point, const IID& iid, REFIID riid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != iid) return CONNECT_E_NOCONNECTION;
    *out = point;
    point->AddRef();
    return S_OK;
}

}  // namespace

class DebuggerObject final : public HostDispatch<IDebugger, IConnectionPointContainer> {
  public:
    explicit DebuggerObject(Host::State& state) : state_(state) {}
    // Recording comes before the argument check, so the call shows in calls whatever its outcome.
    // A scripted failure leaves value unwritten.
    HRESULT get_State(LONG* value) override {
        state_.record("Debugger.State");
        if (!value) return E_POINTER;
        if (FAILED(state_.script.stateResult))
            return failWithText(state_.script.stateResult, state_.script.stateErrorText);
        *value = state_.script.debuggerState;
        return S_OK;
    }
    // The lookup uses the exact text, so "x+1" and "x + 1" need separate entries. An unlisted
    // expression fails without touching the thread's error information, while a listed one can
    // fail with its own code and text; value is null in both cases.
    HRESULT Evaluate(BSTR expression, BSTR* value) override {
        const std::string text = utf8FromBstr(expression);
        state_.record("Debugger.Evaluate(" + text + ")");
        if (!value) return E_POINTER;
        *value = nullptr;
        const auto it = state_.script.values.find(text);
        if (it == state_.script.values.end()) return E_FAIL;
        if (FAILED(it->second.result)) return failWithText(it->second.result, it->second.errorText);
        *value = bstrFromUtf8(it->second.value);
        return S_OK;
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        return findPoint(state_.debuggerEvents, IDebuggerEvents::iid, riid, point);
    }

  protected:
    // Refusing IDebugger leaves IConnectionPointContainer answered, so a client can meet a
    // debugger that offers events but not the typed interface.
    bool answers(REFIID riid) const override {
        return riid != IDebugger::iid || state_.script.debuggerAnswersInterface;
    }

  private:
    Host::State& state_;
};

class DocumentsObject final : public HostDispatch<IDocuments> {
  public:
    explicit DocumentsObject(Host::State& state) : state_(state) {}
    HRESULT Open(BSTR path, VARIANT, VARIANT, IDispatch** document) override {
        state_.record("Documents.Open(" + utf8FromBstr(path) + ")");
        // The opened document stands for itself: another reference to the documents.
        return handOut(this, document);
    }

  private:
    Host::State& state_;
};

// Derives from HostObject directly because it needs a working Invoke, where HostDispatch answers
// E_NOTIMPL. A client refused IGenericProject can still read the name through IDispatch.
class ProjectObject final : public HostObject<IGenericProject> {
  public:
    explicit ProjectObject(Host::State& state) : state_(state) {}
    HRESULT get_Name(BSTR* name) override {
        state_.record("Project.Name");
        if (!name) return E_POINTER;
        *name = bstrFromUtf8(state_.script.projectName);
        return S_OK;
    }
    HRESULT get_FullName(BSTR* path) override {
        state_.record("Project.FullName");
        if (!path) return E_POINTER;
        *path = bstrFromUtf8(state_.script.projectFullName);
        return S_OK;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // The default member is the project's name.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // flags is a bit set, so a read sent as DISPATCH_METHOD | DISPATCH_PROPERTYGET, 1 | 2 = 3,
        // is accepted too.
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (!result) return S_OK;
        // The result is treated as uninitialised memory: nothing it held before is released.
        VariantInit(result);
        result->vt = VT_BSTR;
        // Going through get_Name records "Project.Name", so a late-bound read looks the same in
        // calls as a typed one.
        return get_Name(&result->bstrVal);
    }

  protected:
    bool answers(REFIID riid) const override {
        return riid != IGenericProject::iid || state_.script.projectAnswersInterface;
    }

  private:
    Host::State& state_;
};

class ApplicationObject final : public HostDispatch<IApplication, IConnectionPointContainer> {
  public:
    explicit ApplicationObject(Host::State& state) : state_(state) {}
    HRESULT get_Version(BSTR* version) override {
        state_.record("Version");
        if (!version) return E_POINTER;
        *version = bstrFromUtf8(state_.script.version);
        return S_OK;
    }
    HRESULT get_Debugger(IDispatch** debugger) override {
        state_.record("Debugger");
        return handOut(state_.script.hasDebugger ? state_.debugger : nullptr, debugger);
    }
    HRESULT get_Documents(IDispatch** documents) override {
        state_.record("Documents");
        return handOut(state_.documents, documents);
    }
    // Without a project the call still succeeds and hands back null, so a client has to test the
    // pointer as well as the result.
    HRESULT get_ActiveProject(IDispatch** project) override {
        state_.record("ActiveProject");
        if (!project) return E_POINTER;
        *project = nullptr;
        if (state_.script.hasProject) {
            *project = static_cast<IDispatch*>(state_.project);
            state_.project->AddRef();
        }
        return S_OK;
    }
    HRESULT put_Visible(VARIANT_BOOL visible) override {
        state_.record("Visible(" + flag(visible) + ")");
        return S_OK;
    }
    HRESULT EnableModeless(VARIANT_BOOL enable) override {
        state_.record("EnableModeless(" + flag(enable) + ")");
        return S_OK;
    }
    // The text goes into both lists: calls shows its place among the other calls, output holds the
    // bare line.
    HRESULT PrintToOutputWindow(BSTR text) override {
        const std::string line = utf8FromBstr(text);
        state_.record("PrintToOutputWindow(" + line + ")");
        state_.output.push_back(line);
        return S_OK;
    }
    HRESULT ExecuteCommand(BSTR command) override {
        state_.record("ExecuteCommand(" + utf8FromBstr(command) + ")");
        return S_OK;
    }
    // The first argument is left out of the recorded text. The command object is kept with its own
    // reference until another call replaces it or the Host ends.
    HRESULT SetAddInInfo(std::intptr_t, IDispatch* commands, LONG medium, LONG large,
                         LONG cookie) override {
        state_.record("SetAddInInfo(" + std::to_string(medium) + ", " + std::to_string(large) +
                      ", " + std::to_string(cookie) + ")");
        state_.commands = ComPtr<IDispatch>::adopt(commands);
        if (commands) commands->AddRef();
        return S_OK;
    }
    HRESULT AddCommand(BSTR commandText, BSTR methodName, LONG glyph, LONG cookie,
                       VARIANT_BOOL* added) override {
        const std::string text = utf8FromBstr(commandText);
        state_.record("AddCommand(" + text + ", " + utf8FromBstr(methodName) + ", " +
                      std::to_string(glyph) + ", " + std::to_string(cookie) + ")");
        if (!added) return E_POINTER;
        // "Watch\nShow" gives "Watch"; without a line break find returns npos and substr takes the
        // whole text. A refusal is reported through added, with S_OK still returned.
        const std::string name = text.substr(0, text.find('\n'));
        *added = state_.script.refusedCommands.count(name) ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT AddCommandBarButton(LONG kind, BSTR commandName, LONG cookie) override {
        state_.record("AddCommandBarButton(" + std::to_string(kind) + ", " +
                      utf8FromBstr(commandName) + ", " + std::to_string(cookie) + ")");
        return S_OK;
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        return findPoint(state_.applicationEvents, IApplicationEvents::iid, riid, point);
    }

  protected:
    bool answers(REFIID riid) const override {
        return riid != IApplication::iid || state_.script.answersApplication;
    }

  private:
    Host::State& state_;
};

Host::Host(HostScript script) : state_(std::make_shared<State>()) {
    state_->script = std::move(script);
    // The objects reach one another through State and hold no counted references among themselves,
    // so no cycle keeps them alive.
    state_->application = new ApplicationObject(*state_);
    state_->debugger = new DebuggerObject(*state_);
    state_->documents = new DocumentsObject(*state_);
    state_->project = new ProjectObject(*state_);
    state_->applicationEvents =
        new EventPoint(*state_, IApplicationEvents::iid, "IApplicationEvents");
    state_->debuggerEvents = new EventPoint(*state_, IDebuggerEvents::iid, "IDebuggerEvents");
}

// Revoking first stops new clients from finding the application. The command object and the sinks
// go next because they may hold references to the host's objects: a sink that kept its connection
// point would otherwise keep the point, and so itself, alive. state_ is destroyed after this body,
// so objects released here can still read it.
Host::~Host() {
    if (state_->active) RevokeActiveObject(state_->activeRegistration, nullptr);
    state_->commands.reset();
    state_->applicationEvents->dropAll();
    state_->debuggerEvents->dropAll();
    state_->applicationEvents->Release();
    state_->debuggerEvents->Release();
    static_cast<IApplication*>(state_->application)->Release();
    static_cast<IDebugger*>(state_->debugger)->Release();
    state_->documents->Release();
    state_->project->Release();
}

HostScript& Host::script() {
    return state_->script;
}
IApplication* Host::application() const {
    return state_->application;
}
const std::vector<std::string>& Host::calls() const {
    return state_->calls;
}
// Empties the printed output as well; the script, the sinks and the command object stay as they
// are.
void Host::clearCalls() {
    state_->calls.clear();
    state_->output.clear();
}
const std::vector<std::string>& Host::output() const {
    return state_->output;
}
std::size_t Host::applicationSinks() const {
    return state_->applicationEvents->count();
}
std::size_t Host::debuggerSinks() const {
    return state_->debuggerEvents->count();
}
// The pointer is borrowed: a caller that keeps it past the next SetAddInInfo or the end of the
// Host must AddRef it.
IDispatch* Host::commandObject() const {
    return state_->commands.get();
}

// E_POINTER here means that no command object is set. Otherwise the code is that of the call by
// name, and the method's own return value is dropped.
HRESULT Host::runCommand(const std::string& methodName) {
    if (!state_->commands) return E_POINTER;
    Variant result;
    return invokeByName(state_->commands.get(), methodName, DISPATCH_METHOD, {}, &result);
}

// The events go out in the order listed, since a braced list is evaluated left to right, and a
// failing handler does not stop the later ones. A client connected to both points counts twice.
int Host::fireAllEvents() {
    IDispatch* none = nullptr;
    int ok = state_->applicationEvents->each<IApplicationEvents>([&](IApplicationEvents* e) {
        int n = 0;
        for (HRESULT hr :
             {e->BeforeBuildStart(), e->BuildFinish(0, 0), e->BeforeApplicationShutDown(),
              e->DocumentOpen(none), e->BeforeDocumentClose(none), e->DocumentSave(none),
              e->NewDocument(none), e->WindowActivate(none), e->WindowDeactivate(none),
              e->WorkspaceOpen(), e->WorkspaceClose(), e->NewWorkspace()})
            n += hr == S_OK;
        // Must equal the number of calls in the list above, so an event added there changes it
        // too. One handler returning S_FALSE gives n = 11, and the sink is not counted.
        return n == 12 ? S_OK : E_FAIL;
    });
    ok += state_->debuggerEvents->each<IDebuggerEvents>(
        [&](IDebuggerEvents* e) { return e->BreakpointHit(none); });
    return ok;
}

// A strong registration holds its own reference to the application, which Host's Release would not
// end; active tells the destructor that there is something to revoke.
HRESULT Host::registerActive() {
    const HRESULT hr =
        RegisterActiveObject(static_cast<IApplication*>(state_->application), CLSID_Application,
                             ACTIVEOBJECT_STRONG, &state_->activeRegistration);
    state_->active = SUCCEEDED(hr);
    return hr;
}

}  // namespace platform::devstudio::testing
