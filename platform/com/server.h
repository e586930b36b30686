// What a server library adds to the client part: its registration entries, its module path and
// the re-entrant mutex its objects lock themselves with.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/com.h"

namespace platform::com {

// Writes the class's entry: creatable in process from `modulePath`, found by its program id and
// versioned program id, tied to the type library `libid` major.minor, with its threading model.
// REGDB_E_WRITEREGDB when the folder is not set or the entry cannot be written.
HRESULT RegisterServer(const std::string& modulePath, REFCLSID clsid, REFGUID libid, WORD major,
                       WORD minor, const char* className, const char* progId,
                       const char* versionedProgId, const char* threadingModel);
// Removes the class's entry; S_OK also when there was none.
HRESULT UnregisterServer(REFCLSID clsid, const char* progId, const char* versionedProgId);

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// A mutex with the semantics of a Windows mutex: the owning thread may take it again, and only
// the owner may release it. Waits have no time-out.
class KernelMutex {
  public:
    // WAIT_OBJECT_0 once the calling thread owns it; WAIT_FAILED when a test made it fail.
    DWORD wait();
    // False when the calling thread does not own it, or when a test made it fail.
    bool release();

  private:
    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    unsigned depth_ = 0;
};

}  // namespace platform::com
