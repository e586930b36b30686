// The process-wide state, shared by every copy of these libraries in the process.
#include <dlfcn.h>

#include "platform/com/detail.h"

namespace platform::com::detail {
namespace {

IErrorInfo** ownThreadErrorSlot() {
    // Released at thread exit; the object may live in a server library, which stays loaded.
    struct Slot {
        IErrorInfo* info = nullptr;
        ~Slot() {
            if (info) info->Release();
        }
    };
    thread_local Slot slot;
    return &slot.info;
}

ProcessState* ownState() {
    static ProcessState* state = [] {
        auto* s = new ProcessState;
        s->threadErrorSlot = &ownThreadErrorSlot;
        return s;
    }();
    return state;
}

}  // namespace
}  // namespace platform::com::detail

// The copy in the program exports this name (platform_com_client's link options); copies inside
// server libraries keep theirs local and find the program's at run time.
extern "C" __attribute__((visibility("default"))) platform::com::detail::ProcessState*
kelvara_com_process_state() {
    return platform::com::detail::ownState();
}

namespace platform::com::detail {

ProcessState& processState() {
    static ProcessState* state = [] {
        using Fn = ProcessState* (*)();
        auto shared = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "kelvara_com_process_state"));
        return shared ? shared() : ownState();
    }();
    return *state;
}

}  // namespace platform::com::detail

namespace platform::com::faults {

void failLockRequests(int count) {
    detail::processState().lockRequestFaults = count;
}
void failLockReleases(int count) {
    detail::processState().lockReleaseFaults = count;
}

namespace {
bool takeFault(std::atomic<int>& pending) {
    int n = pending.load();
    while (n > 0)
        if (pending.compare_exchange_weak(n, n - 1)) return true;
    return false;
}
}  // namespace

bool takeLockRequestFault() {
    return takeFault(detail::processState().lockRequestFaults);
}
bool takeLockReleaseFault() {
    return takeFault(detail::processState().lockReleaseFaults);
}

}  // namespace platform::com::faults
