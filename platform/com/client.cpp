// Reading registration entries, loading server libraries and creating their objects.
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <thread>

#include "platform/com/detail.h"

namespace platform::com {

namespace detail {

// Turns class ids and program ids into live objects by way of text entries in a registration
// folder, and calls members of those objects by name. A creation request finds its entry, takes
// the library path from it, loads that library and asks its exported DllGetClassObject for a
// factory. Loaded libraries, per-thread initialisation counts and the table of active objects sit
// in one process-wide state, and the functions here touch them only under its mutex. Entries are
// read from disk again on each lookup, so a changed entry counts from the next call.
std::filesystem::path registrationDir() {
    const char* dir = std::getenv("COMPONENT_REGISTRATION_DIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path();
}

std::string classEntryName(const CLSID& clsid) {
    return formatGuid(clsid) + ".class";
}

std::string typeLibEntryName(const GUID& libid, WORD major, WORD minor) {
    return formatGuid(libid) + "-" + std::to_string(major) + "." + std::to_string(minor) +
           ".typelib";
}

// Splits each line at its first '=', so "name=a=b" gives key "name" and value "a=b". Lines without
// '=' are skipped, and a repeated key keeps its last value.
std::optional<std::map<std::string, std::string>> readEntry(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

namespace {

// Writes major and minor only on success, so callers keep their earlier values otherwise. "2.1"
// gives 2 and 1; "70000.0" is refused because 70000 does not fit a WORD.
bool parseVersion(const std::string& text, WORD& major, WORD& minor) {
    unsigned a = 0, b = 0;
    char dot = 0;
    std::istringstream in(text);
    if (!(in >> a >> dot >> b) || dot != '.' || a > 0xFFFF || b > 0xFFFF) return false;
    major = static_cast<WORD>(a);
    minor = static_cast<WORD>(b);
    return true;
}

// Only the kind and a readable class id are required. Other missing keys become empty texts, a
// missing type library id becomes GUID_NULL, and a missing version leaves 0.0.
std::optional<ClassEntry> classFrom(const std::map<std::string, std::string>& v) {
    auto get = [&](const char* key) {
        auto it = v.find(key);
        return it == v.end() ? std::string() : it->second;
    };
    ClassEntry e;
    if (get("kind") != "class" || !parseGuid(get("clsid"), e.clsid)) return std::nullopt;
    e.name = get("name");
    e.progId = get("progid");
    e.versionedProgId = get("versioned_progid");
    e.threading = get("threading");
    e.modulePath = get("module");
    if (!parseGuid(get("typelib"), e.libid)) e.libid = GUID_NULL;
    parseVersion(get("version"), e.major, e.minor);
    return e;
}

}  // namespace

std::optional<ClassEntry> findClass(const CLSID& clsid) {
    std::filesystem::path dir = registrationDir();
    if (dir.empty()) return std::nullopt;
    auto values = readEntry(dir / classEntryName(clsid));
    if (!values) return std::nullopt;
    auto entry = classFrom(*values);
    // The file was chosen by its name, but its contents decide: an entry that states another class
    // id is treated as not found.
    if (entry && entry->clsid != clsid) return std::nullopt;
    return entry;
}

std::optional<ClassEntry> findClassByProgId(std::string_view progId) {
    std::filesystem::path dir = registrationDir();
    std::error_code ec;
    if (dir.empty() || progId.empty()) return std::nullopt;
    // With the error code overload, a folder that cannot be opened gives an empty range instead of
    // an exception. The iteration order is unspecified, so program ids should be unique across
    // entries.
    for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
        if (item.path().extension() != ".class") continue;
        auto values = readEntry(item.path());
        if (!values) continue;
        auto entry = classFrom(*values);
        // Program ids are registry key names: compared without regard to case.
        if (entry && (runtime::equalsIgnoringCase(entry->progId, progId) ||
                      runtime::equalsIgnoringCase(entry->versionedProgId, progId)))
            return entry;
    }
    return std::nullopt;
}

std::optional<TypeLibEntry> findTypeLib(const GUID& libid, WORD major, WORD minor) {
    std::filesystem::path dir = registrationDir();
    if (dir.empty()) return std::nullopt;
    auto values = readEntry(dir / typeLibEntryName(libid, major, minor));
    if (!values || (*values)["kind"] != "typelib") return std::nullopt;
    TypeLibEntry e;
    // The entry must repeat the id and version that its file name was built from; any disagreement
    // counts as not found.
    if (!parseGuid((*values)["libid"], e.libid) || e.libid != libid ||
        !parseVersion((*values)["version"], e.major, e.minor) || e.major != major ||
        e.minor != minor)
        return std::nullopt;
    e.lcid = static_cast<LCID>(std::strtoul((*values)["lcid"].c_str(), nullptr, 10));
    e.name = (*values)["name"];
    e.help = (*values)["help"];
    e.modulePath = (*values)["module"];
    return e;
}

void* loadModule(const std::string& path) {
    ProcessState& state = processState();
    // Held from the lookup to the insertion, so two threads asking for the same path cannot both
    // load it.
    std::lock_guard lock(state.mutex);
    if (auto it = state.modules.find(path); it != state.modules.end()) return it->second;
    // Kept loaded for the life of the process, as objects and error information may still
    // point into it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load is not remembered, so a later call tries again.
    if (handle) state.modules.emplace(path, handle);
    return handle;
}

}  // namespace detail

namespace {

// The calling thread's count of one kind of initialisation.
int& initialisations(bool ole) {
    detail::ProcessState& state = detail::processState();
    auto& counts = state.initialisations[std::this_thread::get_id()];
    return ole ? counts.second : counts.first;
}

HRESULT initialise(bool ole) {
    std::lock_guard lock(detail::processState().mutex);
    // The old count decides the result: 0 gives S_OK, 1 or more gives S_FALSE. Both results add
    // one, so both need a matching uninitialise.
    return initialisations(ole)++ == 0 ? S_OK : S_FALSE;
}

void uninitialise(bool ole) {
    std::lock_guard lock(detail::processState().mutex);
    int& n = initialisations(ole);
    // A surplus call is ignored; a negative count would make a later first initialisation report
    // S_FALSE.
    if (n > 0) --n;
}

}  // namespace

HRESULT CoInitialize(void*) {
    return initialise(false);
}
void CoUninitialize() {
    uninitialise(false);
}
HRESULT OleInitialize(void*) {
    return initialise(true);
}
void OleUninitialize() {
    uninitialise(true);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    // Only in-process servers are supported. CLSCTX_ALL (0x17) contains bit 0x1 and passes.
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    auto entry = detail::findClass(clsid);
    if (!entry || entry->modulePath.empty()) return REGDB_E_CLASSNOTREG;
    void* module = detail::loadModule(entry->modulePath);
    if (!module) return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    return getClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The factory is needed for this one call; its reference is dropped on return, whatever
    // CreateInstance answers.
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::iid, factory.putVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, riid, object);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    std::string text = utf8FromUtf16(progId);
    auto entry = detail::findClassByProgId(text);
    if (!entry) return CO_E_CLASSSTRING;
    *clsid = entry->clsid;
    return S_OK;
}

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD, DWORD* registration) {
    if (!object || !registration) return E_INVALIDARG;
    detail::ProcessState& state = detail::processState();
    std::lock_guard lock(state.mutex);
    // This reference belongs to the table until RevokeActiveObject releases it. Ids are
    // incremented before use, so the first is 1.
    object->AddRef();
    DWORD id = ++state.nextRegistration;
    state.active.push_back({id, clsid, object});
    *registration = id;
    return S_OK;
}

