/*
 * Checks that an export file appears under its target name only once keep() succeeds, and that
 * dropping it or failing to write leaves nothing behind. Each test works in an emptied folder
 * named after the process. Counting that folder's entries reveals leftover working files as well
 * as the target.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kelvara/export/export_file.h"
#include "platform/runtime/errors.h"

namespace {

namespace fs = std::filesystem;

std::string exportFileContents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExportFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel runs apart, and the removal clears what an interrupted run
        // with the same id left.
        dir = fs::temp_directory_path() / ("kelvara_export_file_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
    fs::path dir;
};

TEST_F(ExportFileTest, NameHoldsTheWholeTextOnlyAfterKeep) {
    const fs::path target = dir / "a.dat";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the export starts.
    std::ofstream(target) << "earlier";
    std::string big(200000, 'x');  // more than one buffer, in one piece and in small ones
    {
        kelvara::ExportFile f(target);
        f.stream() << "head\n" << big;
        for (int i = 0; i < 70000; ++i) f.stream() << 'y';
        // Over 270000 characters have been written by now, yet the name must still show the old
        // text.
        EXPECT_EQ(exportFileContents(target), "earlier");
        ASSERT_TRUE(f.keep()) << f.errorText();
    }
    EXPECT_EQ(exportFileContents(target), "head\n" + big + std::string(70000, 'y'));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ExportFileTest, DroppedWithoutKeepLeavesNothing) {
    {
        kelvara::ExportFile f(dir / "b.dat");
        f.stream() << "partial";
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(ExportFileTest, MissingFolderRaisesNamingTheFile) {
    try {
        kelvara::ExportFile f(dir / "no such folder" / "c.dat");
        FAIL() << "opened";
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_NE(e.message().find("c.dat"), std::string::npos) << e.message();
    }
}

TEST_F(ExportFileTest, FailedWriteIsNotKept) {
    // A file-size limit makes the writes past it fail (EFBIG once SIGXFSZ is ignored).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 4096;
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool kept;
    {
        kelvara::ExportFile f(dir / "d.dat");
        f.stream() << std::string(300000, 'z');
        kept = f.keep();
    }
    // Limit and signal handler are restored before the checks, so that neither failure output nor
    // later tests run under them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(kept);
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
