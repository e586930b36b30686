#include "kelvara/app/batch_processing.h"

#include <gtest/gtest.h>

#include <memory>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/levelfile/level_step.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

using namespace platform::runtime;

namespace {

// The order matters: a step's index goes into the names it returns, as "+0" on the file and "/L0"
// on the folder, and the expected strings below depend on it.
const char* kStepNames[] = {"master_level1_level1a", "master_level1a_level1b",
                            "master_level1b_level2", "masterlevel2merging",
                            "masterlevel3a",         "masterlevel4"};

// Stands in for the context reader and the level steps, recording every call.
class BatchProcessing : public ::testing::Test {
  protected:
    void SetUp() override {
        clearGlobals();
        setGlobal("INSTRUMENT_CONTEXT", Value("Ctx"));
        setGlobal("INSTRUMENT_PATH", Value("/data/Instruments/Ctx/"));
        setGlobal("GUI_ENABLE", Value(1.0));
        // The lambda captures the fixture, so TearDown has to uninstall it before the fixture is
        // destroyed.
        kelvara::installContextReader([this](const std::string& folder, const std::string& name) {
            calls.push_back("context " + folder + name);
            auto context = std::make_shared<kelvara::InstrumentContext>();
            context->error = static_cast<int>(contextError);
            return context;
        });
        kelvara::installLargeFileCutter(
            [this](const std::vector<std::string>&, const std::string&) {
                // Ignores its input and gives two pieces, so a cut file shows up as two runs of
                // the chain.
                calls.push_back("cut");
                return std::vector<std::string>{"a_1.raw", "a_2.raw"};
            });
        for (std::size_t s = 0; s < 6; ++s) {
            const std::string name = kStepNames[s];
            kelvara::installLevelStep(
                name,
                [this, name, s](const kelvara::LevelStepInput& a) -> kelvara::LevelStepResult {
                    // An argument that is not text is recorded as "[]", which keeps it apart from
                    // a real name.
                    const std::string in = a.fileName.isChar() ? a.fileName.text() : "[]";
                    const std::string dir = a.directory.isChar() ? a.directory.text() : "[]";
                    calls.push_back(name + " " + in + " " + dir + (a.context ? " context" : "") +
                                    (a.options.isEmpty() ? "" : " options"));
                    // Compared with the name this step receives, not the raw file: "a.raw+0" picks
                    // the second step of a.raw. The call is already recorded, so failing and
                    // throwing steps count in calls.
                    if (in == failOn) return {true, Value(), Value()};
                    if (in == throwOn) error("step broke");
                    // A step that made its file but not two of its other outputs.
                    return {false, Value(in + "+" + std::to_string(s)),
                            Value(dir + "/L" + std::to_string(s)), in == incompleteOn ? 2u : 0u};
                });
        }
    }
    void TearDown() override {
        platform::graphics::setBatchMode(false);
        // Installing an empty function takes the step out of the build, as the test of missing
        // levels also does.
        for (const char* n : kStepNames) kelvara::installLevelStep(n, {});
        kelvara::installContextReader({});
        kelvara::installLargeFileCutter({});
    }
    int run(const std::vector<std::string>& files, const std::string& level) {
        return kelvara::batchProcessing(Value::cellstrRow(files), Value("/raw"), Value(level));
    }

    std::vector<std::string> calls;
    double contextError = 0;
    std::string failOn, throwOn, incompleteOn;
    CapturePrint out;
};

TEST_F(BatchProcessing, EmptyListOnlyAnnouncesItself) {
    EXPECT_EQ(run({}, "4"), 0);
    EXPECT_EQ(out.text(), "Batch Processing started.\n");
    EXPECT_TRUE(calls.empty());
    // With no files the run ends before GUI_ENABLE is switched off; a run with files leaves it at
    // 0.
    EXPECT_EQ(getGlobal("GUI_ENABLE").scalarValue(), 1);
}

TEST_F(BatchProcessing, EachFileRunsItsChainBeforeTheNext) {
    EXPECT_EQ(run({"a.raw", "b.raw"}, "2"), 0);
    // The context is read once for both files and goes only to the first step. After that a step
    // gets what the one before returned: a.raw in /raw, a.raw+0 in /raw/L0, a.raw+0+1 in
    // /raw/L0/L1.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "context /data/Instruments/Ctx/Ctx.cfs",
                         "master_level1_level1a a.raw /raw context",
                         "master_level1a_level1b a.raw+0 /raw/L0",
                         "master_level1b_level2 a.raw+0+1 /raw/L0/L1",
                         "master_level1_level1a b.raw /raw context",
                         "master_level1a_level1b b.raw+0 /raw/L0",
                         "master_level1b_level2 b.raw+0+1 /raw/L0/L1",
                     }));
    EXPECT_EQ(getGlobal("GUI_ENABLE").scalarValue(), 0);
    EXPECT_EQ(out.text(), "Batch Processing started.\nBatch Processing completed.\n");
}

