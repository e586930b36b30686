// The executables' operator new: blocks of every size are usable, aligned and released, large
// ones are mapped 2 MiB-aligned, and a failed allocation reports as the standard says. The C
// library's allocator runs with huge pages on, beside whatever setting the user gave.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <vector>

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
