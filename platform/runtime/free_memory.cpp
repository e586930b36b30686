/*
 * Trims the C heap on request, after first running the release function, if one was registered, so
 * that its blocks go back as well.
 */
#include "free_memory.h"

#include <malloc.h>

#include <atomic>

namespace platform::runtime {

namespace {
std::atomic<void (*)()> keptBlocksRelease{nullptr};
}

void setKeptBlocksRelease(void (*release)()) {
    keptBlocksRelease.store(release, std::memory_order_release);
}

void releaseFreeMemory() {
    if (auto* release = keptBlocksRelease.load(std::memory_order_acquire)) release();
    ::malloc_trim(0);
}

void releaseFreeHeap() {
    ::malloc_trim(0);
}

}  // namespace platform::runtime
