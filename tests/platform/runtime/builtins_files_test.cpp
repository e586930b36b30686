/*
 * Exercises folder listings, path queries and the fopen-style text file calls against real files.
 * Each fixture test gets a fresh folder, writes its input there as raw bytes, calls the runtime
 * and compares either the returned Value or the bytes read back from disk. Open file identifiers
 * are shared by the whole process, so the teardown that closes them all also lets a later test
 * count on the first number being free.
 */
#include "platform/runtime/builtins_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/runtime/errors.h"
#include "platform/runtime/print.h"

namespace fs = std::filesystem;
namespace rt = platform::runtime;
using rt::Value;

namespace {

// The folder name joins the process id and the test name, so test processes running side by side
// do not share files. TearDown closes every runtime file before deleting the folder, which also
// covers a test that stopped early at an ASSERT.
class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("kelvara_files_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an interrupted run is removed
        // before the new one is made.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        rt::fclose("all");
        fs::remove_all(root_);
    }
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    // Binary mode here and in read keeps "\r\n" and "\n" exactly as the test spells them. The
    // temporary stream closes at the end of the statement, so the bytes are on disk before the
    // runtime looks.
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(root_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path root_;
};

// Takes the name field of each listing element in order, so comparing the result checks the sort
// order as well as the contents.
std::vector<std::string> names(const Value& listing) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < listing.numel(); ++i)
        out.push_back(listing.field("name", i).text());
    return out;
}

}  // namespace

using Dir = TempFolder;

TEST_F(Dir, FolderListingIncludesDotsSortedByName) {
    write("b.raw", "12345");
    write("a.raw", "1");
    write("B.hdf", "");
    fs::create_directory(root_ / "sub");
    const Value d = rt::dir(root_.string());
    ASSERT_TRUE(d.isStruct());
    EXPECT_EQ(d.fieldNames(),
              (std::vector<std::string>{"name", "date", "bytes", "isdir", "datenum"}));
    // Six rows: the two dot entries, three files and one folder.
    EXPECT_EQ(d.dims(), (Value::Dims{6, 1}));
    // The order goes by character code: '.' is 46, 'B' is 66 and 'a' is 97, so "B.hdf" comes
    // before "a.raw". The indexes used below rest on this order: 0 is ".", 4 is "b.raw" with its 5
    // bytes, and 5 is "sub".
    EXPECT_EQ(names(d), (std::vector<std::string>{".", "..", "B.hdf", "a.raw", "b.raw", "sub"}));
    EXPECT_TRUE(d.field("isdir", 0).isTrue());
    EXPECT_TRUE(d.field("isdir", 5).isTrue());
    EXPECT_FALSE(d.field("isdir", 4).isTrue());
    EXPECT_EQ(d.field("bytes", 4).scalarValue(), 5);
    EXPECT_EQ(d.field("date", 4).text().size(), 20u);  // dd-Mmm-yyyy HH:MM:SS
    // A file written now has a serial day number of this century.
    EXPECT_GT(d.field("datenum", 4).scalarValue(), 730486.0);
}

TEST_F(Dir, WildcardPatternMatchesFilesIgnoringCase) {
    write("cast1.raw", "x");
    write("cast2.RAW", "x");
    write("cast1.hdf", "x");
    write("notes.txt", "x");
    // The match ignores case but the listing keeps the spelling on disk, so "cast2.RAW" comes back
    // in capitals.
    EXPECT_EQ(names(rt::dir(path("*.raw"))), (std::vector<std::string>{"cast1.raw", "cast2.RAW"}));
    EXPECT_EQ(names(rt::dir(path("cast?.*"))),
              (std::vector<std::string>{"cast1.hdf", "cast1.raw", "cast2.RAW"}));
    const Value none = rt::dir(path("*.zip"));
    // No match still gives a struct with all five fields, only with no rows, so a loop over
    // numel() simply does not run.
    EXPECT_EQ(none.dims(), (Value::Dims{0, 1}));
    EXPECT_EQ(none.fieldNames().size(), 5u);
    // A single file lists itself.
    EXPECT_EQ(names(rt::dir(path("notes.txt"))), (std::vector<std::string>{"notes.txt"}));
}