TEST_F(BatchProcessing, MulticastStopsAtLevelTwoAndLevelFourGetsAllProducts) {
    setGlobal("MULTICAST", Value("ON"));
    EXPECT_EQ(run({"a.raw"}, "4"), 0);
    // The context read and three steps; without multicast it is the context read and all six
    // steps, 7 calls.
    EXPECT_EQ(calls.size(), 4u);
    calls.clear();
    setGlobal("MULTICAST", Value("on"));  // compared exactly
    EXPECT_EQ(run({"a.raw"}, "4"), 0);
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls.back(), "masterlevel4 a.raw+0+1+2+3+4 /raw/L0/L1/L2/L3/L4 options");
}

TEST_F(BatchProcessing, CuttingOnlyWhenParsingIsExactlyOne) {
    setGlobal("PARSE_ENABLE", Value(1.0));
    run({"a.raw"}, "1a");
    EXPECT_EQ(calls[0], "cut");
    EXPECT_EQ(calls.size(), 4u);  // cut, context, two pieces
    calls.clear();
    // A row of two ones is not the scalar 1, so the file goes to the first step uncut.
    setGlobal("PARSE_ENABLE", Value::row({1, 1}));
    run({"a.raw"}, "1a");
    EXPECT_NE(calls[0], "cut");
}

TEST_F(BatchProcessing, AFailedFileIsNamedAndTheOthersGoOn) {
    failOn = "a.raw+0";  // the Level 1b step gives up on the first file
    throwOn = "c.raw";   // the Level 1a step breaks on the third
    EXPECT_EQ(run({"a.raw", "b.raw", "c.raw"}, "2"), 1);
    // The failed step ends that file's chain: Level 2 is not called with what it returned.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[2], "master_level1a_level1b a.raw+0 /raw/L0");
    EXPECT_EQ(calls[3], "master_level1_level1a b.raw /raw context");
    EXPECT_EQ(calls[5], "master_level1b_level2 b.raw+0+1 /raw/L0/L1");
    EXPECT_EQ(calls[6], "master_level1_level1a c.raw /raw context");
    EXPECT_NE(out.text().find("batchProcessing: c.raw: Level 1a processing of c.raw stopped: step "
                              "broke\n"),
              std::string::npos)
        << out.text();
    // The summary gives the raw names, in list order, whichever step failed.
    EXPECT_NE(out.text().find("batchProcessing: 2 of 3 files failed: a.raw, c.raw\n"),
              std::string::npos);
    EXPECT_NE(out.text().find("Batch Processing completed with errors.\n"), std::string::npos);
    EXPECT_EQ(out.text().find("Batch Processing completed.\n"), std::string::npos);
}

// Outputs a step could not write fail the run but not the file's chain: its level file is there.
TEST_F(BatchProcessing, OutputsAStepCouldNotWriteFailTheRunAndTheChainGoesOn) {
    incompleteOn = "a.raw+0+1";  // the Level 2 step of the first file
    EXPECT_EQ(run({"a.raw", "b.raw"}, "3a"), 1);
    // The context read and five steps for both files. Index 5 is the last step of a.raw, reached
    // although its Level 2 step reported two missing outputs.
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[5], "masterlevel3a a.raw+0+1+2+3 /raw/L0/L1/L2/L3");
    EXPECT_NE(out.text().find(
                  "batchProcessing: 2 outputs of 1 of 2 files could not be written: a.raw (2)\n"),
              std::string::npos)
        << out.text();
    EXPECT_EQ(out.text().find("files failed"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("Batch Processing completed with errors.\n"), std::string::npos);
    // Each run counts its own.
    incompleteOn.clear();
    // Output gathers across runs, so it is emptied to look at the second run alone.
    out.clear();
    EXPECT_EQ(run({"a.raw"}, "3a"), 0);
    EXPECT_TRUE(out.text().ends_with("Batch Processing completed.\n")) << out.text();
}

TEST_F(BatchProcessing, UnreadableContextRunsNoStep) {
    contextError = 1;
    EXPECT_EQ(run({"a.raw"}, "4"), 1);
    // The one call is the context read itself.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(out.text(), "Batch Processing started.\n");
}

TEST_F(BatchProcessing, LevelsThisBuildLacksEndTheChainAndFailTheRun) {
    kelvara::installLevelStep("masterlevel2merging", {});
    EXPECT_EQ(run({"a.raw"}, "3a"), 1);
    // The context read and Levels 1a, 1b and 2. The Level 3a step is still installed but is not
    // reached past the gap, and the run returns 1 though no step failed.
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_NE(out.text().find(
                  "batchProcessing: Level 2s processing is not available in this build; files are "
                  "processed up to Level 2.\n"),
              std::string::npos)
        << out.text();
    EXPECT_NE(out.text().find("Batch Processing completed with errors.\n"), std::string::npos);
}

}  // namespace
