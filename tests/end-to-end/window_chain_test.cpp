// The main window's processing chain with the real level steps on simulated casts, headless: the
// scripted user picks the raw folder and every file, the chain writes Level 1a and 1b files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "kelvara/app/main_window.h"
#include "kelvara/app/processing_sequence.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/sample.h"
#include "tests/end-to-end/window_session.h"

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

namespace {

TEST(WindowChain, LevelOneToOneBOnSimulatedCasts) {
    const fs::path root =
        fs::temp_directory_path() / ("kelvara_window_chain_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const auto raws = sim::writeSample(root / "appdata", root / "raw");

    // The window opens on the sample as a person finds it: context, parameter set, options and
    // last folder restored from the data folder, no box asking for anything.
    std::optional<kelvara::testing::WindowSession> session;
    session.emplace(root / "appdata", fs::current_path());
    kelvara::openMainWindow();
    EXPECT_EQ(dynamic_cast<pg::HeadlessView&>(pg::view()).unansweredWaits(), 0);
    EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "SimProfiler");
    EXPECT_EQ(rt::getGlobal("PARAMETERS_NAME").text(), "SimStandard.mat");
    EXPECT_EQ(rt::getGlobal("LAST_PATH").text(), fs::absolute(root / "raw").string());

    // The file-selection dialog: the raw folder, then every file it lists.
    pg::scriptedUser().chooseFolder((root / "raw").string()).then([] {
        const double list = pg::ScriptedUser::findControl("listbox1");
        std::vector<double> all;
        for (std::size_t i = 0; i < pg::get(list, "String").numel(); ++i) all.push_back(i + 1.0);
        pg::ScriptedUser::setValueNow(list, Value::row(all));
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdAdd"));
        pg::ScriptedUser::pressNow(pg::ScriptedUser::findControl("cmdOK"));
    });
    std::string console;
    {
        rt::CapturePrint out;
        kelvara::localProcessingSequence({"1a", "1b"});
        console = out.text();
    }
    for (const auto& raw : raws) {
        const std::string base = raw.substr(0, raw.size() - 4);
        EXPECT_TRUE(fs::exists(root / "raw" / (base + "_L1a.hdf"))) << base << "\n" << console;
        EXPECT_TRUE(fs::exists(root / "raw" / (base + "_L1b.hdf"))) << base;
    }
    std::size_t completed = 0;
    for (auto p = console.find("Level 1b processing complete"); p != std::string::npos;
         p = console.find("Level 1b processing complete", p + 1))
        ++completed;
    EXPECT_EQ(completed, raws.size()) << console;
    // The progress bar is gone when the chain is done.
    EXPECT_TRUE(pg::findall(pg::kRoot, {{"Tag", Value("TMWWaitbar")}}).empty());

    session.reset();
    fs::remove_all(root);
}

}  // namespace