// The one matcher of folder listings and file dialogs' filters: "*" any run (the empty one
// included, with backtracking), "?" exactly one character, letters without regard to case.
TEST(Wildcard, MatchesAsTheFileSystemDid) {
    const struct {
        const char *pattern, *name;
        bool matches;
    } cases[] = {
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"*.hdf", "Cast_L1A.HDF", true},
        {"*.hdf", "cast.hdf.bak", false},
        {"*_L2*.hdf", "SPMR_L2s.hdf", true},
        {"cast?.raw", "cast1.raw", true},
        {"cast?.raw", "cast.raw", false},
        {"cast?.raw", "cast12.raw", false},
        {"*ab", "aab", true},  // the star gives back what it took
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"**", "x", true},
        {"abc*", "ab", false},
        {"[ab]", "[AB]", true},  // no character classes: brackets are themselves
        {"[ab]", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST_F(Dir, MissingFolderGivesEmptyListing) {
    const Value d = rt::dir(path("missing"));
    EXPECT_TRUE(d.isStruct());
    EXPECT_EQ(d.dims(), (Value::Dims{0, 1}));
    EXPECT_EQ(d.fieldNames(),
              (std::vector<std::string>{"name", "date", "bytes", "isdir", "datenum"}));
    // A pattern inside a folder that does not exist is an empty listing too, not an error.
    EXPECT_TRUE(rt::dir(path("missing/*.raw")).isEmpty());
}

TEST_F(Dir, ExistPwdGetenvAndCaseInsensitivePaths) {
    write("Cal File.cal", "x");
    fs::create_directory(root_ / "Temp");
    // The result is a code, not a flag: 2 for a file, 7 for a folder and 0 for nothing. The "dir"
    // argument narrows the question to folders, so the same file that gives 2 here gives 0 below.
    EXPECT_EQ(rt::exist(path("Cal File.cal")), 2);
    EXPECT_EQ(rt::exist(path("Temp")), 7);
    EXPECT_EQ(rt::exist(path("nothing")), 0);
    EXPECT_EQ(rt::exist(""), 0);
    EXPECT_EQ(rt::exist(path("Temp"), "dir"), 7);
    EXPECT_EQ(rt::exist(path("Cal File.cal"), "dir"), 0);
    EXPECT_EQ(rt::pwd(), fs::current_path().string());
    EXPECT_EQ(rt::filesep(), "/");

    ::setenv("KELVARA_FILES_TEST_VAR", "value", 1);
    EXPECT_EQ(rt::getenv("KELVARA_FILES_TEST_VAR"), "value");
    ::unsetenv("KELVARA_FILES_TEST_VAR");
    // An unset variable reads as empty text and does not throw.
    EXPECT_EQ(rt::getenv(std::string("KELVARA_FILES_TEST_VAR")), "");

    // The result carries the spelling found on disk. Folders on the way are matched as well as the
    // last name, and ".." stays in place: "temp/../CAL FILE.cal" becomes "Temp/../Cal File.cal",
    // not a shortened path.
    EXPECT_EQ(rt::resolvePathCaseInsensitive(path("cal file.CAL")), path("Cal File.cal"));
    EXPECT_EQ(rt::resolvePathCaseInsensitive(path("TEMP")), path("Temp"));
    EXPECT_EQ(rt::resolvePathCaseInsensitive(path("temp/../CAL FILE.cal")),
              path("Temp/../Cal File.cal"));
    EXPECT_EQ(rt::resolvePathCaseInsensitive(path("Cal File.cal")), path("Cal File.cal"));
    // With nothing to match, the path comes back as it was given, so a caller can still use it to
    // create the file.
    EXPECT_EQ(rt::resolvePathCaseInsensitive(path("other.cal")), path("other.cal"));
}

using TextFiles = TempFolder;

// A file that cannot be opened is an ordinary result, -1, which callers test for. An unknown mode
// letter is a mistake in the call and throws.
TEST_F(TextFiles, FopenFailsWithMinusOne) {
    EXPECT_EQ(rt::fopen(path("missing.icf"), "r"), -1);
    EXPECT_EQ(rt::fopen(path("no/such/folder/x.icf"), "w"), -1);
    // On Linux the C library opens a folder in mode "r" and fails only at the first read, so its
    // success alone does not give this -1.
    EXPECT_EQ(rt::fopen(root_.string(), "r"), -1);
    EXPECT_EQ(rt::fopen("", "r"), -1);
    EXPECT_THROW(rt::fopen(path("x"), "q"), rt::RuntimeError);
}

TEST_F(TextFiles, FgetlAcceptsLfAndCrLfAndEndsWithMinusOne) {
    // One file mixes both line ends, an empty line, blanks before a line end and a last line with
    // no line end. Only the line end is taken off: "third  " keeps its blanks.
    write("list.icf", "first\r\nsecond\n\nthird  \r\nlast");
    const int fid = rt::fopen(path("list.icf"), "rt");
    ASSERT_GE(fid, 3);
    std::vector<std::string> lines;
    for (;;) {
        const Value line = rt::fgetl(fid);
        // The end shows in the type: a line is char and the end is the number -1. Testing for
        // emptiness instead would stop the loop at the empty third line.
        if (!line.isChar()) {
            EXPECT_EQ(line.scalarValue(), -1);
            break;
        }
        lines.push_back(line.isEmpty() ? "" : line.text());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "third  ", "last"}));
    EXPECT_EQ(rt::fgetl(fid).scalarValue(), -1);  // stays at the end
    EXPECT_EQ(rt::fclose(fid), 0);
    EXPECT_EQ(rt::fclose(fid), -1);

    write("empty.icf", "");
    const int e = rt::fopen(path("empty.icf"), "r");
    std::string line;
    // A file of no bytes has no lines at all, rather than one empty line.
    EXPECT_FALSE(rt::fgetl(e, line));
    rt::fclose(e);
    // An identifier that is not open is an error.
    EXPECT_THROW(rt::fgetl(-1), rt::RuntimeError);
    // The number in e was valid until the fclose above; a closed identifier is refused just like
    // one never opened.
    EXPECT_THROW(rt::fgetl(e), rt::RuntimeError);
}