HRESULT RevokeActiveObject(DWORD registration, void*) {
    IUnknown* object = nullptr;
    {
        detail::ProcessState& state = detail::processState();
        std::lock_guard lock(state.mutex);
        for (auto it = state.active.begin(); it != state.active.end(); ++it) {
            if (it->registration == registration) {
                // The table's reference moves to the local pointer, so erasing the record releases
                // nothing yet. A second revoke with the same id finds no record and returns
                // E_INVALIDARG.
                object = it->object;
                state.active.erase(it);
                break;
            }
        }
    }
    if (!object) return E_INVALIDARG;
    object->Release();  // outside the lock: the object's destructor may call back in
    return S_OK;
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    detail::ProcessState& state = detail::processState();
    // The caller's reference is added under the lock, so a concurrent revoke cannot release the
    // object between finding and counting it.
    std::lock_guard lock(state.mutex);
    for (const auto& a : state.active) {
        if (a.clsid == clsid) {
            a.object->AddRef();
            *object = a.object;
            return S_OK;
        }
    }
    return MK_E_UNAVAILABLE;
}

HRESULT invokeByName(IDispatch* object, std::string_view name, WORD flags,
                     std::span<const VARIANT> args, VARIANT* result) {
    if (!object) return E_POINTER;
    Bstr wide(name);
    LPOLESTR names[] = {wide.get()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // Invoke takes the arguments last first.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    // A property put must name its new value with DISPID_PROPERTYPUT. Named arguments come first
    // in rgvarg, so after the reversal the value is the caller's last argument.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO exception;
    UINT argError = 0;
    // Overwrites without clearing, so the caller must pass a result that owns nothing.
    if (result) VariantInit(result);
    hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, &exception, &argError);
    // The member's own code has to be read before clearExcepInfo zeroes the structure.
    if (hr == DISP_E_EXCEPTION && exception.scode != 0) hr = exception.scode;
    clearExcepInfo(&exception);
    return hr;
}

HRESULT getProperty(IDispatch* object, std::string_view name, VARIANT* result) {
    // Both flags are set so that the name may belong to a property or to a method without
    // arguments.
    return invokeByName(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, result);
}

HRESULT putProperty(IDispatch* object, std::string_view name, const VARIANT& value) {
    return invokeByName(object, name, DISPATCH_PROPERTYPUT, std::span<const VARIANT>(&value, 1),
                        nullptr);
}

}  // namespace platform::com
