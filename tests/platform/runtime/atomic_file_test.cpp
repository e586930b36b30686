#include "platform/runtime/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"

namespace fs = std::filesystem;
using platform::runtime::AtomicFile;
using platform::runtime::MoveResult;

namespace {

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("atomic_file_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
    fs::path dir;
};

TEST_F(AtomicFileTest, KeptFileTakesItsNameWithNormalPermissionsAndNothingElseRemains) {
    const fs::path target = dir / "cast01_L1a.hdf";
    {
        AtomicFile f(target);
        EXPECT_EQ(f.tempPath().parent_path(), dir);
        EXPECT_NE(f.tempPath().filename(), target.filename());
        EXPECT_FALSE(fs::exists(target));
        ASSERT_TRUE(f.write("abc"));
        ASSERT_TRUE(f.write("def"));
        ASSERT_TRUE(f.keep());
        EXPECT_TRUE(f.kept());
    }
    EXPECT_EQ(read(target), "abcdef");
    EXPECT_EQ(entries(), 1u);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(AtomicFileTest, UnkeptFileLeavesTheEarlierOneAndNoTemporary) {
    const fs::path target = dir / "list.txt";
    put(target, "earlier");
    {
        AtomicFile f(target);
        ASSERT_TRUE(f.write("half"));
    }
    EXPECT_EQ(read(target), "earlier");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, TwoWritersOfOneTargetNeverShareATemporaryFile) {
    const fs::path target = dir / "out.hdf";
    AtomicFile a(target), b(target);
    EXPECT_NE(a.tempPath(), b.tempPath());
    ASSERT_TRUE(a.write("first"));
    ASSERT_TRUE(b.write("second"));
    ASSERT_TRUE(a.keep());
    EXPECT_EQ(read(target), "first");
    // The second one may not take the name from the first.
    EXPECT_FALSE(b.keep(AtomicFile::Existing::KeepEarlier));
    EXPECT_NE(b.errorText().find(target.string()), std::string::npos);
    EXPECT_EQ(read(target), "first");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, LibraryWriterReopensTheTemporaryByName) {
    const fs::path target = dir / "data.mat";
    AtomicFile f(target);
    f.closeDescriptor();
    put(f.tempPath(), "written by a library");
    ASSERT_TRUE(f.keep());
    EXPECT_EQ(read(target), "written by a library");
}

// Flushes started while a file grows (through its own descriptor or a library's) change nothing
// of what keep() or discard() leave, and are harmless once the file is gone.
TEST_F(AtomicFileTest, WritebackStartedWhileWritingLeavesTheSameOutcome) {
    AtomicFile own(dir / "own.txt");
    ASSERT_TRUE(own.write("first "));
    own.startWriteback();
    ASSERT_TRUE(own.write("second"));
    ASSERT_TRUE(own.keep());
    own.startWriteback();
    EXPECT_EQ(read(dir / "own.txt"), "first second");

    AtomicFile library(dir / "library.hdf");
    library.closeDescriptor();
    put(library.tempPath(), "part");
    library.startWriteback();
    put(library.tempPath(), "whole");
    library.startWriteback();
    ASSERT_TRUE(library.keep());
    EXPECT_EQ(read(dir / "library.hdf"), "whole");

    // A flush through the file's own descriptor ends before that descriptor is closed.
    AtomicFile handed(dir / "handed.hdf");
    ASSERT_TRUE(handed.write(std::string(1 << 20, 'x')));
    handed.startWriteback();
    handed.closeDescriptor();
    put(handed.tempPath(), "by a library");
    handed.startWriteback();
    ASSERT_TRUE(handed.keep());
    EXPECT_EQ(read(dir / "handed.hdf"), "by a library");

    {
        AtomicFile dropped(dir / "dropped.hdf");
        dropped.closeDescriptor();
        put(dropped.tempPath(), "never kept");
        dropped.startWriteback();
        AtomicFile moved(std::move(dropped));
        moved.startWriteback();
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"handed.hdf", "library.hdf", "own.txt"}));
}

TEST_F(AtomicFileTest, FolderThatCannotHoldANewFileRaisesNamingTheTarget) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    try {
        AtomicFile f(dir / "x.hdf");
        FAIL() << "expected an error";
    } catch (const platform::runtime::RuntimeError& e) {
        EXPECT_NE(e.message().find("x.hdf"), std::string::npos);
    }
}

