// Registration entries, type-library registration and the re-entrant mutex.
#include "platform/com/server.h"

#include <filesystem>

#include "platform/com/detail.h"
#include "platform/runtime/atomic_file.h"
#include "platform/runtime/errors.h"

namespace platform::com {

namespace {

// Entries are written whole or not at all.
HRESULT writeEntry(const std::string& name, const std::string& text) {
    std::filesystem::path dir = detail::registrationDir();
    // An empty path means that no registration folder is set.
    if (dir.empty()) return REGDB_E_WRITEREGDB;
    try {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        platform::runtime::AtomicFile file(dir / name);
        // keep() runs only after a successful write, so a partly written entry is not kept.
        if (!file.write(text) || !file.keep()) return REGDB_E_WRITEREGDB;
    } catch (const platform::runtime::RuntimeError&) {
        return REGDB_E_WRITEREGDB;
    }
    return S_OK;
}

// Reports nothing: a missing folder, a missing entry and a failed removal all pass silently. A
// directory that happens to have the entry's name is left alone.
void removeEntry(const std::string& name) {
    std::filesystem::path dir = detail::registrationDir();
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::path file = dir / name;
    if (std::filesystem::is_regular_file(file, ec)) std::filesystem::remove(file, ec);
}

// The numbers are not padded: 1 and 10 give "1.10", which differs from "1.1".
std::string versionText(WORD major, WORD minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

// Adding a null char pointer to a std::string is undefined, so optional texts pass through here
// first.
const char* orEmpty(const char* text) {
    return text ? text : "";
}

}  // namespace

HRESULT RegisterServer(const std::string& modulePath, REFCLSID clsid, REFGUID libid, WORD major,
                       WORD minor, const char* className, const char* progId,
                       const char* versionedProgId, const char* threadingModel) {
    // One key=value pair per line. A null text leaves its key in place with nothing after the
    // equals sign.
    std::string text = "kind=class\nclsid=" + formatGuid(clsid) + "\nname=" + orEmpty(className) +
                       "\nprogid=" + orEmpty(progId) +
                       "\nversioned_progid=" + orEmpty(versionedProgId) +
                       "\ntypelib=" + formatGuid(libid) + "\nversion=" + versionText(major, minor) +
                       "\nthreading=" + orEmpty(threadingModel) + "\nmodule=" + modulePath + "\n";
    return writeEntry(detail::classEntryName(clsid), text);
}

// The entry's name comes from the class id alone, so the program ids are not needed to find it.
HRESULT UnregisterServer(REFCLSID clsid, const char*, const char*) {
    removeEntry(detail::classEntryName(clsid));
    return S_OK;
}

HRESULT LoadTypeLibEx(LPCOLESTR path, REGKIND kind, ITypeLib** lib) {
    if (!path || !lib) return E_INVALIDARG;
    *lib = nullptr;
    std::string module = utf8FromUtf16(path);
    const TypeLibDesc* desc = detail::embeddedTypeLibOf(module);
    // Loading the module runs the constructors of its static EmbeddedTypeLib objects, which add
    // themselves to the process state; that is why a second lookup can succeed. Both lookups
    // compare the path text exactly with the recorded module path.
    if (!desc && detail::loadModule(module)) desc = detail::embeddedTypeLibOf(module);
    if (!desc) return TYPE_E_CANTLOADLIBRARY;
    // The smart pointer owns the new object, so the early return after a failed registration
    // releases it and leaves *lib null. The AddRef further down gives the caller a reference of
    // its own.
    ComPtr<ITypeLib> loaded = ComPtr<ITypeLib>::adopt(detail::newTypeLib(*desc));
    if (!loaded) return E_OUTOFMEMORY;
    if (kind == REGKIND_REGISTER) {
        HRESULT hr = RegisterTypeLib(loaded.get(), path, nullptr);
        if (FAILED(hr)) return hr;
    }
    *lib = loaded.get();
    (*lib)->AddRef();
    return S_OK;
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR) {
    if (!lib || !path) return E_INVALIDARG;
    const TypeLibDesc* d = lib->describe();
    std::string text = "kind=typelib\nlibid=" + formatGuid(d->libid) +
                       "\nversion=" + versionText(d->major, d->minor) +
                       "\nlcid=" + std::to_string(d->lcid) + "\nname=" + orEmpty(d->name) +
                       "\nhelp=" + orEmpty(d->help) + "\nmodule=" + utf8FromUtf16(path) + "\n";
    return writeEntry(detail::typeLibEntryName(d->libid, d->major, d->minor), text);
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, int) {
    // Unlike UnregisterServer, a second removal in a row is reported as an error here.
    if (!detail::findTypeLib(libid, major, minor)) return TYPE_E_LIBNOTREGISTERED;
    removeEntry(detail::typeLibEntryName(libid, major, minor));
    return S_OK;
}

namespace {
// Takes one pending fault of a test's lock-fault seam.
bool takeFault(std::atomic<int>& pending) {
    int n = pending.load();
    // A failed exchange reloads n, and the loop tests it again, so the count does not fall below
    // zero when threads race for the last fault.
    while (n > 0)
        if (pending.compare_exchange_weak(n, n - 1)) return true;
    return false;
}
}  // namespace

DWORD KernelMutex::wait() {
    // Tested before any state changes: after WAIT_FAILED the caller has gained no ownership and
    // owes no release for this call.
    if (takeFault(detail::processState().lockRequestFaults)) return WAIT_FAILED;
    std::unique_lock lock(mutex_);
    auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return WAIT_OBJECT_0;
    }
    // mutex_ guards just the bookkeeping and is given up while waiting. The test of depth_ copes
    // with spurious wake-ups and with another thread getting in first.
    free_.wait(lock, [&] { return depth_ == 0; });
    owner_ = self;
    depth_ = 1;
    return WAIT_OBJECT_0;
}

bool KernelMutex::release() {
    std::unique_lock lock(mutex_);
    // Comes before the fault is taken, so a release by a thread that is not the owner does not use
    // one up.
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
    // A failed release still gives the mutex up, so that the report of the failure never
    // leaves the object locked for good.
    bool fault = takeFault(detail::processState().lockReleaseFaults);
    // Two waits by one thread make depth_ 2; the first release leaves 1 and the thread still owns
    // the mutex, the second frees it.
    if (--depth_ == 0) {
        owner_ = {};
        // Unlocked first so that the woken thread does not run straight into a held mutex_.
        lock.unlock();
        free_.notify_one();
    }
    if (fault) return false;
    return true;
}

}  // namespace platform::com
