// Parameter sets run in batch: a set holding a value no step could use is refused before any raw
// file is read, with one line naming the set, the parameter and the value, and a failed status;
// a number stored as text runs as the number it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/matfile.h"
#include "sim/parameter_set.h"
#include "sim/sample.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using kelvara::testing::ProgramRun;
using platform::runtime::Value;

namespace {

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = bytesOf(e.path());
    return files;
}

class ParameterChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kelvara_params_e2e_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        job("number");
    }
    void TearDown() override { fs::remove_all(root); }

    // A sample job of one cast under root/name, its set holding `changes`.
    void job(const std::string& name,
             const std::vector<std::pair<std::string, Value>>& changes = {}) const {
        sim::Sample sample;
        sample.casts = 1;
        sample.tiltedCast = false;
        sample.soakedCast = false;
        fs::create_directories(root / name / "work");
        sim::writeSample(root / name / "appdata", root / name / "raw", sample);
        platform::runtime::MatVariables set = sim::standardParameterSet();
        for (const auto& [variable, value] : changes)
            for (auto& v : set)
                if (v.name == variable) v.value = value;
        platform::runtime::matSave(setFile(name).string(), set);
    }
    fs::path setFile(const std::string& name) const {
        return root / name / "appdata" / "Kelvara 8.0" / "Processing Parameters" /
               "SimStandard.mat";
    }
    ProgramRun kelvara(const std::string& name, const std::string& level) const {
        return kelvara::testing::runProgram(KELVARA_EXE,
                                            {"-I", "SimProfiler", "-P", "SimStandard", "-R",
                                             (root / name / "raw").string(), "-L", level},
                                            {{"APPDATA", (root / name / "appdata").string()}},
                                            (root / name / "work").string());
    }

    fs::path root;
};

TEST_F(ParameterChecks, ASetHoldingAValueNoStepCouldUseIsRefusedAndNothingIsProcessed) {
    struct Case {
        const char* variable;
        Value stored;
        const char* line;
    };
    const Case cases[] = {
        {"depth_resolution", Value(0.0),
         "depth_resolution (Depth Resolution) is 0, not a number above 0 cm"},
        {"depth_resolution", Value(std::nan("")),
         "depth_resolution (Depth Resolution) is NaN, not a number above 0 cm"},
        {"depth_resolution", Value("1O"),
         "depth_resolution (Depth Resolution) is \"1O\", not a number above 0 cm"},
        {"bin_interval", Value(0.0), "bin_interval (Bin Interval) is 0, not a number above 0 cm"},
        {"profile_edit", Value("On"),
         "profile_edit (Profile Editing) is \"On\", not one of OFF, ON"},
        {"refractive_index", Value("1,345"),
         "refractive_index (Refractive Index) is \"1,345\", not a number from 1 to 1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        job("refused", {{c.variable, c.stored}});
        const auto before = treeOf(root / "refused");
        const ProgramRun run = kelvara("refused", "4");
        EXPECT_EQ(run.status, 1);
        // The one line is all: no file is read, no step runs.
        EXPECT_EQ(run.output,
                  "loadparameters: " + setFile("refused").string() + ": " + c.line + "\n");
        EXPECT_EQ(treeOf(root / "refused"), before);
        fs::remove_all(root / "refused");
    }
}

// "10" stored where the editor stores the number 10 is ten centimetres, not a character code: the
// run's Level 2s and 3a tables are those of the same set holding numbers.
TEST_F(ParameterChecks, NumbersStoredAsTextAreProcessedAsTheNumbersTheyWrite) {
    job("text", {{"depth_resolution", Value("10")},
                 {"bin_interval", Value("100")},
                 {"bin_width", Value("100")},
                 {"wavel_interp", Value("1")}});
    std::map<std::string, std::map<std::string, std::string>> tables;
    for (const std::string name : {"number", "text"}) {
        const ProgramRun run = kelvara(name, "3a");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
        for (auto [file, bytes] : treeOf(root / name / "raw" / "Ascii Files")) {
            // The time of writing is the one thing two runs do not share.
            const std::size_t at = bytes.find("FILE_CREATION_TIME : ");
            if (at != std::string::npos) bytes.erase(at, bytes.find('\n', at) - at);
            tables[name][file] = bytes;
        }
    }
    ASSERT_FALSE(tables["number"].empty());
    EXPECT_EQ(tables["text"], tables["number"]);
    // A grid of 10 cm, binned every metre.
    const std::string level3a = tables["text"]["cast01_Ed_L3a.dat"];
    EXPECT_NE(level3a.find("DEPTH_RESOLUTION : 0.1 m\n"), std::string::npos) << level3a;
    EXPECT_NE(level3a.find("\t2.00\t"), std::string::npos) << level3a;
    EXPECT_NE(level3a.find("\t3.00\t"), std::string::npos) << level3a;
}

}  // namespace
