// The main window's processing chain with the real level steps on simulated casts, headless: the
// scripted user picks the raw folder and every file, the chain writes Level 1a and 1b files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "kelvara/app/loadparameters.h"
#include "kelvara/app/main_window.h"
#include "kelvara/app/processing_sequence.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "sim/sample.h"

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Value;

namespace {

// Fresh globals and graphics, the headless view with an idle scripted user, the tree's layouts.
void startHeadlessWindows() {
    rt::clearGlobals();
    pg::startGraphics();
    pg::setBatchMode(false);
    pg::scriptedUser().clear();
    pg::setLayoutSearchPath(
        {fs::path(__FILE__).parent_path().parent_path().parent_path() / "kelvara" / "layouts"});
    rt::setGlobal("KELVARA_VERSION", Value("Kelvara 8.0-RC5"));
}

TEST(WindowChain, LevelOneToOneBOnSimulatedCasts) {
    const fs::path root =
        fs::temp_directory_path() / ("kelvara_window_chain_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const auto raws = sim::writeSample(root / "appdata", root / "raw");
    const fs::path data = root / "appdata" / "Kelvara 8.0";

    startHeadlessWindows();
    rt::setGlobal("GUI_ENABLE", Value(1.0));
    rt::setGlobal("APPDATA_PATH", Value(data.string()));
    rt::setGlobal("INSTALL_PATH", Value(root.string()));
    rt::setGlobal("LAST_PATH", Value(root.string()));
    rt::setGlobal("INSTRUMENT_CONTEXT", Value("SimProfiler"));
    rt::setGlobal("INSTRUMENT_PATH", Value((data / "Instruments" / "SimProfiler").string() + "/"));
    rt::setGlobal("PARAMETERS_PATH",
                  Value((data / "Processing Parameters" / "SimStandard.mat").string()));
    kelvara::loadparameters();
    rt::setGlobal("DYNAMIC_FILES", Value(0.0));
    rt::setGlobal("PARSE_ENABLE", Value(0.0));
    rt::setGlobal("PARSE_SIZE", Value(1.0));

    // The file-selection dialog: the raw folder, then every file it lists.
    pg::scriptedUser().chooseFolder((root / "raw").string()).then([] {
        const double list = pg::ScriptedUser::findControl("listbox1");
        std::vector<double> all;
        for (std::size_t i = 0; i < pg::get(list, "String").numel(); ++i) all.push_back(i + 1.0);
        pg::set(list, "Value", Value::row(all));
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

    pg::scriptedUser().clear();
    pg::stopGraphics();
    fs::remove_all(root);
}

// The sample's data folder is one the program itself could have left: the window opens on it
// with the sample's context and parameter set chosen and no welcome box.
TEST(WindowChain, TheSampleOpensWithItsContextAndParameterSetChosen) {
    const fs::path root =
        fs::temp_directory_path() / ("kelvara_sample_window_" + std::to_string(::getpid()));
    fs::remove_all(root);
    sim::writeSample(root / "appdata", root / "raw");
    const char* old = std::getenv("APPDATA");
    const std::string savedAppdata = old ? old : "";
    setenv("APPDATA", (root / "appdata").c_str(), 1);

    startHeadlessWindows();
    kelvara::openMainWindow();
    const auto* headless = dynamic_cast<const pg::HeadlessView*>(&pg::view());
    ASSERT_NE(headless, nullptr);
    EXPECT_EQ(headless->unansweredWaits(), 0);  // no welcome box waited for an answer
    for (const auto& [tag, name] :
         {std::pair<const char*, const char*>{"popupInstrument", "SimProfiler"},
          {"popupParameters", "SimStandard"}}) {
        const double popup = pg::ScriptedUser::findControl(tag);
        EXPECT_EQ(pg::get(popup, "String").cellTexts(), std::vector<std::string>{name}) << tag;
        EXPECT_EQ(pg::get(popup, "Value").scalarValue(), 1) << tag;
    }
    EXPECT_EQ(rt::getGlobal("INSTRUMENT_CONTEXT").text(), "SimProfiler");
    EXPECT_EQ(fs::path(rt::getGlobal("LAST_PATH").text()), fs::absolute(root / "raw"));

    pg::scriptedUser().clear();
    pg::stopGraphics();
    if (old)
        setenv("APPDATA", savedAppdata.c_str(), 1);
    else
        unsetenv("APPDATA");
    fs::remove_all(root);
}

}  // namespace
