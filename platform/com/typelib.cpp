// Type descriptions over metadata tables, and the standard dispatch that reads them.
#include <dlfcn.h>

#include <atomic>
#include <new>

#include "platform/com/detail.h"

namespace platform::com {

// Serves type descriptions and late-bound calls from static metadata tables. EmbeddedTypeLib
// objects list their tables in the shared process state under a mutex, and the load functions find
// them there and wrap them in TypeLib and TypeInfo objects. These hold references into the tables
// rather than copies, so the module with the tables must stay loaded while they live. For a call,
// Invoke picks a member row, converts the arguments, runs the row's call function and turns a
// failure into exception data.
const char* TypeEntry::name() const {
    return iface ? iface->name : coclass ? coclass->name : enumeration->name;
}
// The last branch uses enumeration untested, which relies on one of the three pointers being set,
// as the constructors do.
GUID TypeEntry::guid() const {
    return iface ? iface->iid : coclass ? coclass->clsid : enumeration->guid;
}
const char* TypeEntry::help() const {
    return iface ? iface->help : coclass ? coclass->help : enumeration->help;
}

// Accepts the address of anything inside the module and returns an empty string when the loader
// does not know it.
std::string modulePath(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
    // Normalised by text alone, so "/a/b/../c.so" becomes "/a/c.so" and symbolic links stay. The
    // spelling matters because embeddedTypeLibOf compares paths exactly.
    return ec ? std::string(info.dli_fname) : path.lexically_normal().string();
}

namespace {

HRESULT textOut(const char* text, BSTR* out) {
    // A null out is not an error: callers may want the name without the help text, or the reverse.
    if (!out) return S_OK;
    *out = text ? bstrFromUtf8(text) : nullptr;
    return S_OK;
}

class TypeInfo final : public ComObject<ITypeInfo> {
  public:
    explicit TypeInfo(const TypeEntry& entry) : entry_(entry) {}

    HRESULT GetGuid(GUID* guid) override {
        return guid ? (*guid = entry_.guid(), S_OK) : E_INVALIDARG;
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* help) override {
        if (id == -1) return textOut(entry_.name(), name), textOut(entry_.help(), help);
        // Coclasses and enumerations have no member rows here. Where a property's get and put
        // share an id, the first row supplies the texts.
        if (entry_.iface)
            for (const DispMember& m : entry_.iface->members)
                if (m.id == id) return textOut(m.name, name), textOut(m.help, help);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;
    const TypeEntry* describe() override { return &entry_; }

  private:
    const TypeEntry& entry_;
};

class TypeLib final : public ComObject<ITypeLib> {
  public:
    explicit TypeLib(const TypeLibDesc& desc) : desc_(desc) {}

