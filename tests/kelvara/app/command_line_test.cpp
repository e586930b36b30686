// The kelvara binary's command line, run as a user would run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/runtime/matfile.h"
#include "tests/support/parameter_set.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::runProgram;
using platform::runtime::Value;

namespace {

const std::string kUsage =
    "Useage: Kelvara -I Intrument Context Name -P Processing Parameters Name -R Raw Data Directory "
    "-L "
    "1a|1b|2|2s|3a|4\n";

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_cli_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "appdata" / "Kelvara 8.0" / "Processing Parameters");
        fs::create_directories(root / "raw");
        fs::create_directories(root / "work");
    }
    void TearDown() override { fs::remove_all(root); }

    kelvara::testing::ProgramRun run(const std::vector<std::string>& args) {
        return runProgram(KELVARA_EXE, args, {{"APPDATA", (root / "appdata").string()}},
                          (root / "work").string());
    }

    // A set holding the parameters that have no default.
    void writeParameterSet(const std::string& name) {
        const auto vars = kelvara::testing::parametersWithoutDefaults();
        platform::runtime::matSave(
            (root / "appdata" / "Kelvara 8.0" / "Processing Parameters" / (name + ".mat")).string(),
            vars);
    }

    fs::path root;
};

TEST_F(CommandLine, HelpPrintsTheUsageExactly) {
    const auto r = run({"-H"});
    EXPECT_EQ(r.output, kUsage);
    EXPECT_EQ(r.status, 0);
}

TEST_F(CommandLine, OtherWordsAreFunctionNamesCalledInATrap) {
    auto r = run({"-h"});
    EXPECT_EQ(r.output, "Undefined function or variable '-h'.\n");
    EXPECT_EQ(r.status, 1);  // a word that names nothing is a wrong command
    // A local function asked for the one result the start-up wants fails on its outputs.
    r = run({"SetApplicationDataPath", "x"});
    EXPECT_EQ(
        r.output,
        "Run-time Error: File: kelvara/SetApplicationDataPath Line: 220 Column: 1 The function "
        "\"kelvara/SetApplicationDataPath\" was called with more than the declared number of "
        "outputs "
        "(0).\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(CommandLine, MisplacedWordsPrintTheUsage) {
    writeParameterSet("Coastal");
    struct Case {
        std::vector<std::string> args;
        int usages;
        int status;
        bool exception;
    } cases[] = {
        // No -R, no -L: nothing asked can be done.
        {{"-I", "Ctx", "-P", "Coastal"}, 2, 1, false},
        // A level that is none of the six.
        {{"-I", "Ctx", "-P", "Coastal", "-R", (root / "raw").string(), "-L", "5"}, 1, 1, false},
        // -R and -P swapped: both out of place, then the batch run meets no folder.
        {{"-I", "Ctx", "-R", (root / "raw").string(), "-P", "Coastal", "-L", "4"}, 2, 1, true},
        // -I alone: the context word does not exist.
        {{"-I"}, 0, 1, true},
        // A parameter set that does not exist.
        {{"-I", "Ctx", "-P", "Missing"}, 0, 1, true},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        std::size_t count = 0;
        for (std::size_t p = r.output.find(kUsage); p != std::string::npos;
             p = r.output.find(kUsage, p + 1))
            ++count;
        EXPECT_EQ(count, static_cast<std::size_t>(c.usages)) << r.output;
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(r.output.find("Exception!  File: No File Info., Line: ") != std::string::npos,
                  c.exception)
            << r.output;
    }
}

TEST_F(CommandLine, UncaughtErrorReportShape) {
    const auto r = run({"-I"});
    EXPECT_EQ(r.output,
              "Exception!  File: No File Info., Line: 0\n    Index exceeds matrix dimensions.\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(CommandLine, NoArgumentsAndMissingOptions) {
    // options.mat lacking a variable stops the batch branch with an error.
    platform::runtime::matSave((root / "appdata" / "Kelvara 8.0" / "options.mat").string(),
                               {{"parse_size", Value(2.0)}, {"parse_enable", Value(0.0)}});
    writeParameterSet("Coastal");
    const auto r = run({"-I", "Ctx", "-P", "Coastal", "-R", (root / "raw").string(), "-L", "1a"});
    EXPECT_NE(r.output.find("dynamic_files"), std::string::npos) << r.output;
    EXPECT_EQ(r.status, 1);
}

}  // namespace
