// The level steps as the chain finds them in a build with every folder: each folder installs
// what the chain calls, a step left out is the undefined function it names, and a step handed
// what is not a file name says so as its entry by name does.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kelvara/app/chain_steps.h"
#include "kelvara/levelfile/level_step.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace {

using kelvara::chainSteps;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeError& e) {
        return e.message();
    }
    return "no error";
}

TEST(ChainRegistry, EveryFolderInstallsWhatTheChainCalls) {
    for (const kelvara::ChainStep& s : chainSteps()) {
        EXPECT_NE(kelvara::findLevelStep(s.entry), nullptr) << s.entry;
        if (!s.periodicEntry.empty()) {
            EXPECT_NE(kelvara::findLevelStep(s.periodicEntry), nullptr) << s.periodicEntry;
        }
        // The entry by name stays beside it.
        EXPECT_NE(platform::runtime::findEntryPoint(s.entry), nullptr) << s.entry;
    }
    EXPECT_NE(kelvara::findContextReader(), nullptr);
    EXPECT_NE(kelvara::findRecordingSplitter(), nullptr);
    EXPECT_NE(kelvara::findLargeFileCutter(), nullptr);
    for (const char* name : {"read_qnt_calfiles", "vaulxparser", "largefileparser"})
        EXPECT_TRUE(kelvara::chainFunctionAvailable(name)) << name;
}

TEST(ChainRegistry, WhatABuildLacksIsTheUndefinedFunctionItNames) {
    const kelvara::ChainStep& level2s = chainSteps()[3];
    struct Case {
        std::string name;
        std::function<std::function<void()>()> takeOut;  // gives what puts it back
        std::function<void()> call;
    };
    const Case cases[] = {
        {"masterlevel2merging",
         [&] {
             auto saved = kelvara::installLevelStep(level2s.entry, {});
             return [&level2s, saved] { kelvara::installLevelStep(level2s.entry, saved); };
         },
         [&] {
             kelvara::runStep(level2s, level2s.entry, Value("a_L2.hdf"), Value("/nowhere"), {}, {});
         }},
        {"read_qnt_calfiles",
         [] {
             auto saved = kelvara::installContextReader({});
             return [saved] { kelvara::installContextReader(saved); };
         },
         [] { kelvara::readContextTables(); }},
        {"vaulxparser",
         [] {
             auto saved = kelvara::installRecordingSplitter({});
             return [saved] { kelvara::installRecordingSplitter(saved); };
         },
         [] { kelvara::splitRecordings(Value("a.raw"), Value("/nowhere")); }},
        {"largefileparser",
         [] {
             auto saved = kelvara::installLargeFileCutter({});
             return [saved] { kelvara::installLargeFileCutter(saved); };
         },
         [] { kelvara::cutLargeFiles(Value::cellstrRow({"a.raw"}), Value("/nowhere")); }},
    };
    for (const Case& c : cases) {
        const auto putBack = c.takeOut();
        EXPECT_FALSE(kelvara::chainFunctionAvailable(c.name)) << c.name;
        EXPECT_EQ(errorOf(c.call), "Undefined function or variable '" + c.name + "'.");
        putBack();
        EXPECT_TRUE(kelvara::chainFunctionAvailable(c.name)) << c.name;
    }
}

// A failed step in the window's chain hands the next one its empty name.
TEST(ChainRegistry, AStepHandedNoFileNameSaysSoUnderItsOwnName) {
    Value options = Value::structArray(1, 1);
    options.setField("k_value", Value(1.0));
    for (std::size_t l = 1; l < chainSteps().size(); ++l) {
        const kelvara::ChainStep& s = chainSteps()[l];
        EXPECT_EQ(
            errorOf([&] { kelvara::runStep(s, s.entry, Value(), Value("/nowhere"), {}, options); }),
            std::string(s.entry) + ": file name and folder must be texts");
    }
}

}  // namespace
