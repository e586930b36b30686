// The chain and single-level buttons headless, with stand-ins for the level steps: the order of
// the steps, what each is handed, and the progress bar's fractions and texts.
#include "kelvara/app/processing_sequence.h"

#include "kelvara/app/batch_processing.h"
#include "kelvara/editing/editpro.h"
#include "kelvara/levelfile/level_rules.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "platform/runtime/file_names.h"

#include "window_test_support.h"

namespace kelvara::testing {
namespace {

// Runs the chain through localProcessingSequence and the single buttons through run(). A test
// queues the dialog answers first, since the run asks for them while it is under way, and then
// compares what was noted in `calls`, `fractions` and `progress`.
class ProcessingSequence : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        recordWaitbar();
        raw = root_ / "raw";
        // The two globals lead to the line "context /data/Instruments/Ctx/ Ctx.cfs" in `calls`:
        // the path as it stands, then the name with .cfs added.
        rt::setGlobal("INSTRUMENT_CONTEXT", Value("Ctx"));
        rt::setGlobal("INSTRUMENT_PATH", Value("/data/Instruments/Ctx/"));
    }
    // Queues the file dialog's answer: the folder, then every listed file.
    void chooseAll(const std::vector<std::string>& files, const std::string& ext = "") {
        for (const auto& f : files) writeFile(raw / (f + ext), "x");
        // The answer takes whatever rows the list shows when the dialog is open, not just `files`.
        // A second chooseAll in the same test therefore also picks up files an earlier one left in
        // `raw`, if the dialog lists them. Rows count from 1, hence i + 1.0. Presses queued after
        // this call answer the dialogs that come later, such as the one for the products.
        pg::scriptedUser().chooseFolder(raw.string()).then([] {
            const double src = pg::ScriptedUser::findControl("listbox1");
            std::vector<double> all;
            for (std::size_t i = 0; i < pg::get(src, "String").numel(); ++i) all.push_back(i + 1.0);
            pg::set(src, "Value", Value::row(all));
            pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdAdd"));
            pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdOK"));
        });
    }
    void run(const char* callback) {
        const auto fn = processingCallback(callback);
        // A failed ASSERT leaves this helper only, not the test that called it, so the checks
        // after run() are still carried out.
        ASSERT_TRUE(fn) << callback;
        fn(0, {Value(-1.0), Value(), Value()});
    }
    fs::path raw;
};

TEST_F(ProcessingSequence, EveryRecordingRunsItsLevelsBeforeTheNextWithEvenProgress) {
    // The map gives the recordings a raw file is split into. A file without an entry, like b.raw,
    // counts as one recording under its own name.
    recordings["a_1.raw"] = {"a_1_100000.raw", "a_1_110000.raw"};
    chooseAll({"a_1.raw", "b.raw"});
    localProcessingSequence({"1a", "1b", "2"});
    const std::string d = raw.string();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "context /data/Instruments/Ctx/ Ctx.cfs", "split a_1.raw",
                         "master_level1_level1a a_1_100000.raw " + d + " context",
                         "master_level1a_level1b a_1_100000.raw|1a " + d + "/1a",
                         "master_level1b_level2 a_1_100000.raw|1a|1b " + d + "/1a/1b",
                         "master_level1_level1a a_1_110000.raw " + d + " context",
                         "master_level1a_level1b a_1_110000.raw|1a " + d + "/1a",
                         "master_level1b_level2 a_1_110000.raw|1a|1b " + d + "/1a/1b",
                         "split b.raw", "master_level1_level1a b.raw " + d + " context",
                         "master_level1a_level1b b.raw|1a " + d + "/1a",
                         "master_level1b_level2 b.raw|1a|1b " + d + "/1a/1b"}));
    // Two raw files with four parts each, the parsing and three levels, make eighths. The two
    // recordings of a_1.raw share its three level parts, so each of their steps is worth half a
    // part: 1, 1.5, 2 for the first and 2.5, 3, 3.5 for the second. b.raw starts at 4/8 and moves
    // by whole parts. The leading zeros are the opening of the bar and the first parsing. Eighths
    // and their halves are exact in binary, so plain equality holds.
    EXPECT_EQ(fractions, (std::vector<double>{0, 0, 1 / 8., 1.5 / 8, 2 / 8., 2.5 / 8, 3 / 8.,
                                              3.5 / 8, 4 / 8., 5 / 8., 6 / 8., 7 / 8., 1}));
    EXPECT_EQ(progress.at(0), "open Processing");
    // The bar's texts carry a backslash before each underscore, whereas the names handed to the
    // steps above do not.
    EXPECT_EQ(progress.at(1), "Parsing File: a\\_1.raw");
    EXPECT_EQ(progress.at(2), "Level 1a processing File: a\\_1\\_100000.raw");
    EXPECT_EQ(progress.at(3), "Level 1b processing File: a\\_1\\_100000.raw|1a");
    EXPECT_EQ(progress.back(), "(bar only)");
    EXPECT_TRUE(pg::findall(pg::kRoot, {{"Tag", Value("TMWWaitbar")}}).empty());
}