    UINT GetTypeInfoCount() override { return static_cast<UINT>(desc_.types.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (index >= desc_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
        *info = new (std::nothrow) TypeInfo(desc_.types[index]);
        return *info ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        for (UINT i = 0; i < desc_.types.size(); ++i)
            if (desc_.types[i].guid() == guid) return GetTypeInfo(i, info);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetDocumentation(int index, BSTR* name, BSTR* help) override {
        if (index == -1) return textOut(desc_.name, name), textOut(desc_.help, help);
        if (index < 0 || static_cast<std::size_t>(index) >= desc_.types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const TypeEntry& e = desc_.types[static_cast<std::size_t>(index)];
        return textOut(e.name(), name), textOut(e.help(), help);
    }
    const TypeLibDesc* describe() override { return &desc_; }

  private:
    const TypeLibDesc& desc_;
};

bool nameIs(const char* name, LPOLESTR wide) {
    // Parameter names are optional in the tables; a null one matches nothing.
    return name && wide && runtime::equalsIgnoringCase(name, utf8FromUtf16(wide));
}

HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
    if (!names || !ids) return E_INVALIDARG;
    // Set up front so that a name which stays unresolved is marked in the result.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0) return S_OK;
    if (!entry_.iface) return DISP_E_UNKNOWNNAME;
    const DispMember* found = nullptr;
    for (const DispMember& m : entry_.iface->members)
        if (nameIs(m.name, names[0])) {
            found = &m;
            break;
        }
    if (!found) return DISP_E_UNKNOWNNAME;
    ids[0] = found->id;
    HRESULT hr = S_OK;
    // Later names are the member's parameter names; their ids are their positions.
    for (UINT i = 1; i < count; ++i) {
        bool known = false;
        for (UINT p = 0; p < found->paramCount && !known; ++p)
            if (nameIs(found->params[p].name, names[i]))
                ids[i] = static_cast<MEMBERID>(p), known = true;
        // The loop goes on after a miss so that the other names still resolve. For a member with
        // parameters x and y, the names {member, "Y", "z"} give {its id, 1, DISPID_UNKNOWN} and
        // DISP_E_UNKNOWNNAME.
        if (!known) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Converts one argument to the parameter's declared type.
HRESULT coerceArgument(const ParamDesc& p, const VARIANT& in, VARIANT& out) {
    // The member writes straight into the caller's variable, so the type must match exactly, such
    // as VT_BYREF | VT_I4 for a LONG*; no conversion is tried.
    if (p.out) {
        VARTYPE want = static_cast<VARTYPE>(VT_BYREF | p.vt);
        if (in.vt != want || !in.byref) return DISP_E_TYPEMISMATCH;
        out = in;  // the caller's slot, not owned
        return S_OK;
    }
    // A variant passed by reference is followed one level, so the member receives a copy of the
    // value.
    if (p.vt == VT_VARIANT) {
        if (in.vt == (VT_BYREF | VT_VARIANT))
            return in.pvarVal ? VariantCopy(&out, in.pvarVal) : E_INVALIDARG;
        return VariantCopy(&out, &in);
    }
    HRESULT hr = VariantChangeType(&out, &in, 0, p.vt);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    // A null object passes through unqueried.
    if (p.iid && out.punkVal) {
        void* queried = nullptr;
        // The queried pointer may differ in address from the original, and argFrom casts byref
        // directly to the parameter's interface type. On failure out keeps its old reference,
        // which Invoke's clear then releases.
        hr = out.punkVal->QueryInterface(*p.iid, &queried);
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        out.punkVal->Release();
        out.byref = queried;
    }
    return S_OK;
}

HRESULT TypeInfo::Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (!instance || !params) return E_INVALIDARG;
    if (!entry_.iface) return DISP_E_MEMBERNOTFOUND;
    const DispMember* member = nullptr;
    bool idKnown = false;
    for (const DispMember& m : entry_.iface->members) {
        if (m.id != id) continue;
        idKnown = true;
        // The kinds are flag bits, so a property's get and put rows can share an id. When the
        // caller sets several flags, the first matching row wins.
        if (static_cast<WORD>(m.kind) & flags) {
            member = &m;
            break;
        }
    }
    if (!member || !member->call) return idKnown ? DISP_E_MEMBERNOTFOUND : DISP_E_MEMBERNOTFOUND;
    // By the automation convention the new value of a put arrives as an argument named
    // DISPID_PROPERTYPUT.
    bool put = member->kind == MemberKind::propput || member->kind == MemberKind::propputref;
    if (params->cNamedArgs > 0) {
        // Only the value of a property put may be named.
        if (!put || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_NONAMEDARGS;
    }
    // Must match exactly: no defaults are filled in for missing arguments. The table builders keep
    // paramCount within kMaxDispParams, so args is large enough.
    if (params->cArgs != member->paramCount) return DISP_E_BADPARAMCOUNT;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;

    VARIANT args[kMaxDispParams];
    // Starts every slot empty so that clear can run after a conversion fails partway.
    for (auto& a : args) VariantInit(&a);
    auto clear = [&] {
        // Out-parameters are skipped because their slots belong to the caller.
        for (UINT i = 0; i < member->paramCount; ++i)
            if (!member->params[i].out) VariantClear(&args[i]);
    };
    for (UINT i = 0; i < member->paramCount; ++i) {
        // With three arguments, parameter 0 reads rgvarg[2] and parameter 2 reads rgvarg[0]. A
        // conversion error reports this index, in the caller's order.
        UINT at = params->cArgs - 1 - i;  // arguments arrive last first
        HRESULT hr = coerceArgument(member->params[i], params->rgvarg[at], args[i]);
        if (FAILED(hr)) {
            clear();
            if (argError) *argError = at;
            return hr;
        }
    }
    if (result) VariantInit(result);
    // A member without a return value gets a null result, and the caller's variant stays empty.
    HRESULT hr = member->call(instance, args, member->retval != VT_EMPTY ? result : nullptr);
    clear();
    if (FAILED(hr)) {
        // Without an exception record the member's own code is lost, as the caller sees just
        // DISP_E_EXCEPTION.
        if (exception) {
            *exception = EXCEPINFO{};
            exception->scode = hr;
            // Copied, not taken: the caller may still ask the thread for it.
            ComPtr<IErrorInfo> info;
            if (GetErrorInfo(0, info.put()) == S_OK) {
                info->GetSource(&exception->bstrSource);
                info->GetDescription(&exception->bstrDescription);
                info->GetHelpFile(&exception->bstrHelpFile);
                info->GetHelpContext(&exception->dwHelpContext);
                // GetErrorInfo emptied the thread's slot; this puts the object back with a
                // reference of its own, separate from the one info releases.
                SetErrorInfo(0, info.get());
            }
        }
        return DISP_E_EXCEPTION;
    }
    return hr;
}

}  // namespace

HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!info) return E_INVALIDARG;
    return info->GetIDsOfNames(names, count, ids);
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (!info) return E_INVALIDARG;
    return info->Invoke(instance, id, flags, params, result, exception, argError);
}

EmbeddedTypeLib::EmbeddedTypeLib(const TypeLibDesc& desc) : desc_(desc) {
    detail::ProcessState& state = detail::processState();
    std::lock_guard lock(state.mutex);
    // The table's own address tells which module it is linked into.
    state.embedded.push_back({&desc_, this, modulePath(&desc_)});
}

EmbeddedTypeLib::~EmbeddedTypeLib() {
    detail::ProcessState& state = detail::processState();
    std::lock_guard lock(state.mutex);
    // Matched by owner, so another object's entry for the same library stays. Entries must go
    // before their module does, since they point into its data.
    std::erase_if(state.embedded, [this](const detail::EmbeddedLib& e) { return e.owner == this; });
}

namespace detail {

// Ignores the version and returns the first match; LoadRegTypeLib tests the version itself.
const TypeLibDesc* embeddedTypeLib(const GUID& libid) {
    ProcessState& state = processState();
    std::lock_guard lock(state.mutex);
    for (const auto& e : state.embedded)
        if (e.desc->libid == libid) return e.desc;
    return nullptr;
}

const TypeLibDesc* embeddedTypeLibOf(const std::string& module) {
    ProcessState& state = processState();
    std::lock_guard lock(state.mutex);
    for (const auto& e : state.embedded)
        if (e.modulePath == module) return e.desc;
    return nullptr;
}

ITypeLib* newTypeLib(const TypeLibDesc& desc) {
    return new (std::nothrow) TypeLib(desc);
}

}  // namespace detail

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    *lib = nullptr;
    // A registration entry is required even when the library is already in memory.
    auto entry = detail::findTypeLib(libid, major, minor);
    if (!entry) return TYPE_E_LIBNOTREGISTERED;
    // The description is a resource of its module: load the module when it is not loaded yet.
    const TypeLibDesc* desc = detail::embeddedTypeLib(libid);
    // Loading runs the module's static constructors, which lock the state's mutex; the lookup
    // above has already let it go.
    if (!desc && !entry->modulePath.empty() && detail::loadModule(entry->modulePath))
        desc = detail::embeddedTypeLib(libid);
    // The loaded table must carry exactly the version asked for: a request for 1.0 fails when the
    // module now holds 1.1.
    if (!desc || desc->major != major || desc->minor != minor) return TYPE_E_CANTLOADLIBRARY;
    *lib = detail::newTypeLib(*desc);
    return *lib ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::com
