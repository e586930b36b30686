// Internals shared by the two libraries: the process-wide state and the registration entries.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/runtime/ascii_case.h"

namespace platform::com::detail {

struct ActiveObject {
    DWORD registration = 0;
    CLSID clsid;
    IUnknown* object = nullptr;  // one counted reference
};

struct EmbeddedLib {
    const TypeLibDesc* desc = nullptr;
    const void* owner = nullptr;  // the EmbeddedTypeLib object, to remove the right entry
    std::string modulePath;       // the module the description is a resource of
};

// One per process, shared by every copy of these libraries (see com.h); never destroyed, so that
// modules torn down late can still reach it.
struct ProcessState {
    std::mutex mutex;
    std::vector<ActiveObject> active;
    DWORD nextRegistration = 0;
    std::vector<EmbeddedLib> embedded;
    std::map<std::string, void*> modules;  // loaded server libraries by path
    IErrorInfo** (*threadErrorSlot)() = nullptr;
    std::atomic<int> lockRequestFaults{0};
    std::atomic<int> lockReleaseFaults{0};
    // Per thread: how often the component model and OLE were initialised and not yet
    // uninitialised.
    std::map<std::thread::id, std::pair<int, int>> initialisations;
};
ProcessState& processState();

// ---- registration entries ----

// The folder named by COMPONENT_REGISTRATION_DIR; empty when the variable is unset or empty.
std::filesystem::path registrationDir();

struct ClassEntry {
    CLSID clsid;
    std::string name, progId, versionedProgId, threading, modulePath;
    GUID libid;
    WORD major = 0, minor = 0;
};
struct TypeLibEntry {
    GUID libid;
    WORD major = 0, minor = 0;
    LCID lcid = 0;
    std::string name, help, modulePath;
};

std::string classEntryName(const CLSID& clsid);
std::string typeLibEntryName(const GUID& libid, WORD major, WORD minor);
// key=value lines (CR LF or LF); nullopt when the file cannot be read.
std::optional<std::map<std::string, std::string>> readEntry(const std::filesystem::path& file);
std::optional<ClassEntry> findClass(const CLSID& clsid);
std::optional<ClassEntry> findClassByProgId(std::string_view progId);
std::optional<TypeLibEntry> findTypeLib(const GUID& libid, WORD major, WORD minor);

// Loads a server library once per process (RTLD_NOW, RTLD_LOCAL); null on failure.
void* loadModule(const std::string& path);

// The type library embedded in a loaded module, by its id.
const TypeLibDesc* embeddedTypeLib(const GUID& libid);
const TypeLibDesc* embeddedTypeLibOf(const std::string& modulePath);

// Type-library objects over a description.
ITypeLib* newTypeLib(const TypeLibDesc& desc);

}  // namespace platform::com::detail