TEST_F(ProcessingSequence, LevelThreeAAndFourRunOncePerRawFile) {
    recordings["log.raw"] = {"log_1.raw", "log_2.raw"};
    chooseAll({"log.raw", "one.raw"});
    pg::scriptedUser().press("Water_Prop").press("cmdOK");  // the products: all but one
    // "2S" is written with a capital here and "2s" in other tests; both must lead to the
    // masterlevel2merging step.
    localProcessingSequence({"1a", "1b", "2", "2S", "3a", "4"});
    std::vector<std::string> levels;
    // Cuts each call at its first blank, which leaves the step's name without its arguments.
    for (const auto& c : calls) levels.push_back(c.substr(0, c.find(' ')));
    // Level 2s still runs per recording: two from log.raw and one from one.raw. From Level 3a on
    // the count is per raw file: the two recordings of log.raw go together into one
    // masterlevel3aperiodic call, their names joined by "+", and the lone recording of one.raw
    // goes to masterlevel3a.
    EXPECT_EQ(std::count(levels.begin(), levels.end(), "masterlevel2merging"), 3);
    EXPECT_EQ(std::count(levels.begin(), levels.end(), "masterlevel3aperiodic"), 1);
    EXPECT_EQ(std::count(levels.begin(), levels.end(), "masterlevel3a"), 1);
    const std::string d = raw.string() + "/1a/1b/l2/ng";
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "masterlevel3aperiodic log_1.raw|1a|1b|l2|ng+log_2.raw|1a|1b|l2|ng " + d),
              calls.end());
    EXPECT_EQ(calls.back(), "masterlevel4 one.raw|1a|1b|l2|ng|3a " + d + "/3a options");
    EXPECT_EQ(fractions.back(), 1);
    // Counted from the end, the entries are the closing update, Level 4 of one.raw and, third, its
    // Level 3a.
    EXPECT_EQ(progress.at(progress.size() - 3), "Level 3a processing File: one.raw|1a|1b|l2|ng");
}

TEST_F(ProcessingSequence, NothingHappensWhenADialogIsCancelledOrTheContextCannotBeRead) {
    // An empty folder name stands for a cancelled file dialog. In the second run the files are
    // chosen and the products are cancelled. As `calls` stays empty both times, the context is
    // read only after both dialogs have been answered.
    pg::scriptedUser().chooseFolder("");
    localProcessingSequence({"1a", "1b", "2", "2s", "3a", "4"});
    chooseAll({"a.raw"});
    pg::scriptedUser().press("cmdCancel");
    localProcessingSequence({"1a", "1b", "2", "2s", "3a", "4"});
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(progress.empty());

    // The failed read itself is noted, but nothing follows it: the bar opens only once the context
    // has been read. With Level 1a alone no products are asked, so no further press is queued.
    contextError = 1;
    chooseAll({"a.raw"});
    localProcessingSequence({"1a"});
    EXPECT_EQ(calls, (std::vector<std::string>{"context /data/Instruments/Ctx/ Ctx.cfs"}));
    EXPECT_TRUE(progress.empty());
}

