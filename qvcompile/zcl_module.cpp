// The module object, its object map, the class factories and the library's four exports.
#include "qvcompile/zcl_module.h"

#include <filesystem>
#include <mutex>
#include <new>

#include "platform/com/server.h"
#include "qvcompile/options/zcl_base.h"
#include "qvcompile/zcl_compiler.h"
#include "qvcompile/zcl_objects.h"

namespace qvcompile::automation {

using namespace platform::com;

namespace {

// The description is a resource of this library.
const EmbeddedTypeLib kEmbeddedTypeLibrary(typeLibrary());

// An address inside this library: its module handle and the way to its file.
const char kAnchor = 0;

// Finds the file through an address inside the library, so the result does not depend on the
// current folder or the name it was loaded by.
std::string libraryPath() {
    return modulePath(&kAnchor);
}

// ---- class factories ----

using Create = HRESULT (*)(const IID& riid, void** object);

// Makes a T and hands it out as the interface asked for. One instantiation per creatable class
// goes into its factory as a plain function pointer.
template <class T>
HRESULT create(const IID& riid, void** object) {
    T* made = nullptr;
    // The three path lists take their model as a constructor argument and are made by helpers; the
    // other classes have a default constructor. The choice must be made at compile time, since a
    // branch for another class would not compile for this T.
    if constexpr (std::is_same_v<T, ZCLEnumPath>)
        made = newEnumPath();
    else if constexpr (std::is_same_v<T, ZCLZlb_Path>)
        made = newZlbPath();
    else if constexpr (std::is_same_v<T, ZCLInputFiles>)
        made = newInputFiles();
    else
        made = new (std::nothrow) T;
    if (!made) return E_OUTOFMEMORY;
    made->initialise();  // a missing type description still leaves a working object
    HRESULT hr = made->QueryInterface(riid, object);
    // Leaves the caller's reference as the only one. If the query failed, this is the last
    // reference and the object goes away.
    made->Release();
    return hr;
}

// One factory class serves all creatable classes, as the class to make is known only to the
// function pointer it holds.
class CZCLClassFactory final : public ComObject<IClassFactory> {
  public:
    explicit CZCLClassFactory(Create make) : make_(make) {}
    HRESULT CreateInstance(IUnknown* outer, const IID& riid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        return make_(riid, object);
    }
    // Uses the counter that DllCanUnloadNow reads, so each locking call has to be matched by an
    // unlocking one before the library can report itself unloadable.
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            module().lock();
        else
            module().unlock();
        return S_OK;
    }

