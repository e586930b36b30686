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

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace platform::com::detail

namespace platform::com::faults {

void failLockRequests(int count) {
    detail::processState().lockRequestFaults = count;
}
void failLockReleases(int count) {
    detail::processState().lockReleaseFaults = count;
}

}  // namespace platform::com::faults
