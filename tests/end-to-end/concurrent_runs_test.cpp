// Batch runs started together on one raw folder, with the same context or with two, dynamic files
// on and off. Each cast is worked on by one run at a time: a run leaves a cast another run holds
// with a line and does not count it as failed, and every cast's files end as a lone run of one
// of the contexts that processed it leaves them, never one run's header over another's data.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime/matfile.h"
#include "sim/sample.h"
#include "tests/end-to-end/cruise_folder.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::Cruise;
using kelvara::testing::cruiseOf;
using kelvara::testing::ProgramRun;
using kelvara::testing::runProgram;

namespace concurrent_runs {
namespace {

const char* const kContexts[] = {"SimProfiler", "SimProfilerB"};
const char* const kCasts[] = {"cast01", "cast02"};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ConcurrentRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_concurrent_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove_all(root); }

    // A fresh folder holding both contexts (the same instruments under two names) and two short
    // casts.
    void fresh(bool dynamicFiles) {
        fs::remove_all(root);
        fs::create_directories(root / "work");
        for (const char* context : kContexts) {
            sim::Sample sample{
                .casts = 2, .tiltedCast = false, .soakedCast = false, .restartingCast = false};
            sample.contextName = context;
            sim::writeSample(root / "appdata",
                             context == kContexts[0] ? raw() : root / "unused raw", sample);
        }
        platform::runtime::matSave(
            (root / "appdata" / "Kelvara 8.0" / "options.mat").string(),
            {{"parse_enable", platform::runtime::Value(0.0)},
             {"parse_size", platform::runtime::Value(1.0)},
             {"dynamic_files", platform::runtime::Value(dynamicFiles ? 1.0 : 0.0)}});
    }
    fs::path raw() const { return root / "raw"; }
    ProgramRun kelvara(const std::string& context) const {
        return runProgram(KELVARA_EXE,
                          {"-I", context, "-P", "SimStandard", "-R", raw().string(), "-L", "4"},
                          {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }
    // The files of one cast in a cruise folder.
    static std::map<std::string, std::string> castFiles(const Cruise& c, const std::string& cast) {
        std::map<std::string, std::string> out;
        for (const auto& [path, text] : c.files)
            if (fs::path(path).filename().string().starts_with(cast)) out[path] = text;
        return out;
    }
    fs::path root;
};

TEST_F(ConcurrentRuns, EachCastIsOneRunsWholeAndTheOthersLeaveItWithALine) {
    KELVARA_NEED_HDP();
    for (const bool dynamicFiles : {true, false}) {
        // What a lone run of each context leaves.
        std::map<std::string, Cruise> lone;
        for (const char* context : kContexts) {
            fresh(dynamicFiles);
            const ProgramRun run = kelvara(context);
            ASSERT_EQ(run.status, 0) << run.output;
            lone[context] = cruiseOf(raw());
        }
        ASSERT_NE(castFiles(lone[kContexts[0]], "cast01"), castFiles(lone[kContexts[1]], "cast01"));

        // Few trials, to keep the test short: the same context once, and the two alternating.
        std::vector<std::vector<std::string>> trials = {
            {"SimProfiler", "SimProfilerB", "SimProfiler", "SimProfilerB"}};
        if (dynamicFiles) trials.push_back({"SimProfilerB", "SimProfilerB"});
        for (const auto& contexts : trials) {
            SCOPED_TRACE(std::string(dynamicFiles ? "dynamic files, " : "") +
                         std::to_string(contexts.size()) + " runs of " + contexts.back());
            fresh(dynamicFiles);
            std::vector<std::future<ProgramRun>> started;
            for (const std::string& context : contexts)
                started.push_back(
                    std::async(std::launch::async, [&, context] { return kelvara(context); }));
            std::vector<ProgramRun> runs;
            for (auto& f : started) runs.push_back(f.get());
            const Cruise after = cruiseOf(raw());
            for (const char* cast : kCasts) {
                SCOPED_TRACE(cast);
                // Every run either processed the cast or left it to another with one line.
                std::vector<std::string> processedBy;
                for (std::size_t r = 0; r < runs.size(); ++r) {
                    const std::string& out = runs[r].output;
                    EXPECT_EQ(runs[r].status, 0) << out;
                    const bool processed =
                        has(out, std::string("(Level 1a) Reading File: ") + cast + ".raw");
                    const bool left = has(out, std::string("batchProcessing: ") + cast) &&
                                      has(out,
                                          " is being processed by another run; it is left "
                                          "to that run\n");
                    EXPECT_NE(processed, left) << out;
                    if (processed) processedBy.push_back(contexts[r]);
                }
                ASSERT_FALSE(processedBy.empty());
                // Its files are those of a lone run of a context that processed it.
                const auto files = castFiles(after, cast);
                bool matches = false;
                for (const std::string& context : processedBy)
                    matches = matches || files == castFiles(lone[context], cast);
                EXPECT_TRUE(matches);
                EXPECT_EQ(files.size(), castFiles(lone[kContexts[0]], cast).size());
            }
            EXPECT_EQ(after.hidden, std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace concurrent_runs
