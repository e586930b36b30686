// The program's operator new and delete. Processing a raw file fills hundreds of megabytes of
// fresh memory, and on a virtual machine a page fault per 4 KiB costs more than the processing
// itself. So the memory is marked for transparent huge pages (one fault per 2 MiB): malloc's heap
// as it grows (in steps of tens of megabytes, so freed memory is reused rather than returned and
// faulted in again), and blocks too large for the heap (whole raw files, tables of a long day),
// which are mapped on their own, 2 MiB-aligned. A freed large block is kept for the next ones to
// be carved from, since even on huge pages the kernel clears every fresh page, and the first
// touch of memory a virtual machine's host has taken back costs more than the work that fills
// it. The C library's allocator, which serves the libraries the program calls, is told to use
// huge pages too. Linked into the executables only, never into a library, and left out of
// sanitizer builds, whose own allocator must see every block.
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/runtime/free_memory.h"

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

// A fresh mapping of `length` bytes (a multiple of 2 MiB) that begins on a 2 MiB boundary and is
// marked for huge pages.
char* mapAligned(std::size_t length) {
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
    return start;
}

// Freed large blocks kept with their pages: 2 MiB-aligned pieces, adjacent ones joined. A new
// block is carved from the smallest piece that holds it; when none does, the largest piece's
// pages are moved to the front of the new block, so they serve its first part. What is kept is
// memory that was in use a moment before; it is given back as soon as the heap has to grow (the
// program's live memory is growing, so kept pages would add to its peak), beyond kKeptLimit
// (what a window left open keeps resident between steps), and at the boundaries of the
// program's stages (releaseFreeMemory).
constexpr std::size_t kKeptLimit = std::size_t{256} << 20;
constexpr std::size_t kMaxPieces = 32;

struct Piece {
    char* start;
    std::size_t length;
};

std::mutex keptLock;
Piece kept[kMaxPieces];
std::size_t keptCount = 0;
std::atomic<std::size_t> keptBytes{0};

void dropPiece(std::size_t k) {
    keptBytes.fetch_sub(kept[k].length, std::memory_order_relaxed);
    kept[k] = kept[--keptCount];
}

// A kept piece of `length` bytes or more, carved to `length`; or the largest piece moved into a
// fresh mapping of `length` bytes; or nothing.
char* fromKept(std::size_t length) {
    std::unique_lock lock(keptLock);
    if (keptCount == 0) return nullptr;
    std::size_t best = kMaxPieces, largest = 0;
    for (std::size_t k = 0; k < keptCount; ++k) {
        if (kept[k].length >= length && (best == kMaxPieces || kept[k].length < kept[best].length))
            best = k;
        if (kept[k].length > kept[largest].length) largest = k;
    }
    if (best != kMaxPieces) {
        char* start = kept[best].start;
        if (kept[best].length == length) {
            dropPiece(best);
        } else {
            kept[best].start += length;
            kept[best].length -= length;
            keptBytes.fetch_sub(length, std::memory_order_relaxed);
        }
        return start;
    }
    const Piece piece = kept[largest];
    dropPiece(largest);
    lock.unlock();
    char* start = mapAligned(length);
    if (!start) {
        ::munmap(piece.start, piece.length);
        return nullptr;
    }
    // A piece joined from two mappings the kernel keeps apart cannot be moved in one call; it is
    // then given back and the block starts fresh.
    if (::mremap(piece.start, piece.length, piece.length, MREMAP_MAYMOVE | MREMAP_FIXED, start) ==
        MAP_FAILED)
        ::munmap(piece.start, piece.length);
    return start;
}

// Keeps a freed block's pages, joined to the pieces beside it; false when they are to go.
bool keep(char* start, std::size_t length) {
    const std::lock_guard lock(keptLock);
    if (keptBytes.load(std::memory_order_relaxed) + length > kKeptLimit) return false;
    Piece piece{start, length};
    for (std::size_t k = 0; k < keptCount;) {
        if (kept[k].start + kept[k].length == piece.start ||
            piece.start + piece.length == kept[k].start) {
            piece.start = std::min(piece.start, kept[k].start);
            piece.length += kept[k].length;
            kept[k] = kept[--keptCount];
        } else {
            ++k;
        }
    }
    // Full only when nothing was joined, so no piece is lost.
    if (keptCount == kMaxPieces) return false;
    kept[keptCount++] = piece;
    keptBytes.fetch_add(length, std::memory_order_relaxed);
    return true;
}

void releaseKept() {
    if (keptBytes.load(std::memory_order_relaxed) == 0) return;
    Piece pieces[kMaxPieces];
    std::size_t count = 0;
    {
        const std::lock_guard lock(keptLock);
        std::copy(kept, kept + keptCount, pieces);
        count = keptCount;
        keptCount = 0;
        keptBytes.store(0, std::memory_order_relaxed);
    }
    for (std::size_t k = 0; k < count; ++k) ::munmap(pieces[k].start, pieces[k].length);
}

void* mapLarge(std::size_t size) {
    if (size > SIZE_MAX - kRecord - 2 * kHugePage) return nullptr;
    const std::size_t length = (size + kRecord + kHugePage - 1) / kHugePage * kHugePage;
    char* start = fromKept(length);
    if (!start) start = mapAligned(length);
    if (!start) return nullptr;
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
        releaseKept();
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
// what it has now is marked. Worker threads allocate from it too: the C library gives back
// nothing of a thread heap's free top when trimmed, so what one step's decoding threads freed
// would stay resident, beside the next step's tables, to the end of the run.
[[gnu::constructor]] void tuneHeap() {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_TOP_PAD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLarge));
    if (void* p = std::malloc(1)) std::free(p);
    char* start = static_cast<char*>(::sbrk(0));
    advisedEnd.store(start, std::memory_order_relaxed);
    platform::runtime::setKeptBlocksRelease(releaseKept);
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
        char* start = reinterpret_cast<char*>(const_cast<Record*>(record));
        const std::size_t length = record->length;
        // The mark goes, so that a stale pointer into a kept piece is no block.
        const_cast<Record*>(record)->mark = 0;
        if (!keep(start, length)) ::munmap(start, length);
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
