// The step table drives batch mode and the processing buttons: taking any one step out of the
// build ends batch runs before it and switches off exactly the buttons that need it.
#include "kelvara/app/chain_steps.h"

#include "kelvara/app/batch_processing.h"
#include "kelvara/app/setprocessingstate.h"
#include "window_test_support.h"

namespace kelvara::testing {
namespace {

// Takes step names, levels and button tags from chainSteps() instead of listing them, so the tests
// follow a change to the table.
class ChainTable : public WindowTest {
  protected:
    void TearDown() override {
        pg::setBatchMode(false);
        WindowTest::TearDown();
    }
    // The step functions batch mode called, in order.
    std::vector<std::string> batchSteps(const std::string& level) {
        // The calls are emptied here because one test runs this many times and compares a single
        // run's steps.
        rt::setGlobal("INSTRUMENT_CONTEXT", Value("Ctx"));
        rt::setGlobal("INSTRUMENT_PATH", Value("/data/Instruments/Ctx/"));
        calls.clear();
        rt::CapturePrint quiet;
        kelvara::batchProcessing(Value::cellstrRow({"a.raw"}), Value("/raw"), Value(level));
        batchOutput = quiet.text();
        std::vector<std::string> steps;
        // A record starts with the function's name, then a blank and its arguments, so the text
        // before the first blank is the step. The context read is not a step and is left out.
        for (const auto& c : calls)
            if (c.rfind("context", 0) != 0) steps.push_back(c.substr(0, c.find(' ')));
        return steps;
    }
    std::string batchOutput;
};

TEST_F(ChainTable, BatchRunsTheStepsInTableOrderUpToTheOneAThisBuildLacks) {
    const auto steps = chainSteps();
    std::vector<std::string> all;
    for (const auto& s : steps) all.emplace_back(s.entry);
    EXPECT_EQ(batchSteps(std::string(steps.back().level)), all);
    EXPECT_EQ(batchSteps(std::string(steps[1].level)), (std::vector<std::string>{all[0], all[1]}));

    // Starts at 1 because the message names the level before the missing one, and the first step
    // has none.
    for (std::size_t k = 1; k < steps.size(); ++k) {
        // Lives for one pass only: the next pass expects this step to run again, so the removal
        // has to end with the scope. With k = 2 the run must call just the first two entries.
        EntryStandIns without;
        without.remove(std::string(steps[k].entry));
        EXPECT_EQ(batchSteps(std::string(steps.back().level)),
                  std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(k)))
            << steps[k].level;
        EXPECT_NE(batchOutput.find("Level " + std::string(steps[k].level) +
                                   " processing is not available in this build; files are "
                                   "processed up to Level " +
                                   std::string(steps[k - 1].level) + "."),
                  std::string::npos)
            << batchOutput;
    }
}

TEST_F(ChainTable, AButtonIsOffExactlyWhenAStepItRunsIsMissing) {
    const auto steps = chainSteps();
    const double fig = pg::create("figure");
    Value handles;
    // A step may lack either button; an empty tag gets no control and is skipped in the checks
    // too.
    for (const auto& s : steps)
        for (std::string_view tag : {s.chainButton, s.singleButton})
            if (!tag.empty())
                handles.setField(std::string(tag),
                                 Value(pg::create("uicontrol", {{"Parent", Value(fig)}})));
    // With instrument and parameters both marked as loaded, a missing step is the only reason left
    // for a button to be off.
    rt::setGlobal("LOADED_INSTRUMENT", Value(1.0));
    rt::setGlobal("LOADED_PARAMETERS", Value(1.0));
    auto enabled = [&](std::string_view tag) {
        return pg::get(handles.field(std::string(tag)).scalarValue(), "Enable").text() == "on";
    };

    for (std::size_t k = 0; k < steps.size(); ++k) {
        EntryStandIns without;
        without.remove(std::string(steps[k].entry));
        setprocessingstate(handles);
        for (std::size_t l = 0; l < steps.size(); ++l) {
            if (!steps[l].chainButton.empty()) {
                // A chain button runs all steps up to its own, so it needs every one of them: with
                // step 2 missing, buttons 0 and 1 are on and those from 2 up are off.
                EXPECT_EQ(enabled(steps[l].chainButton), l < k)
                    << steps[l].chainButton << " without " << steps[k].entry;
            }
            if (!steps[l].singleButton.empty()) {
                // A single button needs its own step alone.
                EXPECT_EQ(enabled(steps[l].singleButton), l != k)
                    << steps[l].singleButton << " without " << steps[k].entry;
            }
        }
    }
}

}  // namespace
}  // namespace kelvara::testing