TEST_F(ProcessingSequence, ARawFileTheSplitterCannotOpenIsPassedOver) {
    recordings["bad.raw"] = {};
    chooseAll({"bad.raw", "good.raw"});
    localProcessingSequence({"1a", "1b", "2", "2s", "3a"});
    EXPECT_EQ(calls.at(1), "split bad.raw");
    EXPECT_EQ(calls.at(2), "split good.raw");
    // The blank at the end of the fourteen characters matters: without it "masterlevel3aperiodic"
    // would match as well.
    EXPECT_EQ(calls.back().substr(0, 14), "masterlevel3a ");
    EXPECT_EQ(fractions.back(), 1);
}

TEST_F(ProcessingSequence, LargeFilesAreCutOnlyWhenParsingIsEnabled) {
    rt::setGlobal("PARSE_ENABLE", Value(1.0));
    chooseAll({"big.raw"});
    localProcessingSequence({"1a"});
    // The cut comes before everything else, and the splitter is then handed the piece "big.raw.1"
    // in place of "big.raw".
    EXPECT_EQ(calls.at(0), "cut");
    EXPECT_EQ(calls.at(2), "split big.raw.1");
}

// A failed step ends its recording's chain (the next step would break on the empty name it
// returned), and so does a step that breaks; the next recording follows.
TEST_F(ProcessingSequence, AFailedStepEndsItsRecordingsChainAndTheNextRecordingFollows) {
    recordings["a.raw"] = {"r1.raw", "r2.raw", "r3.raw"};
    // This is the input of r1's Level 1b step, so r1 gets through Level 1a and fails at the next
    // step by its returned result, while r2 below fails by a thrown error.
    failOn = "r1.raw|1a";
    const LevelStep level1b = *findLevelStep("master_level1a_level1b");
    stand.replaceStep("master_level1a_level1b", [level1b](const LevelStepInput& in) {
        if (in.fileName.text() == "r2.raw|1a") rt::error("step broke");
        return level1b(in);
    });
    chooseAll({"a.raw"});
    localProcessingSequence({"1a", "1b", "2"});
    // context, split, r1 to 1b (which fails), r2 to 1a (its 1b breaks before it notes a call),
    // r3 to 2
    EXPECT_EQ(calls.at(3).substr(0, 30), "master_level1a_level1b r1.raw|");
    EXPECT_EQ(calls.at(4).substr(0, 29), "master_level1_level1a r2.raw ");
    EXPECT_EQ(calls.at(5).substr(0, 29), "master_level1_level1a r3.raw ");
    // Context and split make two, r1 adds two, r2 one and r3 three. A ninth call would mean that a
    // chain went on after its failure.
    EXPECT_EQ(calls.size(), 8u);
    EXPECT_EQ(fractions.back(), 1);
    EXPECT_TRUE(pg::findall(pg::kRoot, {{"Tag", Value("TMWWaitbar")}}).empty());
    // Both failures share one box. The entry for r2 ends with the text of the error it threw, and
    // r3, which went through, must not appear.
    const auto boxes = pg::findall(pg::kRoot, {{"Name", Value("Processing Failed")}});
    ASSERT_EQ(boxes.size(), 1u);
    std::string text;
    for (double t : pg::findall(boxes[0], {{"Style", Value("text")}}))
        for (const auto& l : pg::get(t, "String").cellTexts()) text += l + " ";
    EXPECT_NE(text.find("r1.raw: Level 1b processing of r1.raw|1a failed"), std::string::npos)
        << text;
    EXPECT_NE(text.find("r2.raw: Level 1b processing of r2.raw|1a failed: step broke"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("r3.raw"), std::string::npos) << text;
}

// Outputs the steps could not write are named on the console by the steps; the window says at
// the end of the run how many there were, for the chain and for a single level alike.
TEST_F(ProcessingSequence, OutputsTheStepsCouldNotWriteAreToldInABox) {
    const LevelStep level2s = *findLevelStep("masterlevel2merging");
    stand.replaceStep("masterlevel2merging", [level2s](const LevelStepInput& in) {
        LevelStepResult r = level2s(in);
        // Added to the count the inner step reports, so each Level 2s call raises the total by
        // two: two files give the 4 expected below, one file the 2.
        r.unwrittenOutputs += 2;
        return r;
    });
    const auto boxText = [] {
        std::string text;
        for (double box : pg::findall(pg::kRoot, {{"Name", Value("Outputs Not Written")}})) {
            for (double t : pg::findall(box, {{"Style", Value("text")}}))
                for (const auto& line : pg::get(t, "String").cellTexts()) text += line;
            // Removing the box after reading it lets the next call see just what its own run put
            // up.
            pg::deleteObject(box);
        }
        return text;
    };
    chooseAll({"a.raw", "b.raw"});
    localProcessingSequence({"1a", "1b", "2", "2s"});
    EXPECT_EQ(boxText(),
              "4 outputs asked for could not be written; the console names each one and why.");
    chooseAll({"c_L2.hdf"});
    run("cmdLevel2to2s_Callback");
    EXPECT_EQ(boxText(),
              "2 outputs asked for could not be written; the console names each one and why.");
    // A run whose outputs were all written shows none.
    chooseAll({"d.raw"});
    // This chain ends at Level 2, short of the wrapped Level 2s step, so nothing raises the count
    // and no box may appear.
    localProcessingSequence({"1a", "1b", "2"});
    EXPECT_EQ(boxText(), "");
}

TEST_F(ProcessingSequence, LevelFourButtonInMulticastModeStopsAtLevelTwoWithoutAskingProducts) {
    rt::setGlobal("MULTICAST", Value("ON"));
    chooseAll({"a.raw"});
    run("cmdLevel1to4_Callback");
    EXPECT_EQ(calls.back().substr(0, 22), "master_level1b_level2 ");
    // Context, split and Levels 1a, 1b and 2. No press for the products is queued in this half,
    // because the run ends before the levels that need them.
    EXPECT_EQ(calls.size(), 5u);

    // The comparison minds the case: "on" is not multicast mode, so the products are asked and the
    // chain goes up to Level 4.
    rt::setGlobal("MULTICAST", Value("on"));
    calls.clear();
    chooseAll({"a.raw"});
    pg::scriptedUser().press("cmdOK");
    run("cmdLevel1to4_Callback");
    EXPECT_EQ(calls.back().substr(0, 13), "masterlevel4 ");
}

TEST_F(ProcessingSequence, LevelOneAButtonCountsRecordingsAgainstRawFiles) {
    recordings["x.raw"] = {"x_1.raw", "x_2.raw", "x_3.raw"};
    chooseAll({"x.raw", "y.raw"});
    run("cmdLevel1to1a_Callback");
    // The fraction is the number of recordings already done over the number of raw files. Four
    // recordings against two files give 0, 0.5, 1 and 1.5, between the 0 of the opening and the
    // closing 1.
    EXPECT_EQ(fractions, (std::vector<double>{0, 0, 0.5, 1, 1.5, 1}));
    EXPECT_EQ(progress.at(1), "Processing Raw File: x\\_1.raw");
    EXPECT_EQ(calls.size(), 7u);  // context, two splits, four Level 1a steps
}

TEST_F(ProcessingSequence, SingleLevelButtonsRunTheirStepOnEachChosenFile) {
    // Level 3a to 4 with the context marked changed: read once, before the bar opens.
    rt::setGlobal("CONTEXT_CHANGE", Value(1.0));
    chooseAll({"s_L3a.hdf", "t_L3a.hdf", "u_L3a.hdf"});
    pg::scriptedUser().press("cmdOK");
    run("cmdLevel3ato4_Callback");
    EXPECT_EQ(calls.at(0), "context /data/Instruments/Ctx/ Ctx.cfs");
    EXPECT_EQ(calls.at(1), "masterlevel4 s_L3a.hdf " + raw.string() + " options");
    EXPECT_EQ(calls.at(3), "masterlevel4 u_L3a.hdf " + raw.string() + " options");
    // Here the file in hand is counted from 1, so the first of three already shows 1/3 and the
    // last shows 1, followed by the closing update. The Level 1a button above starts its first
    // file at 0 instead.
    EXPECT_EQ(fractions, (std::vector<double>{0, 1 / 3., 2 / 3., 1, 1}));
    EXPECT_EQ(progress.at(1), "Processing Level 3a File: s\\_L3a.hdf");

    // Level 2 to 2s without a context change reads no context; 1a to 1b never does.
    calls.clear();
    rt::setGlobal("CONTEXT_CHANGE", Value(0.0));
    chooseAll({"a_L2.hdf"});
    run("cmdLevel2to2s_Callback");
    rt::setGlobal("CONTEXT_CHANGE", Value(1.0));
    chooseAll({"a_L1a.hdf"});
    run("cmdLevel1ato1b_Callback");
    // `calls` was not cleared between the two runs, so one comparison covers both, and a context
    // read in either would show up as an extra entry.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"masterlevel2merging a_L2.hdf " + raw.string(),
                                        "master_level1a_level1b a_L1a.hdf " + raw.string()}));
    // Cancelling the products asks nothing further.
    calls.clear();
    chooseAll({"s_L3a.hdf"});
    pg::scriptedUser().press("cmdCancel");
    run("cmdLevel3ato4_Callback");
    // Not even the context is read, so the products are asked before any reading or processing
    // starts.
    EXPECT_TRUE(calls.empty());
}

