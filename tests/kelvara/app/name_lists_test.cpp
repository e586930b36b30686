// Name lists of the data folder and the plain-name check that keeps names inside it.
#include "kelvara/app/name_lists.h"

#include "window_test_support.h"

namespace kelvara::testing {
namespace {

using namespace kelvara::mainwin;

TEST(NameLists, ReadingSkipsEmptyLinesAndTrailingBlanksAndAcceptsCrLf) {
    const fs::path p = fs::temp_directory_path() / ("kelvara_names_" + std::to_string(getpid()));
    // The text splits into five lines: "Alpha" with two blanks and a carriage return, an empty
    // one, "Beta", one holding just a carriage return, and "Gamma" without a line end. Three names
    // remain.
    writeFile(p, "Alpha  \r\n\nBeta\n\r\nGamma");
    EXPECT_EQ(*readNameList(p.string()), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    fs::remove(p);
    EXPECT_FALSE(readNameList(p.string()).has_value());
    EXPECT_THROW(readNameListOrFail(p.string()), rt::RuntimeError);
}

TEST(NameLists, ReplacingAFileLeavesExactlyTheNewContentAndNoTemporaryFile) {
    const fs::path dir =
        fs::temp_directory_path() / ("kelvara_replace_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Because the old content is longer, writing "new" over its start without cutting the file
    // would leave a tail behind and fail the comparison.
    writeFile(dir / "startpath.icf", "old content that is longer");
    replaceFileContent((dir / "startpath.icf").string(), "new");
    EXPECT_EQ(readFile(dir / "startpath.icf"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // A folder that does not exist: an error, nothing written.
    EXPECT_THROW(replaceFileContent((dir / "missing" / "x.icf").string(), "x"), rt::RuntimeError);
    fs::remove_all(dir);
}

TEST(NameLists, PlainNames) {
    using platform::runtime::isPlainName;
    for (const char* ok : {"Coastal", "Shelf 2", "a.b", "A_B-c", "cancel"})
        EXPECT_TRUE(isPlainName(ok)) << ok;
    // Blanks and dots are refused at either end of a name, while "Shelf 2" and "a.b" pass above;
    // separators, tabs and line ends are refused in the middle too.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", " a", "a ", ".a", "a.", "a\tb", "a\nb"})
        EXPECT_FALSE(isPlainName(bad)) << bad;
}

}  // namespace
}  // namespace kelvara::testing
