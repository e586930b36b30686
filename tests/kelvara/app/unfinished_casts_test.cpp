#include "kelvara/app/unfinished_casts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/runtime/print.h"
#include "tests/kelvara/levelfile/test_support.h"

namespace fs = std::filesystem;
using platform::runtime::CapturePrint;

namespace {

// Level folders of a dead run's casts, with no records: only the level files show how far each
// cast went. The files' contents do not matter, only their names and folders.
class UnfinishedCastsTest : public kelvara::testing::TempFolderTest {
  protected:
    void levelFile(const std::string& folder, const std::string& name) {
        fs::create_directories(dir_ / folder);
        std::ofstream(dir_ / folder / name) << "level file";
    }
};

TEST_F(UnfinishedCastsTest, AMulticastCastIsFollowedThroughItsFirstCastsLevel2File) {
    levelFile("Level 1a Files", "CAST01_L1a.hdf");
    levelFile("Level 1a Files", "notes.txt");  // no Level 1a file: not a cast
    levelFile("Level 1b Files", "CAST01_L1b.hdf");
    levelFile("Level 2 Files", "CAST01_P1_L2.hdf");
    CapturePrint capture;

    // Asked up to Level 2, the multicast cast is finished.
    const kelvara::UnfinishedCasts done = kelvara::findUnfinishedCasts(dir_, 2, true);
    EXPECT_TRUE(done.toFinish.empty());
    EXPECT_TRUE(done.left.empty());
    EXPECT_EQ(capture.text(), "");

    // Up to Level 2s, it goes on from its first cast's Level 2 file.
    const kelvara::UnfinishedCasts on = kelvara::findUnfinishedCasts(dir_, 3, true);
    ASSERT_EQ(on.toFinish.size(), 1u);
    EXPECT_EQ(on.toFinish[0].file, "CAST01_P1_L2.hdf");
    EXPECT_EQ(on.toFinish[0].folder, dir_ / "Level 2 Files");
    EXPECT_EQ(on.toFinish[0].step, 3u);
    EXPECT_EQ(on.toFinish[0].level1aFile, dir_ / "Level 1a Files" / "CAST01_L1a.hdf");
    EXPECT_EQ(capture.text(), "batchProcessing: CAST01_P1_L2.hdf in " +
                                  (dir_ / "Level 2 Files").string() +
                                  " has no Level 2s file; an earlier run stopped after Level 2, "
                                  "finishing it\n");
}

TEST_F(UnfinishedCastsTest, ASingleCastsLevel2FileHasNoCastNumber) {
    levelFile("Level 1a Files", "CAST01_L1a.hdf");
    levelFile("Level 1b Files", "CAST01_L1b.hdf");
    levelFile("Level 2 Files", "CAST01_P1_L2.hdf");  // a multicast run's, not this one's
    CapturePrint capture;
    const kelvara::UnfinishedCasts found = kelvara::findUnfinishedCasts(dir_, 2, false);
    ASSERT_EQ(found.toFinish.size(), 1u);
    EXPECT_EQ(found.toFinish[0].file, "CAST01_L1b.hdf");
    EXPECT_EQ(found.toFinish[0].folder, dir_ / "Level 1b Files");
    EXPECT_EQ(found.toFinish[0].step, 2u);
    EXPECT_EQ(capture.text(), "batchProcessing: CAST01_L1b.hdf in " +
                                  (dir_ / "Level 1b Files").string() +
                                  " has no Level 2 file; an earlier run stopped after Level 1b, "
                                  "finishing it\n");
}

TEST(UnfinishedCasts, TheLevelFoldersLieBesideARawFilesFolder) {
    EXPECT_EQ(kelvara::levelFoldersBase("/d/cruise/Raw Files/"), fs::path("/d/cruise"));
    EXPECT_EQ(kelvara::levelFoldersBase("/d/cruise/raw files"), fs::path("/d/cruise"));
    EXPECT_EQ(kelvara::levelFoldersBase("/d/cruise"), fs::path("/d/cruise"));
}

}  // namespace