// Closing the progress window ends the run with the waitbar's error; a box tells the user how
// far the run got, so a stopped run never looks finished.
TEST_F(ProcessingSequence, ClosingTheProgressWindowStopsTheRunAndSaysHowFarItGot) {
    // SetUp installed a bar that only records. This test needs the drawn one, because there must
    // be a window that can be deleted in mid-run.
    stand.progressBar() = kelvara::drawnProgressBar();
    struct Case {
        const char* callback;  // empty: the chain to Level 1b
        std::string closeIn;   // the step call during which the user closes the bar
        const char* box;
    };
    // The bar disappears after the step has done its work, and the run notices at its next update,
    // so the file in hand still counts as done: c.raw is the third, b.raw the second. For d.raw
    // just the closing update is left, and that one stops the run too, with 4 of 4.
    const Case cases[] = {
        {"cmdLevel1to1a_Callback", "master_level1_level1a c.raw",
         "The progress window was closed, so processing stopped after 3 of 4 files."},
        {"", "master_level1a_level1b b.raw|1a",
         "The progress window was closed, so processing stopped after 2 of 4 files."},
        {"cmdLevel1to1a_Callback", "master_level1_level1a d.raw",
         "The progress window was closed, so processing stopped after 4 of 4 files."},
    };
    std::map<std::string, LevelStep> steps;
    for (const char* step : {"master_level1_level1a", "master_level1a_level1b"})
        steps.emplace(step, *findLevelStep(step));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeIn);
        calls.clear();
        for (const auto& entry : steps) {
            const LevelStep inner = entry.second;
            stand.replaceStep(entry.first, [this, inner, c](const LevelStepInput& in) {
                LevelStepResult r = inner(in);
                // The inner step has to run first, since it adds the call that is looked at here.
                // The added blank makes the file name match in full.
                if (calls.back().rfind(c.closeIn + " ", 0) == 0)
                    for (double h : pg::findall(pg::kRoot, {{"Tag", Value("ZQVWaitbar")}}))
                        pg::deleteObject(h);
                return r;
            });
        }
        chooseAll({"a.raw", "b.raw", "c.raw", "d.raw"});
        try {
            if (*c.callback)
                run(c.callback);
            else
                localProcessingSequence({"1a", "1b"});
            // Reached only if nothing was thrown; either way the checks below are carried out.
            ADD_FAILURE() << "the run went on";
        } catch (const rt::RuntimeError& e) {
            EXPECT_EQ(e.message(), "Couldn't find waitbar handles.");
        }
        std::string lastStep;
        for (const auto& call : calls)
            if (call.rfind("master", 0) == 0) lastStep = call;
        // The last step noted is the one during which the bar was closed, which shows that no
        // other step was started afterwards.
        EXPECT_EQ(lastStep.rfind(c.closeIn + " ", 0), 0u) << lastStep;
        const auto boxes = pg::findall(pg::kRoot, {{"Name", Value("Processing Stopped")}});
        ASSERT_EQ(boxes.size(), 1u);
        std::string text;
        for (double t : pg::findall(boxes[0], {{"Style", Value("text")}}))
            for (const auto& line : pg::get(t, "String").cellTexts()) text += line;
        EXPECT_EQ(text, c.box);
        pg::deleteObject(boxes[0]);
    }
}

