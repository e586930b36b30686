// The sample job made in a folder of the test's own, and its level steps run in this process as
// batch runs them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvara/app/chain_steps.h"
#include "kelvara/app/kelvara.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "sim/sample.h"
#include "tests/end-to-end/sample_job.h"
#include "tests/support/run_program.h"

namespace kelvara::testing {

// The names of the entries in a folder (files and folders alike).
inline std::set<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename());
    return names;
}

// The sample job in a folder of the test's own; kelvara runs in "work", its Kelvara directory,
// which holds the shipped Morel tables and the simulator's solar table.
class Job : public ::testing::Test {
  protected:
    void SetUp() override {
        // A parameterised test's name holds a '/': one folder, not a folder in another, so
        // that TearDown leaves nothing behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root = std::filesystem::temp_directory_path() /
               ("kelvara_job_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "work");
        for (const char* f : {"MOR2001KW.FIT", "MOR2001CHI.FIT", "MOR2001EPS.FIT"})
            std::filesystem::copy_file(std::filesystem::path(KELVARA_EXE).parent_path() / f,
                                       root / "work" / f);
        kelvara::testing::installSolarTable(root / "work");
        raws = sim::writeSample(root / "appdata", root / "raw", sample);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    ProgramRun kelvara(const std::string& level) const {
        return runProgram(KELVARA_EXE,
                          {"-I", sample.contextName, "-P", sample.parameterSetName, "-R",
                           (root / "raw").string(), "-L", level},
                          {{"APPDATA", (root / "appdata").string()}}, (root / "work").string());
    }
    void setDynamicFiles(double on) const {
        platform::runtime::matSave((root / "appdata" / "Kelvara 8.0" / "options.mat").string(),
                                   {{"parse_enable", platform::runtime::Value(0.0)},
                                    {"parse_size", platform::runtime::Value(1.0)},
                                    {"dynamic_files", platform::runtime::Value(on)}});
    }
    std::vector<std::string> bases() const {
        std::vector<std::string> out;
        for (const std::string& r : raws) out.push_back(r.substr(0, r.size() - 4));
        return out;
    }

    std::filesystem::path root;
    sim::Sample sample;
    std::vector<std::string> raws;
};

// Each level step run as batch runs it, in this process, on the sample job's files.
class LevelSteps : public Job {
  protected:
    void SetUp() override {
        Job::SetUp();
        const ProgramRun run = kelvara("4");
        ASSERT_EQ(run.status, 0) << run.output;
        const char* appdata = std::getenv("APPDATA");
        savedAppdata = appdata ? std::optional<std::string>(appdata) : std::nullopt;
        setenv("APPDATA", (root / "appdata").c_str(), 1);
        platform::runtime::CapturePrint quiet;
        platform::graphics::setBatchMode(true);
        SetApplicationDataPath(KELVARA_RELEASE);
        platform::runtime::setGlobal("INSTALL_PATH",
                                     platform::runtime::Value((root / "work").string()));
        platform::runtime::setGlobal("KELVARA_VERSION",
                                     platform::runtime::Value("Kelvara 8.0-RC5"));
        SetInstrumentContext(sample.contextName);
        SetProcessingParameters(sample.parameterSetName);
        localLoadOptions();
        platform::runtime::setGlobal("GUI_ENABLE", platform::runtime::Value(0.0));
        context = readContextTables();
        ASSERT_FALSE(context.error) << quiet.text();
    }
    void TearDown() override {
        platform::runtime::clearGlobals();
        platform::graphics::setBatchMode(false);
        if (savedAppdata)
            setenv("APPDATA", savedAppdata->c_str(), 1);
        else
            unsetenv("APPDATA");
        Job::TearDown();
    }

    struct Outcome {
        bool error;
        std::string console;
    };
    // Runs the step that makes `level` on `input` in `folder`.
    Outcome step(const std::string& level, const std::string& entry, const std::string& input,
                 const std::filesystem::path& folder) const {
        const ChainStep* s = chainStep(level);
        platform::runtime::CapturePrint out;
        platform::runtime::Value options = platform::runtime::Value::structArray(1, 1);
        for (const char* name :
             {"k_value", "surf_value", "lwn_value", "par_value", "rsr_surf_value", "rsr_prof_value",
              "rfl_surf_value", "rfl_prof_value", "chla_prof_value", "chla_surf_oc2_value",
              "chla_surf_gordon_value", "energy_flux_value", "water_prop_value",
              "scattering_value"})
            options.setField(name, platform::runtime::Value(1.0));
        const StepResult r = runStep(*s, entry, platform::runtime::Value(input),
                                     platform::runtime::Value(folder.string()), context, options);
        return {r.error, out.text()};
    }

    ContextTables context;
    std::optional<std::string> savedAppdata;
};

}  // namespace kelvara::testing
