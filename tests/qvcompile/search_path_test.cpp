/*
 * Checks that a library path is cut just after its last slash, and that loading the module leaves
 * one folder on the search path.
 */
#include <gtest/gtest.h>

#include "qvcompile/zcl_module.h"

namespace {

using namespace qvcompile::automation;

TEST(QvcompileSearchPath, HoldsTheLibraryFolderWithItsSeparator) {
    struct Case {
        const char* library;
        const char* folder;
    };
    const Case cases[] = {
        {"/opt/kelvara/lib/libqvcompile.so", "/opt/kelvara/lib/"},
        {"/libqvcompile.so", "/"},
        {"/a/b/", "/a/b/"},
    };
    for (const Case& c : cases) EXPECT_EQ(libraryFolder(c.library), c.folder) << c.library;

    // Loading the module (here: starting this program) added its own folder once.
    std::vector<std::string> path = searchPath();
    // Stops the test on any other size, because path[0] is read next.
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].back(), '/');
    EXPECT_TRUE(module().initialised());
}

}  // namespace
