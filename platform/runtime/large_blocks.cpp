// The program's operator new and delete. Processing a raw file fills hundreds of megabytes of
// fresh memory, and on a virtual machine a page fault per 4 KiB costs more than the processing
// itself. So the memory is marked for transparent huge pages (one fault per 2 MiB): malloc's heap
// as it grows (in steps of tens of megabytes, so freed memory is reused rather than returned and
// faulted in again), and blocks too large for the heap (whole raw files, tables of a long day),
// which are mapped on their own, 2 MiB-aligned, and returned at once when freed. The C library's
// allocator, which serves the libraries the program calls, is told to do the same. Linked into
// the executables only, never into a library, and left out of sanitizer builds, whose own
// allocator must see every block.
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr std::size_t kLarge = std::size_t{32} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
// The block's record sits in front of it; the block itself stays 64-byte aligned.
constexpr std::size_t kRecord = 64;
constexpr std::uint64_t kMark = 0x4b454c5641524142;

struct Record {
    std::uint64_t mark;
    std::size_t length;
    const Record* self;
};

void* mapLarge(std::size_t size) {
    if (size > SIZE_MAX - kRecord - kHugePage - kPage) return nullptr;
    const std::size_t length = (size + kRecord + kPage - 1) / kPage * kPage;
    const std::size_t reserved = length + kHugePage;
    void* got =
        ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    auto* raw = static_cast<char*>(got);
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    char* start = raw + ((kHugePage - address % kHugePage) % kHugePage);
    if (start > raw) ::munmap(raw, static_cast<std::size_t>(start - raw));
    if (char* tail = start + length; tail < raw + reserved)
        ::munmap(tail, static_cast<std::size_t>(raw + reserved - tail));
    ::madvise(start, length, MADV_HUGEPAGE);
    auto* record = reinterpret_cast<Record*>(start);
    *record = Record{kMark, length, record};
    return start + kRecord;
}

// A mapped block begins kRecord bytes past a 2 MiB boundary, so its record lies in the block's
// first page: reading it is safe for any pointer with that offset, and the mark and the self
// address tell a mapped block from a malloc block that happens to share the offset.
const Record* mappedRecord(void* p) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    if (address % kHugePage != kRecord) return nullptr;
    const auto* record = reinterpret_cast<const Record*>(static_cast<char*>(p) - kRecord);
    return record->mark == kMark && record->self == record ? record : nullptr;
}

// The heap's end up to which it is marked for huge pages.
std::atomic<char*> advisedEnd{nullptr};

void adviseHeap() noexcept {
    auto* end = static_cast<char*>(::sbrk(0));
    char* done = advisedEnd.load(std::memory_order_relaxed);
    if (end == done || end == reinterpret_cast<char*>(-1)) return;
    if (done && end > done) {
        const auto from = reinterpret_cast<std::uintptr_t>(done) / kPage * kPage;
        ::madvise(
            reinterpret_cast<void*>(from),
            static_cast<std::size_t>(end - done) + (reinterpret_cast<std::uintptr_t>(done) - from),
            MADV_HUGEPAGE);
    }
    advisedEnd.store(end, std::memory_order_relaxed);
}

// What the C library allocates for the libraries the program calls (the file library's
// conversion buffer of a whole table, the heaps of the worker threads) gets 4 KiB pages unless
// its huge-page setting is on: on a virtual machine that makes the first writes to a large buffer
// some twenty times slower than later ones. The setting is read from the environment only when a
// program starts, so the program starts itself again once with it added to what the user set.
// Not for a program whose environment the loader filters (set-user-ID), nor under valgrind,
// which would lose sight of the program; if the new start fails, this one goes on as it is.
[[gnu::constructor(101)]] void withHugePagesForTheCLibrary(int, char** argv, char**) {
    constexpr const char* kName = "GLIBC_TUNABLES";
    constexpr const char* kSetting = "glibc.malloc.hugetlb";
    if (!argv || ::getauxval(AT_SECURE) != 0) return;
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "vgpreload")) return;
    const char* given = std::getenv(kName);
    if (given && std::strstr(given, kSetting)) return;
    const std::string before = given ? given : "";
    const std::string value = before + (before.empty() ? "" : ":") + kSetting + "=1";
    if (::setenv(kName, value.c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    if (given)
        ::setenv(kName, before.c_str(), 1);
    else
        ::unsetenv(kName);
}

// Before main: the heap grows and shrinks in large steps, holds every block below kLarge, and
// what it has now is marked.
[[gnu::constructor]] void tuneHeap() {
    ::mallopt(M_TOP_PAD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLarge));
    if (void* p = std::malloc(1)) std::free(p);
    char* start = static_cast<char*>(::sbrk(0));
    advisedEnd.store(start, std::memory_order_relaxed);
}

void* allocate(std::size_t size) noexcept {
    if (size >= kLarge)
        if (void* p = mapLarge(size)) return p;
    void* p = std::malloc(size ? size : 1);
    adviseHeap();
    return p;
}

void* allocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* p = allocate(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void release(void* p) noexcept {
    if (!p) return;
    if (const Record* record = mappedRecord(p)) {
        ::munmap(const_cast<Record*>(record), record->length);
        return;
    }
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