// A cast processed before up to Level 4 is run again and stops part-way: the later levels an
// earlier run made from its old files must not pass for this run's, in batch and in the window.
class RunAgain : public ProcessingSequence {
  protected:
    struct Case {
        const char* level;   // the level asked for
        const char* failOn;  // the input the failing step gives up on
        // Levels whose old file is deleted, whose old file stays but is reported as not from this
        // run, and whose file is written anew. A level in none of the lists keeps its old file
        // without a word.
        std::vector<std::string> removed, named, made;
    };
    // Once the run has made something new, old files from the failed level up to the level asked
    // for are removed, and those beyond it are only named. In the second case Level 2 fails and 2s
    // was asked for: 2 and 2s go, 3a and 4 are named.
    static inline const std::vector<Case> kCases = {
        {"4", "c_L1b.hdf", {"2", "2s", "3a", "4"}, {}, {"1a", "1b"}},
        {"2s", "c_L1b.hdf", {"2", "2s"}, {"3a", "4"}, {"1a", "1b"}},
        {"3a", "c_L2s.hdf", {"3a"}, {"4"}, {"1a", "1b", "2", "2s"}},
        // Nothing made anew: the earlier run's files still belong together.
        {"4", "c.raw", {}, {}, {}},
    };
    // The steps write each level's file under the chain's names and folders; the one handed
    // `failOn` gives up with a line saying so.
    void writingSteps(const std::string& failOn) {
        const auto steps = chainSteps();
        for (std::size_t s = 0; s < steps.size(); ++s)
            stand.replaceStep(std::string(steps[s].entry), [failOn, s](const LevelStepInput& a) {
                const std::string level(chainSteps()[s].level);
                // After a failure the result holds an empty value instead of a name. Reading that
                // as an empty text makes a step that is wrongly run after a failed one give up as
                // well, instead of breaking.
                const std::string in = a.fileName.isChar() ? a.fileName.text() : "";
                if (in.empty() || in == failOn) {
                    // The line is more than a trace: the window test expects it in the box as the
                    // reason for the failure.
                    rt::printLine("stand-in: Level " + level + " gave up on " + in);
                    return LevelStepResult{true, Value(), Value()};
                }
                // The first step turns c.raw into c_L1a.hdf; the later ones derive their name from
                // the input, so c_L1a.hdf leads to c_L1b.hdf. These must agree with levelFile(),
                // which the checks use to find the files.
                const std::string out = s == 0 ? fs::path(in).stem().string() + "_L1a.hdf"
                                               : levelfile::outputName(in, level);
                fs::path dir = a.directory.text();
                // With dynamic files the output folder follows from the level the input belongs to
                // and the level being made; otherwise the input's folder is kept. The folder is
                // returned so that the next step starts from it.
                if (rt::getGlobal("DYNAMIC_FILES").isTrue())
                    dir = levelfile::levelFolders(dir.string(),
                                                  s == 0 ? "raw" : chainSteps()[s - 1].level, level)
                              .output;
                writeFile(dir / out, "new");
                return LevelStepResult{false, Value(out), Value(dir.string())};
            });
    }
    fs::path levelFile(const std::string& level, bool dynamic) const {
        const fs::path dir = dynamic ? raw.parent_path() / levelfile::levelRule(level).folder : raw;
        return dir / ("c_L" + level + ".hdf");
    }
    // The earlier run's files, an hour old, and files of the user and of another cast beside them.
    void earlierRun(bool dynamic) {
        // Clears the whole folder above `raw`, so a test has to point `raw` at root_/cruise/Raw
        // Files first; with the value from SetUp this would wipe root_ itself. Raw files go too
        // and must be written after this call.
        fs::remove_all(raw.parent_path());
        for (const char* level : {"1a", "1b", "2", "2s", "3a", "4"}) {
            const fs::path p = levelFile(level, dynamic);
            writeFile(p, "old");
            fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
            // Near misses for the removal: the same level of cast d, and a name that merely begins
            // with the file's own name. Both must survive in every case.
            writeFile(p.parent_path() / ("d_L" + std::string(level) + ".hdf"), "other cast");
            writeFile(p.string() + ".bak", "user's copy");
        }
    }
    // What became of the files, against the case; `lines` holds what the run told.
    void check(const Case& c, bool dynamic, const std::string& lines, const std::string& how) {
        for (const char* level : {"1a", "1b", "2", "2s", "3a", "4"}) {
            const fs::path p = levelFile(level, dynamic);
            const auto in = [&](const std::vector<std::string>& v) {
                return std::find(v.begin(), v.end(), level) != v.end();
            };
            const std::string what =
                how + (dynamic ? " dynamic " : " ") + c.level + " " + c.failOn + ": " + p.string();
            if (in(c.removed)) {
                EXPECT_FALSE(fs::exists(p)) << what;
                EXPECT_NE(lines.find("removed " + p.string() + ": an earlier run made it"),
                          std::string::npos)
                    << what << "\n"
                    << lines;
            } else {
                // Covers both the files made anew and the ones left alone, told apart by their
                // content.
                EXPECT_EQ(readFile(p), in(c.made) ? "new" : "old") << what;
            }
            // Checked in both directions: the notice must be there for the named levels and must
            // be missing for the others, the removed ones included.
            EXPECT_EQ(lines.find(p.string() + " is not from this run") != std::string::npos,
                      in(c.named))
                << what << "\n"
                << lines;
            EXPECT_EQ(readFile(p.parent_path() / ("d_L" + std::string(level) + ".hdf")),
                      "other cast")
                << what;
            EXPECT_EQ(readFile(p.string() + ".bak"), "user's copy") << what;
        }
    }
};

