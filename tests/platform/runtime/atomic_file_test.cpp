#include "platform/runtime/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/runtime/file_lock.h"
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
        fs::remove_all(dir.string() + "_outside");
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
    // Beside the test's folder: for what must not be in it.
    fs::path root() const {
        const fs::path r = dir.string() + "_outside";
        fs::create_directories(r);
        return r;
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
    // The mark of a temporary goes with the temporary's name.
    EXPECT_LT(::getxattr(target.c_str(), "user.kelvara.temporary", nullptr, 0), 0);

    // A file it replaces keeps the mode its user gave it, whatever the umask.
    for (const mode_t mode : {0600, 0640, 0444}) {
        fs::permissions(target, static_cast<fs::perms>(mode));
        const mode_t saved = ::umask(077);
        AtomicFile again(target);
        ::umask(saved);
        ASSERT_TRUE(again.write("again"));
        ASSERT_TRUE(again.keep());
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
        EXPECT_EQ(read(target), "again");
    }
}

// A file that replaces a regular one takes the mode its user gave that one; one that replaces
// a link takes the mode of a new file and leaves the link's target as it was.
TEST_F(AtomicFileTest, AReplacedFileKeepsItsUsersMode) {
    const fs::path target = dir / "options.txt";
    for (const mode_t mode : {0640, 0600, 0604, 0444}) {
        std::ofstream(target) << "earlier";
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        AtomicFile f(target);
        ASSERT_TRUE(f.write("new"));
        ASSERT_TRUE(f.keep());
        EXPECT_EQ(read(target), "new");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
    fs::remove(target);
    const fs::path elsewhere = dir / "elsewhere.txt";
    std::ofstream(elsewhere) << "not mine";
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
    fs::create_symlink(elsewhere, target);
    AtomicFile f(target);
    ASSERT_TRUE(f.write("new"));
    ASSERT_TRUE(f.keep());
    EXPECT_FALSE(fs::is_symlink(target));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(read(elsewhere), "not mine");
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

// A process that writes through an AtomicFile in a child of the test, and how it ends: at once
// (as a killed one does, no destructor run), killed with SIGKILL while it writes, or still alive
// until the test lets it go.
class Writer {
  public:
    enum class End { Exits, Killed, Lives };
    // `library`: the descriptor is handed over and a library writes the file by name.
    Writer(const fs::path& target, End end, bool library = false) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            // Nothing of the test's other writers stays open here, or they would outlive them.
            const auto [a, b] = std::minmax(ready[1], go[0]);
            ::close_range(3, static_cast<unsigned>(a) - 1, 0);
            ::close_range(static_cast<unsigned>(a) + 1, static_cast<unsigned>(b) - 1, 0);
            ::close_range(static_cast<unsigned>(b) + 1, ~0U, 0);
            AtomicFile f(target);
            bool ok = f.write("half");
            if (library) {
                f.closeDescriptor();
                ok = static_cast<bool>(std::ofstream(f.tempPath()) << "by a library");
            }
            const std::string temp = f.tempPath().filename().string();
            if (!ok || ::write(ready[1], temp.data(), temp.size()) < 0) ::_exit(1);
            ::close(ready[1]);
            if (end != End::Exits) {
                char c;
                (void)::read(go[0], &c, 1);  // until killed or let go
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char buf[512];
        const ssize_t n = ::read(ready[0], buf, sizeof buf);
        ::close(ready[0]);
        if (n > 0) temp_.assign(buf, static_cast<std::size_t>(n));
        if (end == End::Killed) ::kill(pid_, SIGKILL);
        if (end != End::Lives) finish();
    }
    ~Writer() { finish(); }
    const std::string& temporary() const { return temp_; }
    // Lets a living writer end as a killed one does, leaving its temporary behind.
    void finish() {
        if (go_ >= 0) ::close(go_);
        go_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
    std::string temp_;
};

timespec coarseNow() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}

// While an AtomicFile lives its temporary is locked: through its own descriptor, through a
// library's reopening and closing it by name, and in a process that only holds it.
TEST_F(AtomicFileTest, ATemporaryIsHeldUntilKeptOrDropped) {
    AtomicFile own(dir / "own.hdf");
    EXPECT_FALSE(platform::runtime::FileLock::tryTake(own.tempPath()).held());
    own.closeDescriptor();
    put(own.tempPath(), "by a library");
    EXPECT_FALSE(platform::runtime::FileLock::tryTake(own.tempPath()).held());
    ASSERT_TRUE(own.keep());
    EXPECT_TRUE(platform::runtime::FileLock::tryTake(dir / "own.hdf").held());

    Writer other(dir / "other.hdf", Writer::End::Lives, true);
    ASSERT_FALSE(other.temporary().empty());
    EXPECT_FALSE(platform::runtime::FileLock::tryTake(dir / other.temporary()).held());
    other.finish();
    EXPECT_TRUE(platform::runtime::FileLock::tryTake(dir / other.temporary()).held());
}

// What writers that died left is removed, in either mode (one killed in keep() has the final
// mode); everything else in the folder stays: temporaries that live writers hold, one changed
// after the moment asked about, and every entry that is not a left temporary of that folder under
// that name: a user's files named like temporaries (0600 as under umask 077, and 0644), links, a
// second name, a copy or a move of a dead writer's temporary.
TEST_F(AtomicFileTest, StaleTemporariesAreRemovedAndNothingElse) {
    using platform::runtime::removeStaleTemporaries;
    const Writer exited(dir / "cast01_L2.hdf", Writer::End::Exits);
    const Writer killed(dir / "cast02_L2.hdf", Writer::End::Killed, true);
    const Writer killedInKeep(dir / "cast06_L2.hdf", Writer::End::Killed);
    fs::permissions(dir / killedInKeep.temporary(), static_cast<fs::perms>(0644));
    Writer living(dir / "cast03_L2.hdf", Writer::End::Lives);
    Writer livingLibrary(dir / "cast04_L2.hdf", Writer::End::Lives, true);
    AtomicFile here(dir / "cast05_L2.hdf");
    ASSERT_TRUE(here.write("being written"));
    // A dead writer's temporaries, under a second name, copied with their attributes, or moved
    // here from another folder: none is what a writer left here under that name.
    const Writer linked(dir / "cast07_L2.hdf", Writer::End::Exits);
    fs::create_hard_link(dir / linked.temporary(), root() / "second name");
    const Writer copied(dir / "cast08_L2.hdf", Writer::End::Exits);
    ASSERT_EQ(std::system(("cp --preserve=xattr,mode '" + (dir / copied.temporary()).string() +
                           "' '" + (dir / ".cast08_L2.hdf~Copy01").string() + "'")
                              .c_str()),
              0);
    fs::remove(dir / copied.temporary());
    const Writer moved(root() / "cast09_L2.hdf", Writer::End::Exits);
    fs::rename(root() / moved.temporary(), dir / moved.temporary());

    std::ofstream(root() / "precious") << "precious";
    std::vector<std::string> planted;
    const auto made = [&](const std::string& name, mode_t mode) {
        planted.push_back(name);
        put(dir / name, "left");
        fs::permissions(dir / name, static_cast<fs::perms>(mode));
    };
    for (const mode_t mode : {0600, 0644}) {
        const std::string m = std::to_string(mode);
        // Near misses: other tools' hidden files, earlier schemes.
        for (const char* name : {".notes", ".cast01_L2.hdf.Ab12Cd", ".cast01_L2.hdf.part.tmp",
                                 ".a~Ab12C", ".a~Ab12Cde", ".a~Ab_2Cd", ".a~Ab12C~", "a~Ab12Cd",
                                 ".~Ab12Cd", ".notes~", "cast01_L2.hdf"})
            made(std::string(name) + m, mode);
        // A temporary's very name, the stem an output's.
        for (const char* name : {".cast01_L2.hdf~", ".cruise_notes.txt~", ".cast01.raw~",
                                 ".my_table.dat~", ".kept.hdf~"})
            made(std::string(name) + "Ab" + m + "d", mode);
    }
    fs::create_symlink(root() / "precious", dir / ".link.hdf~Ab12Cd");
    fs::create_symlink(dir / living.temporary(), dir / ".link.hdf~Ab12Ce");
    fs::create_directory(dir / ".folder.hdf~Ab12Cd");
    ASSERT_EQ(::mkfifo((dir / ".fifo.hdf~Ab12Cd").c_str(), 0600), 0);
    // Left by a writer, but after the moment asked about.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const timespec moment = coarseNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const Writer young(dir / "young.hdf", Writer::End::Killed);

    std::vector<std::string> before;
    for (const auto& e : fs::directory_iterator(dir)) before.push_back(e.path().filename());
    std::vector<std::string> removed = removeStaleTemporaries(dir, moment);
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected{exited.temporary(), killed.temporary(),
                                      killedInKeep.temporary()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& name : before) {
        const bool gone = std::find(expected.begin(), expected.end(), name) != expected.end();
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / name)), !gone) << name;
    }
    for (const auto& name : planted) EXPECT_EQ(read(dir / name), "left") << name;
    EXPECT_EQ(read(root() / "precious"), "precious");
    EXPECT_EQ(read(root() / "second name"), "half");
    ASSERT_TRUE(here.keep());
    EXPECT_EQ(read(dir / "cast05_L2.hdf"), "being written");

    // Once the living writers die, their temporaries are left ones too.
    living.finish();
    livingLibrary.finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's tick
    removed = removeStaleTemporaries(dir, coarseNow());
    std::sort(removed.begin(), removed.end());
    expected = {living.temporary(), livingLibrary.temporary(), young.temporary()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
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
