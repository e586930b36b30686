// Where each level step puts its output and whether it moves its input, as a user finds the
// folder after running the step on one of the sample job's files with level folders on: the
// input in a plain folder or already in its level's folder, and the step failing on an unreadable
// input, on a taken folder name and on its write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/value.h"
#include "tests/end-to-end/level_steps.h"

namespace fs = std::filesystem;
using kelvara::testing::entries;

namespace {

using Moves = kelvara::InputMove;

struct Row {
    const char* level;  // the level the step makes
    const char* entry;
    const char* input;        // the sample job's file it reads
    const char* unreadable;   // the sample job's file it refuses under its input's name
    const char* inputFolder;  // its input's level folder
    const char* output;
    const char* outputFolder;
    Moves moves;  // when the step moves an input that lies outside its level's folder
};

// Level 1b moves its input once its output's folder is there, before writing; Levels 1a, 2, 3a
// and 4 only once the output is written; Level 2s and the Level 3a step over recordings take
// their input to lie in its level's folder already and write beside it.
const Row kRows[] = {
    {"1a", "master_level1_level1a", "cast01.raw", "", "Raw Files", "cast01_L1a.hdf",
     "Level 1a Files", Moves::AfterWrite},
    {"1b", "master_level1a_level1b", "cast01_L1a.hdf", "cast01_L1b.hdf", "Level 1a Files",
     "cast01_L1b.hdf", "Level 1b Files", Moves::BeforeWrite},
    {"2", "master_level1b_level2", "cast01_L1b.hdf", "cast01_L2.hdf", "Level 1b Files",
     "cast01_L2.hdf", "Level 2 Files", Moves::AfterWrite},
    {"2s", "masterlevel2merging", "cast01_L2.hdf", "cast01_L1b.hdf", "Level 2 Files",
     "cast01_L2s.hdf", "Level 2s Files", Moves::Never},
    {"3a", "masterlevel3a", "cast01_L2s.hdf", "cast01_L2.hdf", "Level 2s Files", "cast01_L3a.hdf",
     "Level 3a Files", Moves::AfterWrite},
    {"3a", "masterlevel3aperiodic", "cast01_L2s.hdf", "cast01_L2.hdf", "Level 2s Files", "L3a.hdf",
     "Level 3a Files", Moves::Never},
    {"4", "masterlevel4", "cast01_L3a.hdf", "cast01_L2s.hdf", "Level 3a Files", "cast01_L4.hdf",
     "Level 4 Files", Moves::AfterWrite},
};

enum class Case {
    Plain,              // the input in a plain folder
    InLevelFolder,      // the input in its level's folder
    Unreadable,         // a file of another level under the input's name
    OutputFolderTaken,  // a file where the output's folder goes
    WriteFails,         // a folder under the output's name
    InputFolderTaken,   // a file where the input's level folder goes
};
const Case kCases[] = {Case::Plain,      Case::InLevelFolder,
                       Case::Unreadable, Case::OutputFolderTaken,
                       Case::WriteFails, Case::InputFolderTaken};
const char* caseName(Case c) {
    switch (c) {
        case Case::Plain:
            return "plain folder";
        case Case::InLevelFolder:
            return "in its level folder";
        case Case::Unreadable:
            return "unreadable input";
        case Case::OutputFolderTaken:
            return "output folder taken";
        case Case::WriteFails:
            return "write fails";
        case Case::InputFolderTaken:
            return "input folder taken";
    }
    return "";
}

class StepFrame : public kelvara::testing::LevelSteps {
  protected:
    void SetUp() override {
        sample.casts = 1;
        sample.tiltedCast = false;
        sample.soakedCast = false;
        LevelSteps::SetUp();
        platform::runtime::setGlobal("DYNAMIC_FILES", platform::runtime::Value(1.0));
    }
};

TEST_F(StepFrame, EachStepsFoldersAndInputMoveAreAsItsRowSays) {
    const fs::path made = root / "raw";
    int n = 0;
    for (const Row& row : kRows) {
        // The table the chain runs says what the user sees below.
        const kelvara::StepFileRule& rule = kelvara::stepFileRule(row.entry);
        EXPECT_TRUE(rule.move == row.moves) << row.entry;
        EXPECT_EQ(rule.outputLevel, row.level) << row.entry;
        for (const Case c : kCases) {
            const bool moving = row.moves != Moves::Never;
            if (c == Case::InputFolderTaken && !moving) continue;
            SCOPED_TRACE(std::string(row.entry) + ", " + caseName(c));
            const fs::path r = root / "frame" / std::to_string(++n);
            const fs::path in = c == Case::InLevelFolder ? r / row.inputFolder : r / "in";
            fs::create_directories(in);
            if (c != Case::Unreadable)
                fs::copy_file(made / row.input, in / row.input);
            else if (*row.unreadable)
                fs::copy_file(made / row.unreadable, in / row.input);
            else
                std::ofstream(in / row.input) << "no frame of any instrument\n";
            // An input outside its level's folder has both folders made in its folder; one in it,
            // or one that never moves, has the output's folder beside its own.
            const fs::path out = (moving && c != Case::InLevelFolder ? in : r) / row.outputFolder;
            const fs::path inputFolder = in / row.inputFolder;
            if (c == Case::OutputFolderTaken) std::ofstream(out) << "a file\n";
            if (c == Case::InputFolderTaken) std::ofstream(inputFolder) << "a file\n";
            if (c == Case::WriteFails) fs::create_directories(out / row.output);

            const Outcome o = step(row.level, row.entry, row.input, in);

            // Level 4 makes its input's folder before its output's and fails without it.
            const bool inputFolderFirst = std::string(row.level) == "4";
            const bool fails = c == Case::Unreadable || c == Case::OutputFolderTaken ||
                               c == Case::WriteFails ||
                               (c == Case::InputFolderTaken && inputFolderFirst);
            EXPECT_EQ(o.error, fails) << o.console;
            const bool moved =
                moving &&
                (c == Case::Plain || (c == Case::WriteFails && row.moves == Moves::BeforeWrite));
            const fs::path input = (moved ? inputFolder : in) / row.input;
            EXPECT_TRUE(fs::is_regular_file(input)) << input;
            EXPECT_EQ(fs::exists(in / row.input), !moved);
            EXPECT_EQ(fs::is_regular_file(out / row.output), !fails) << o.console;

            // What the input's folder holds afterwards: nothing made beside a refused input.
            std::set<std::string> expected{row.input};
            if (moved) expected = {row.inputFolder};
            if (c == Case::InputFolderTaken) expected.insert(row.inputFolder);
            if ((c == Case::OutputFolderTaken || c == Case::WriteFails) && inputFolderFirst)
                expected.insert(row.inputFolder);
            if (moving && c != Case::Unreadable && c != Case::InLevelFolder &&
                !(c == Case::InputFolderTaken && inputFolderFirst))
                expected.insert(row.outputFolder);
            EXPECT_EQ(entries(in), expected) << o.console;
            if (c == Case::Unreadable || (c == Case::OutputFolderTaken && moving)) {
                EXPECT_EQ(entries(r), std::set<std::string>{"in"});
            }
            // A failed write leaves nothing in the output's folder.
            if (c == Case::WriteFails) {
                EXPECT_EQ(entries(out), std::set<std::string>{row.output}) << o.console;
            }
            // A folder name taken by a file is named.
            if (c == Case::OutputFolderTaken) {
                EXPECT_NE(o.console.find(out.string()), std::string::npos) << o.console;
            }
            if (c == Case::InputFolderTaken) {
                EXPECT_NE(o.console.find(inputFolder.string()), std::string::npos) << o.console;
            }
        }
    }
}

// A batch run keeps every level in its folder beside the raw folder's and moves each raw file
// into "Raw Files" once its Level 1a file is written. A step that cannot make its folder fails
// the cast there: its input stays in its level's folder, and no later level is made.
class StepFrameBatch : public kelvara::testing::Job {
  protected:
    void SetUp() override {
        sample.casts = 1;
        sample.tiltedCast = false;
        sample.soakedCast = false;
        Job::SetUp();
        setDynamicFiles(1);
    }
};

TEST_F(StepFrameBatch, AFailedStepLeavesItsInputInItsLevelFolder) {
    const fs::path raw = root / "raw";
    std::ofstream(raw / "Level 3a Files") << "a file\n";
    const kelvara::testing::ProgramRun run = kelvara("4");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(
        run.output.find("MasterLevel3a: cannot create folder " + (raw / "Level 3a Files").string()),
        std::string::npos)
        << run.output;
    std::string failed;
    for (const std::string& r : raws) failed += (failed.empty() ? "" : ", ") + r;
    EXPECT_NE(run.output.find("batchProcessing: " + std::to_string(raws.size()) + " of " +
                              std::to_string(raws.size()) + " files failed: " + failed + "\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(entries(raw),
              (std::set<std::string>{"Raw Files", "Level 1a Files", "Level 1b Files",
                                     "Level 2 Files", "Level 2s Files", "Level 3a Files"}));
    EXPECT_TRUE(fs::is_regular_file(raw / "Level 3a Files"));
    for (const std::string& base : bases()) {
        EXPECT_TRUE(fs::is_regular_file(raw / "Raw Files" / (base + ".raw"))) << base;
        for (const auto& [folder, level] : {std::pair{"Level 1a Files", "1a"},
                                            {"Level 1b Files", "1b"},
                                            {"Level 2 Files", "2"},
                                            {"Level 2s Files", "2s"}})
            EXPECT_TRUE(fs::is_regular_file(raw / folder / (base + "_L" + level + ".hdf")))
                << base << " in " << folder;
    }
}

}  // namespace