  private:
    Create make_;
};

template <const CLSID& Clsid, class T>
HRESULT creatableClass(const CLSID& clsid, const IID& riid, void** object) {
    // GetClassObject has already matched the row, so this fails only when a row pairs a class id
    // with another class's creator.
    if (clsid != Clsid) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CZCLClassFactory(&create<T>);
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

// Stands in the rows of classes that clients get only from an options object. The row is still
// needed for registration and for finding the ids of an error report.
HRESULT notCreatable(const CLSID&, const IID&, void**) {
    return E_NOTIMPL;
}

// ---- registration ----

HRESULT registerClass(const ObjectMapEntry& e, const GUID& libid, WORD major, WORD minor,
                      const std::string& path) {
    return platform::com::RegisterServer(path, *e.clsid, libid, major, minor, e.className, e.progId,
                                         e.versionedProgId, "Both");
}

HRESULT unregisterClass(const ObjectMapEntry& e) {
    return platform::com::UnregisterServer(*e.clsid, e.progId, e.versionedProgId);
}

// Fills the fields in the order ObjectMapEntry declares them. For ZCLCompiler the program id
// becomes "QVCompile.ZCLCompiler" and the versioned one "QVCompile.ZCLCompiler1.0", with no dot
// before the number. Error sources must be spelled the same way, because entryBySource compares
// the whole text.
#define QV_CLASS(name, creator)                                                              \
    ObjectMapEntry {                                                                         \
        &CLSID_##name, &registerClass, &unregisterClass, creator, #name, "QVCompile." #name, \
            "QVCompile." #name "1.0", &I##name::iid                                          \
    }

// The creators are wrapped in parentheses because the comma between their template arguments would
// otherwise split the macro argument. The null class id in the last row ends every walk over the
// map.
const ObjectMapEntry kObjectMap[] = {
    QV_CLASS(ZCLCompiler, (&creatableClass<CLSID_ZCLCompiler, ZCLCompiler>)),
    QV_CLASS(ZCLOptions, (&creatableClass<CLSID_ZCLOptions, ZCLOptions>)),
    QV_CLASS(ZCLAnnotation, &notCreatable),
    QV_CLASS(ZCLFormatOut, &notCreatable),
    QV_CLASS(ZCLOptimization, &notCreatable),
    QV_CLASS(ZCLCodeGen, &notCreatable),
    QV_CLASS(ZCLFunctionWrapper, (&creatableClass<CLSID_ZCLFunctionWrapper, ZCLFunctionWrapper>)),
    QV_CLASS(ZCLEnumPath, (&creatableClass<CLSID_ZCLEnumPath, ZCLEnumPath>)),
    QV_CLASS(ZCLZlb_Path, (&creatableClass<CLSID_ZCLZlb_Path, ZCLZlb_Path>)),
    QV_CLASS(ZCLInputFiles, (&creatableClass<CLSID_ZCLInputFiles, ZCLInputFiles>)),
    QV_CLASS(ZCLComponentInfo, (&creatableClass<CLSID_ZCLComponentInfo, ZCLComponentInfo>)),
    QV_CLASS(ZCLBundle, &notCreatable),
    QV_CLASS(ZCLCompilerWarning, &notCreatable),
    ObjectMapEntry{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef QV_CLASS

// ---- what the option models report and lock through ----

void reportFromModel(std::string_view source, std::string_view message) {
    // A source that matches no row is still reported, with null ids in place of the class and its
    // interface.
    const ObjectMapEntry* e = module().entryBySource(source);
    reportError(e ? *e->clsid : GUID_NULL, e ? *e->dualIid : GUID_NULL, message);
}

// The models' re-entrant mutexes, failing where a test asks for it.
class ComponentLockProvider final : public qvcompile::LockProvider {
  public:
    bool request(std::recursive_mutex& mutex) override {
        // Refuses before the mutex is touched, so after a false result there is nothing to
        // release.
        if (faults::takeLockRequestFault()) return false;
        mutex.lock();
        return true;
    }
    bool release(std::recursive_mutex& mutex) override {
        // The mutex is unlocked whether or not a fault was asked for; a simulated failure changes
        // the result only and leaves no mutex held.
        bool fault = faults::takeLockReleaseFault();
        mutex.unlock();
        return !fault;
    }
};
ComponentLockProvider gLockProvider;

// Guards gSearchPath. Both are defined before gEntryPoint, whose constructor already adds a
// folder, and objects in one source file are constructed in the order of their definitions.
std::mutex gSearchPathMutex;
std::vector<std::string> gSearchPath;

// The library's entry point runs when the library is loaded and unloaded.
struct EntryPoint {
    // The first call to module() happens here, so the module object is complete before gEntryPoint
    // is and is destroyed after it. The detach call in the destructor therefore still finds a
    // living module.
    EntryPoint() { module().entryPoint(const_cast<char*>(&kAnchor), DLL_PROCESS_ATTACH); }
    ~EntryPoint() { module().entryPoint(const_cast<char*>(&kAnchor), DLL_PROCESS_DETACH); }
} gEntryPoint;

}  // namespace

CZCLModule& module() {
    static CZCLModule instance;
    return instance;
}

const ObjectMapEntry* objectMap() {
    return kObjectMap;
}

bool CZCLModule::entryPoint(void* instance, int reason) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The module is initialised before the reporter is installed, because reportFromModel
        // looks up its ids in the module's map.
        Init(kObjectMap, instance, &LIBID_QVCompile, kLibMajor, kLibMinor);
        qvcompile::setErrorReporter(&reportFromModel);
        qvcompile::setLockProvider(&gLockProvider);
        std::string path = modulePath(instance);
        if (!path.empty()) {
            std::string folder = libraryFolder(path);
            const char* folders[] = {folder.c_str()};
            zclAddPaths(1, folders);
        }
    } else if (reason == DLL_PROCESS_DETACH) {
        // The hooks are taken out before the module's state is cleared, the reverse of the order
        // at attach.
        qvcompile::setLockProvider(nullptr);
        qvcompile::setErrorReporter(nullptr);
        Term();
    }
    return true;
}

void CZCLModule::Init(const ObjectMapEntry* map, void* instance, const GUID* libid, WORD major,
                      WORD minor) {
    // A second Init starts from a terminated module instead of mixing old and new values.
    if (initialised()) Term();
    map_ = map;
    instance_ = instance;
    libid_ = libid;
    major_ = major;
    minor_ = minor;
    // Set last, so whoever sees the module as initialised also sees the fields stored above.
    initialised_.store(1);
}

// Leaves map_ in place: versionedProgId and entryBySource still find their rows afterwards, while
// GetClassObject refuses because of the flag.
void CZCLModule::Term() {
    instance_ = nullptr;
    libid_ = nullptr;
    major_ = minor_ = 0;
    initialised_.store(0);
}

// Needs an initialised module, since libid_ is null before Init and after Term and is dereferenced
// here. The exports check that before they call.
HRESULT CZCLModule::RegisterServer(bool doRegister) {
    std::string path = libraryPath();
    if (!doRegister) {
        // Results are ignored on this path, so one entry that cannot be removed does not keep the
        // others registered.
        platform::com::UnRegisterTypeLib(*libid_, major_, minor_, 0, SYS_WIN32);
        for (const ObjectMapEntry* e = map_; e && e->clsid; ++e) e->unregisterClass(*e);
        return S_OK;
    }
    ComPtr<ITypeLib> lib;
    // Loading with REGKIND_REGISTER is what registers the type library; the loaded object itself
    // is not needed and is dropped at once.
    HRESULT hr = LoadTypeLibEx(Bstr(path).get(), REGKIND_REGISTER, lib.put());
    if (FAILED(hr)) return hr;
    lib.reset();
    for (const ObjectMapEntry* e = map_; e && e->clsid; ++e) {
        hr = e->registerClass(*e, *libid_, major_, minor_, path);
        // Stops at the first failure. Rows registered before it, and the type library, stay
        // registered.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CZCLModule::GetClassObject(const CLSID& clsid, const IID& riid, void** object) {
    if (!initialised() || !map_) return CLASS_E_CLASSNOTAVAILABLE;
    for (const ObjectMapEntry* e = map_; e->clsid; ++e)
        if (*e->clsid == clsid) return e->getClassObject(clsid, riid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

const char* CZCLModule::versionedProgId(const CLSID& clsid) const {
    for (const ObjectMapEntry* e = map_; e && e->clsid; ++e)
        if (*e->clsid == clsid) return e->versionedProgId;
    return nullptr;
}

const ObjectMapEntry* CZCLModule::entryBySource(std::string_view source) const {
    for (const ObjectMapEntry* e = map_; e && e->clsid; ++e)
        if (source == e->versionedProgId) return e;
    return nullptr;
}

// Copies each text, so the caller's strings need to last only for the call. Folders are appended
// in order and duplicates are kept.
void zclAddPaths(int count, const char* const* folders) {
    std::lock_guard lock(gSearchPathMutex);
    for (int i = 0; i < count; ++i) gSearchPath.emplace_back(folders[i]);
}

// Returns a copy, so the caller can walk it without the mutex while other folders are added.
std::vector<std::string> searchPath() {
    std::lock_guard lock(gSearchPathMutex);
    return gSearchPath;
}

// "/opt/qv/lib.so" gives "/opt/qv/", "/lib.so" gives "/" because the parent already ends with the
// separator, and a bare "lib.so" gives "./".
std::string libraryFolder(const std::string& libraryPath) {
    std::string folder = std::filesystem::path(libraryPath).parent_path().string();
    if (folder.empty()) return "./";
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace qvcompile::automation

using qvcompile::automation::module;

extern "C" {

__attribute__((visibility("default"))) platform::com::HRESULT DllCanUnloadNow() {
    return module().objectCount() == 0 ? platform::com::S_OK : platform::com::S_FALSE;
}

__attribute__((visibility("default"))) platform::com::HRESULT DllGetClassObject(
    const platform::com::CLSID& clsid, const platform::com::IID& riid, void** object) {
    return module().GetClassObject(clsid, riid, object);
}

__attribute__((visibility("default"))) platform::com::HRESULT DllRegisterServer() {
    if (!module().initialised()) return platform::com::E_FAIL;
    return module().RegisterServer(true);
}

__attribute__((visibility("default"))) platform::com::HRESULT DllUnregisterServer() {
    if (!module().initialised()) return platform::com::E_FAIL;
    return module().RegisterServer(false);
}
}