TEST_F(TextFiles, FprintfWritesAppendsAndReusesIdentifiers) {
    int fid = rt::fopen(path("startpath.icf"), "w");
    ASSERT_GE(fid, 3);
    // The return value counts the bytes written, and "C:/Data/Cruise 1" has 16.
    EXPECT_EQ(rt::fprintf(fid, "%s", "C:/Data/Cruise 1"), 16);
    EXPECT_EQ(rt::fclose(fid), 0);
    EXPECT_EQ(read("startpath.icf"), "C:/Data/Cruise 1");

    fid = rt::fopen(path("parameters.icf"), "wt");
    rt::fprintf(fid, "%s\n", Value::cellstrRow({"set1", "set2"}).cellAt(0));
    rt::fclose(fid);
    fid = rt::fopen(path("parameters.icf"), "a");
    rt::fprintf(fid, "%s\n", "set2");
    // Two conversions meet four numbers, so the format runs twice and writes "1,2" and "3,4" on
    // lines of their own.
    rt::fprintf(fid, "%d,%d\n", Value::row({1, 2, 3, 4}));
    rt::fclose(fid);
    EXPECT_EQ(read("parameters.icf"), "set1\nset2\n1,2\n3,4\n");

    // Mode "w" empties the file; an empty text writes nothing.
    fid = rt::fopen(path("parameters.icf"), "w");
    rt::fprintf(fid, "%s", "");
    rt::fclose(fid);
    EXPECT_EQ(read("parameters.icf"), "");

    // Identifiers start at 3 and the smallest free one is reused.
    const int a = rt::fopen(path("a"), "w"), b = rt::fopen(path("b"), "w");
    // The exact numbers hold only because every file opened earlier in this test has been closed.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    rt::fclose(a);
    // Closing a frees 3 while b still holds 4, so the new file gets 3 and not 5.
    EXPECT_EQ(rt::fopen(path("c"), "w"), 3);
    EXPECT_EQ(rt::fclose("all"), 0);
    // b was closed by "all", so closing it again reports -1.
    EXPECT_EQ(rt::fclose(b), -1);

    // A file opened for reading is not written.
    write("ro", "x");
    fid = rt::fopen(path("ro"), "r");
    EXPECT_THROW(rt::fprintf(fid, "y"), rt::RuntimeError);
    rt::fclose(fid);
    EXPECT_EQ(read("ro"), "x");
}

TEST_F(TextFiles, StandardOutputGoesThroughPrint) {
    // The capture must exist before the calls below, since it collects what is printed while it is
    // alive. Identifier 1 and fprintfOut end in the same text, in the order of the calls.
    rt::CapturePrint capture;
    EXPECT_EQ(rt::fprintf(1, "%s: %d\n", "step", 3), 8);
    rt::fprintfOut("done\n", {});
    EXPECT_EQ(capture.text(), "step: 3\ndone\n");
}
