// The executables' operator new: blocks of every size are usable, aligned and released, large
// ones are mapped 2 MiB-aligned and, once freed, kept for the next ones until the program gives
// them back; a failed allocation reports as the standard says. The C library's allocator runs
// with huge pages on, beside whatever setting the user gave.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/free_memory.h"

extern char** environ;

namespace {

TEST(LargeBlocks, BlocksOfEverySizeHoldTheirBytesAndAreAligned) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{1} << 16,
          std::size_t{1} << 20, (std::size_t{32} << 20) - 1, std::size_t{32} << 20,
          (std::size_t{40} << 20) + 3}) {
        SCOPED_TRACE(size);
        std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
        ASSERT_NE(block.get(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % alignof(std::max_align_t), 0u);
        if (size == 0) continue;
        std::memset(block.get(), 0xa5, size);
        EXPECT_EQ(block[0], 0xa5);
        EXPECT_EQ(block[size - 1], 0xa5);
    }
}

TEST(LargeBlocks, LargeBlocksBeginJustPastAHugePageBoundary) {
    const auto block = std::make_unique<char[]>(std::size_t{48} << 20);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % (std::size_t{2} << 20), 64u);
    EXPECT_EQ(block[(std::size_t{48} << 20) - 1], 0);
}

TEST(LargeBlocks, GrowingVectorsKeepTheirContents) {
    std::vector<double> v;
    for (int k = 0; k < 6'000'000; ++k) v.push_back(k);
    EXPECT_EQ(v.size(), 6'000'000u);
    EXPECT_EQ(std::accumulate(v.begin(), v.end(), 0.0), 6'000'000.0 * 5'999'999.0 / 2);
    std::vector<std::string> many(200'000, std::string(40, 'x'));
    many.clear();
    many.shrink_to_fit();
    v = std::vector<double>(10, 1.0);
    EXPECT_EQ(std::accumulate(v.begin(), v.end(), 0.0), 10.0);
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

char* block(std::size_t size) {
    return static_cast<char*>(::operator new(size));
}

// Where a block of `size` bytes, each `byte`, was before it was freed.
std::uintptr_t freedBlock(std::size_t size, int byte) {
    char* p = block(size);
    std::memset(p, byte, size);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    ::operator delete(p);
    return at;
}

// Nothing may run between freeing a block and taking the next one: growing the heap gives the
// kept blocks back.
TEST(LargeBlocks, FreedLargeBlocksServeTheNextOnes) {
    platform::runtime::releaseFreeMemory();
    {
        SCOPED_TRACE("the same size again: the same pages, bytes as they were left");
        const std::uintptr_t freed = freedBlock(64 * kMiB, 0x5a);
        char* b = block(64 * kMiB);
        const bool same = reinterpret_cast<std::uintptr_t>(b) == freed,
                   kept = b[0] == 0x5a && b[64 * kMiB - 1] == 0x5a;
        ::operator delete(b);
        EXPECT_TRUE(same);
        EXPECT_TRUE(kept);
    }
    platform::runtime::releaseFreeMemory();
    {
        SCOPED_TRACE("two smaller ones carved from one freed block, apart");
        const std::uintptr_t freed = freedBlock(100 * kMiB, 1);
        char* b = block(40 * kMiB);
        char* c = block(40 * kMiB);
        const auto inside = [&](const char* p) {
            const auto at = reinterpret_cast<std::uintptr_t>(p);
            return at >= freed && at + 40 * kMiB <= freed + 100 * kMiB;
        };
        EXPECT_TRUE(inside(b));
        EXPECT_TRUE(inside(c));
        EXPECT_TRUE(b + 40 * kMiB <= c || c + 40 * kMiB <= b);
        for (char* p : {b, c}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB), 64u);
        std::memset(b, 2, 40 * kMiB);
        std::memset(c, 3, 40 * kMiB);
        EXPECT_EQ(b[40 * kMiB - 1], 2);
        EXPECT_EQ(c[0], 3);
        ::operator delete(b);
        ::operator delete(c);
    }
    platform::runtime::releaseFreeMemory();
    {
        SCOPED_TRACE("a larger one begins with the kept pages and goes on with fresh ones");
        freedBlock(48 * kMiB, 7);
        char* b = block(96 * kMiB);
        const bool front = b[0] == 7 && b[48 * kMiB - 1] == 7;
        const bool fresh = b[96 * kMiB - 1] == 0;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % (2 * kMiB), 64u);
        std::memset(b, 8, 96 * kMiB);
        EXPECT_EQ(b[96 * kMiB - 1], 8);
        ::operator delete(b);
        EXPECT_TRUE(front);
        EXPECT_TRUE(fresh);
    }
    platform::runtime::releaseFreeMemory();
}

