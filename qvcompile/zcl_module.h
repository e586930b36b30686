// The library as a whole: its module object with the live-object count and the map of its 13
// classes, their registration, and the class factories of the creatable classes.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace qvcompile::automation {

using platform::com::CLSID;
using platform::com::HRESULT;
using platform::com::IID;
using platform::com::LONG;

// One row of the object map; the last row is all zero.
struct ObjectMapEntry {
    const CLSID* clsid;
    HRESULT(*registerClass)
    (const ObjectMapEntry& entry, const platform::com::GUID& libid, platform::com::WORD major,
     platform::com::WORD minor, const std::string& modulePath);
    HRESULT (*unregisterClass)(const ObjectMapEntry& entry);
    HRESULT (*getClassObject)(const CLSID& clsid, const IID& riid, void** object);
    const char* className;
    const char* progId;
    const char* versionedProgId;
    // The class's dual interface: the GUID of its error reports.
    const IID* dualIid;
};

class CZCLModule {
  public:
    CZCLModule() = default;
    virtual ~CZCLModule() = default;
    // What the library's entry point does: attach initialises the module and extends the search
    // path by the library's folder, detach terminates it.
    virtual bool entryPoint(void* instance, int reason);
    virtual void Init(const ObjectMapEntry* map, void* instance, const platform::com::GUID* libid,
                      platform::com::WORD major, platform::com::WORD minor);
    virtual void Term();
    virtual HRESULT RegisterServer(bool doRegister);
    virtual HRESULT GetClassObject(const CLSID& clsid, const IID& riid, void** object);

    // The versioned program id of a class in the map; null when it is not there.
    const char* versionedProgId(const CLSID& clsid) const;
    // The map row whose versioned program id is `source`; null when none is.
    const ObjectMapEntry* entryBySource(std::string_view source) const;

    bool initialised() const { return initialised_.load() != 0; }
    LONG objectCount() const { return objectCount_.load(); }
    void lock() { ++objectCount_; }
    void unlock() { --objectCount_; }
    const platform::com::GUID& libid() const { return *libid_; }
    platform::com::WORD major() const { return major_; }
    platform::com::WORD minor() const { return minor_; }
    const ObjectMapEntry* map() const { return map_; }

  private:
    std::atomic<LONG> objectCount_{0};
    void* instance_ = nullptr;
    const ObjectMapEntry* map_ = nullptr;
    const platform::com::GUID* libid_ = nullptr;
    std::atomic<LONG> initialised_{0};
    platform::com::WORD major_ = 0;
    platform::com::WORD minor_ = 0;
};

inline constexpr int DLL_PROCESS_DETACH = 0;
inline constexpr int DLL_PROCESS_ATTACH = 1;

CZCLModule& module();
const ObjectMapEntry* objectMap();

// The array runtime's search path, which the library's own folder joins when it is loaded.
void zclAddPaths(int count, const char* const* folders);
std::vector<std::string> searchPath();
// The folder of a library file, ending with a separator ("/" for a file in the root).
std::string libraryFolder(const std::string& libraryPath);

}  // namespace qvcompile::automation

// The library's four exports.
extern "C" {
platform::com::HRESULT DllCanUnloadNow();
platform::com::HRESULT DllGetClassObject(const platform::com::CLSID& clsid,
                                         const platform::com::IID& riid, void** object);
platform::com::HRESULT DllRegisterServer();
platform::com::HRESULT DllUnregisterServer();
}