TEST_F(AtomicFileTest, MissingFolderRaises) {
    EXPECT_THROW(AtomicFile(dir / "no" / "x.hdf"), platform::runtime::RuntimeError);
}

// Whichever way it is asked, a folder that cannot hold the file is told with the file and the
// system's reason, and nothing is created.
TEST_F(AtomicFileTest, AFolderThatCannotHoldTheFileIsToldWithTheSystemsReason) {
    std::ofstream(dir / "taken") << "a file where a folder belongs";
    const struct {
        fs::path target;
        const char* reason;
    } cases[] = {{dir / "taken" / "x.dat", "Not a directory"},
                 {dir / "missing" / "x.dat", "No such file or directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string text =
            "Unable to write file " + c.target.string() + ": " + c.reason + ".";
        try {
            AtomicFile f(c.target);
            ADD_FAILURE() << "expected an error";
        } catch (const platform::runtime::RuntimeError& e) {
            EXPECT_EQ(e.message(), text);
        }
        AtomicFile f(c.target, std::nothrow);
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(f.errorText(), text);
        EXPECT_EQ(f.reason(), c.reason);
        EXPECT_FALSE(f.keep());
        EXPECT_EQ(f.errorText(), text);
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(FileNames, PlainNames) {
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"cast01.raw", true}, {"Profiler 2.cal", true},
        {".hidden", false},   {"a..b", true},
        {"", false},          {".", false},
        {"..", false},        {"a/b", false},
        {"..\\evil", false},  {"/abs", false},
        {"tab\tname", false}, {" lead", false},
        {"trail ", false},    {"trail.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::runtime::isPlainName(c.name), c.plain) << '"' << c.name << '"';
    EXPECT_FALSE(platform::runtime::isPlainName(std::string("nul\0x", 5)));
}

TEST(FileNames, DateTextIsDateFormZero) {
    std::tm tm{};
    tm.tm_year = 2008 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    EXPECT_EQ(platform::runtime::dateText(std::mktime(&tm)), "05-Mar-2008 14:07:09");
}

TEST_F(AtomicFileTest, MoveIntoFolderNeverReplacesADifferentFile) {
    using O = MoveResult::Outcome;
    const fs::path folder = dir / "Raw Files";
    put(dir / "a.raw", "A");
    auto r = platform::runtime::moveIntoFolder(dir / "a.raw", folder);  // creates the folder
    EXPECT_EQ(r.outcome, O::Moved);
    EXPECT_EQ(r.where, folder);
    EXPECT_EQ(read(folder / "a.raw"), "A");
    EXPECT_FALSE(fs::exists(dir / "a.raw"));

    put(dir / "a.raw", "A");  // the same bytes again: the copy outside goes
    r = platform::runtime::moveIntoFolder(dir / "a.raw", folder);
    EXPECT_EQ(r.outcome, O::AlreadyThere);
    EXPECT_FALSE(fs::exists(dir / "a.raw"));

    put(dir / "a.raw", "B");  // different bytes: both stay
    r = platform::runtime::moveIntoFolder(dir / "a.raw", folder);
    EXPECT_EQ(r.outcome, O::DifferentFile);
    EXPECT_FALSE(r.moved());
    EXPECT_EQ(r.where, dir);
    EXPECT_EQ(read(dir / "a.raw"), "B");
    EXPECT_EQ(read(folder / "a.raw"), "A");

    put(dir / "blocker", "");
    r = platform::runtime::moveIntoFolder(dir / "a.raw", dir / "blocker");
    EXPECT_EQ(r.outcome, O::Failed);
    EXPECT_EQ(read(dir / "a.raw"), "B");
}

TEST_F(AtomicFileTest, SameContents) {
    put(dir / "a", std::string(200000, 'x'));
    put(dir / "b", std::string(200000, 'x'));
    put(dir / "c", std::string(199999, 'x') + "y");
    EXPECT_TRUE(platform::runtime::sameContents(dir / "a", dir / "b"));
    EXPECT_FALSE(platform::runtime::sameContents(dir / "a", dir / "c"));
    EXPECT_FALSE(platform::runtime::sameContents(dir / "a", dir / "missing"));
}

}  // namespace