std::size_t residentBytes() {
    std::size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(LargeBlocks, KeptBlocksAreGivenBackWhenTheProgramSaysSo) {
    platform::runtime::releaseFreeMemory();
    const std::size_t before = residentBytes();
    freedBlock(192 * kMiB, 1);
    const std::size_t kept = residentBytes();
    platform::runtime::releaseFreeMemory();
    const std::size_t after = residentBytes();
    EXPECT_GT(kept, before + 150 * kMiB);
    EXPECT_LT(after, before + 50 * kMiB);
    char* b = block(192 * kMiB);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[192 * kMiB - 1], 0);
    ::operator delete(b);
    platform::runtime::releaseFreeMemory();

    // More than is ever kept goes back at once.
    const std::size_t start = residentBytes();
    freedBlock(320 * kMiB, 1);
    EXPECT_LT(residentBytes(), start + 50 * kMiB);
}

// Threads taking and freeing large blocks of many sizes at once each see only their own bytes.
TEST(LargeBlocks, ThreadsTakingAndFreeingLargeBlocksKeepTheirOwnBytes) {
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            for (int r = 0; r < kRounds; ++r) {
                const std::size_t size =
                    (32 + static_cast<std::size_t>((t * 7 + r * 13) % 50)) * kMiB;
                char* p = block(size);
                const auto mark = static_cast<char>(t * kRounds + r);
                for (std::size_t k = 0; k < size; k += 4096) p[k] = mark;
                p[size - 1] = mark;
                std::this_thread::yield();
                for (std::size_t k = 0; k < size; k += 4096) wrong[t] += p[k] != mark;
                wrong[t] += p[size - 1] != mark;
                ::operator delete(p);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
    platform::runtime::releaseFreeMemory();
}

TEST(LargeBlocks, AnImpossibleSizeFailsAsTheStandardSays) {
    // Read at run time, so the compiler does not refuse the size it can see.
    volatile std::size_t impossible = SIZE_MAX - 4096;
    const std::size_t huge = impossible;
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
}

// Run on its own by the test below, in a program started with a setting of the user's.
TEST(LargeBlocks, TheUsersSettingsStayBesideHugePages) {
    const char* expected = std::getenv("LARGE_BLOCKS_USER_SETTING");
    if (!expected) GTEST_SKIP() << "started by CLibraryRunsWithHugePages";
    const std::string tunables = std::getenv("GLIBC_TUNABLES");
    EXPECT_NE(tunables.find(expected), std::string::npos) << tunables;
    EXPECT_NE(tunables.find("glibc.malloc.hugetlb=1"), std::string::npos) << tunables;
}

TEST(LargeBlocks, CLibraryRunsWithHugePages) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    ASSERT_NE(tunables, nullptr);
    EXPECT_NE(std::string(tunables).find("glibc.malloc.hugetlb=1"), std::string::npos);

    // The program again, with a setting of the user's and none of its own yet.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0) env.emplace_back(*e);
    env.emplace_back("GLIBC_TUNABLES=glibc.malloc.perturb=0");
    env.emplace_back("LARGE_BLOCKS_USER_SETTING=glibc.malloc.perturb=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=LargeBlocks.TheUsersSettingsStayBesideHugePages";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