TEST_F(RunAgain, ABatchRunThatStopsRemovesTheLaterLevelsItWouldHaveReplacedAndNamesTheRest) {
    for (const bool dynamic : {false, true})
        for (const Case& c : kCases) {
            raw = root_ / "cruise" / "Raw Files";
            earlierRun(dynamic);
            writeFile(raw / "c.raw", "x");
            rt::setGlobal("DYNAMIC_FILES", Value(dynamic ? 1.0 : 0.0));
            writingSteps(c.failOn);
            rt::CapturePrint out;
            EXPECT_EQ(
                batchProcessing(Value::cellstrRow({"c.raw"}), Value(raw.string()), Value(c.level)),
                1);
            check(c, dynamic, out.text(), "batch");
            // Switched off again so that batch mode does not carry over into the next round or a
            // later test.
            pg::setBatchMode(false);
        }
}

TEST_F(RunAgain, TheWindowsChainNamesTheCastAndTheStepInABoxAndSettlesTheLaterLevelsAlike) {
    for (const bool dynamic : {false, true})
        for (const Case& c : kCases) {
            raw = root_ / "cruise" / "Raw Files";
            earlierRun(dynamic);
            rt::setGlobal("DYNAMIC_FILES", Value(dynamic ? 1.0 : 0.0));
            writingSteps(c.failOn);
            chooseAll({"c.raw"});
            // Only a run up to Level 4 asks for the products; a press queued for the other cases
            // would be left without a dialog.
            if (std::string(c.level) == "4") pg::scriptedUser().press("cmdOK");
            std::vector<std::string> levels;
            for (const auto& l : chainSteps()) {
                levels.emplace_back(l.level);
                // Leaves after adding the level, so the level asked for is part of the list: "2s"
                // gives 1a, 1b, 2 and 2s.
                if (l.level == c.level) break;
            }
            rt::CapturePrint out;
            localProcessingSequence(levels);
            // The shown boxes the run left, as their text reads.
            std::vector<std::string> boxes;
            for (double box : pg::findall(pg::kRoot, {{"Type", Value("figure")}})) {
                // Figures without a dialog kind are other windows and are passed over.
                if (!pg::getappdata(box, pg::kDialogKindKey).isText()) continue;
                EXPECT_EQ(pg::get(box, "Visible").text(), "on");
                std::string text = pg::get(box, "Name").text() + ":";
                for (double t : pg::findall(box, {{"Style", Value("text")}}))
                    for (const auto& line : pg::get(t, "String").cellTexts()) text += " " + line;
                boxes.push_back(text);
                pg::deleteObject(box);
            }
            // One box has to hold both the failure and what became of the later levels; a second
            // box would fail here.
            ASSERT_EQ(boxes.size(), 1u) << c.level << " " << c.failOn << "\n" << out.text();
            const std::string failedLevel = std::string(c.failOn) == "c.raw"       ? "1a"
                                            : std::string(c.failOn) == "c_L1b.hdf" ? "2"
                                                                                   : "3a";
            EXPECT_NE(boxes[0].find("Processing Failed: "), std::string::npos) << boxes[0];
            EXPECT_NE(boxes[0].find("c.raw: Level " + failedLevel + " processing of " + c.failOn +
                                    " failed: stand-in: Level " + failedLevel + " gave up on " +
                                    c.failOn),
                      std::string::npos)
                << boxes[0];
            // The box tells what the console tells.
            check(c, dynamic, boxes[0], "window box");
            check(c, dynamic, out.text(), "window console");
        }
}

// Cancel in the profile editor ends the cast's Level 2 step: the window says so at the end of
// the run, naming the cast, the step and why, beside the console line; the next cast goes on.
TEST_F(RunAgain, ACastCancelledInTheProfileEditorIsToldInTheWindow) {
    raw = root_ / "cruise" / "Raw Files";
    fs::remove_all(raw.parent_path());
    // No file has an empty name, so none of the steps gives up on a real input; only Level 2 is
    // replaced below.
    writingSteps("");
    // The Level 2 step edits each cast by hand, as it does with automatic editing off.
    stand.replaceStep("master_level1b_level2", [](const LevelStepInput& a) {
        const std::vector<double> vel(30, 0.5), tilt(30, 2), pres = [] {
            std::vector<double> p;
            for (int i = 0; i < 30; ++i) p.push_back(-0.5 * i);
            return p;
        }();
        const std::string in = a.fileName.text();
        const auto r = editpro(Value("S7"), Value("C1"), Value(in.substr(0, 1)), vel, tilt, pres);
        // A first record of 0 means that no records were chosen, and the step reports that as its
        // failure.
        if (r.first_rec == 0) return LevelStepResult{true, Value(), Value()};
        const std::string out = levelfile::outputName(in, "2");
        writeFile(fs::path(a.directory.text()) / out, "new");
        return LevelStepResult{false, Value(out), a.directory};
    });
    chooseAll({"a.raw", "b.raw"});
    // The person cancels the first cast's editor and confirms the second's.
    pg::scriptedUser().press("Cancel").press("Confirm");
    rt::CapturePrint out;
    localProcessingSequence({"1a", "1b", "2"});
    // Nothing left over means that the editor was opened for both casts, the second one after the
    // first had been cancelled.
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    const std::string line =
        "editpro: cruise C1, station S7, cast a: the profile editor was "
        "cancelled or closed without Confirm; no records were chosen, so no "
        "Level 2 file is written for this cast";
    EXPECT_NE(out.text().find(line), std::string::npos) << out.text();
    const auto boxes = pg::findall(pg::kRoot, {{"Name", Value("Processing Failed")}});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(pg::get(boxes[0], "Visible").text(), "on");
    std::string text;
    for (double t : pg::findall(boxes[0], {{"Style", Value("text")}}))
        for (const auto& l : pg::get(t, "String").cellTexts()) text += l + " ";
    EXPECT_NE(text.find("a.raw: Level 2 processing of a_L1b.hdf failed: " + line),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("b.raw"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(raw / "b_L2.hdf"));
    EXPECT_FALSE(fs::exists(raw / "a_L2.hdf"));
}

TEST_F(ProcessingSequence, CloseGraphsSkipsGraphsClosedByHand) {
    const double a = pg::create("figure"), b = pg::create("figure"), c = pg::create("figure");
    // The handle of b stays in the list below although its figure is gone, and the callback has to
    // get past it to reach c.
    pg::deleteObject(b);
    rt::setGlobal("MC_GRAPH_FIGURES", Value::row({a, b, c}));
    run("cmdCloseGraphs_Callback");
    EXPECT_FALSE(pg::isHandle(a));
    EXPECT_FALSE(pg::isHandle(c));
    EXPECT_TRUE(rt::getGlobal("MC_GRAPH_FIGURES").isEmpty());
    // The list is empty by now, and a second press must cope with that.
    run("cmdCloseGraphs_Callback");
}

}  // namespace
}  // namespace kelvara::testing
