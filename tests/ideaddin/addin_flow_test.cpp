// The build command from the environment's button to the reopened workspace: the add-in's
// objects linked in, so that the test answers the file dialog as the person at it would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ideaddin/addin.h"
#include "platform/devstudio/test_host.h"
#include "platform/graphics/graphics.h"
#include "tests/ideaddin/project_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace ds = platform::devstudio;
namespace pg = platform::graphics;
using namespace platform::com;
using ideaddin::testing::crlf;
using ideaddin::testing::readBytes;
using ideaddin::testing::sampleProject;
using ideaddin::testing::ScopedVariables;
using ideaddin::testing::ScratchFolder;
using ideaddin::testing::writeBytes;

class AddinFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::scriptedUser().clear();
        fs::create_directories(bin);
        // copy_file carries over the permission bits, so the copy stays executable. Its folder
        // comes first in PATH, ahead of the system folders.
        fs::copy_file(fs::path(IDEADDIN_FIXTURES) / "zcc", bin / "zcc");
        vars.set("PATH", bin.string() + ":/usr/bin:/bin");
        vars.set("FAKE_ZCC_EXIT", "0");
        vars.set("FAKE_ZCC_LONG", "");
        // The library named here is what the successful build is expected to add to the project's
        // link line.
        writeBytes(dir.path() / "made.mak", crlf({"LIBS= user32.lib"}));
        vars.set("FAKE_ZCC_MAKEFILE", (dir.path() / "made.mak").string());
        writeBytes(project, crlf(sampleProject()));
        writeBytes(dir.path() / "demo.zs", "x = 1;\n");
        host.script().projectFullName = project;

        ComPtr<IClassFactory> factory;
        // The factory is requested directly from the linked-in code, so no registration is needed.
        ASSERT_EQ(ideaddin::AddinGetClassObject(ideaddin::CLSID_DSAddIn, IClassFactory::iid,
                                                factory.putVoid()),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, ds::IDSAddIn::iid, addin.putVoid()), S_OK);
        VARIANT_BOOL connected = 0;
        ASSERT_EQ(addin->OnConnection(host.application(), VARIANT_TRUE, 1, &connected), S_OK);
        ASSERT_EQ(connected, VARIANT_TRUE);
        // Drops the calls made while connecting, so the tests see only those of their own command.
        host.clearCalls();
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp stopped early, and the add-in may then be
        // null.
        if (addin) addin->OnDisconnection(VARIANT_TRUE);
        pg::scriptedUser().clear();
        pg::stopGraphics();
    }
    // The calls of one kind, in order.
    std::vector<std::string> callsStarting(const std::string& prefix) const {
        std::vector<std::string> picked;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        for (const auto& call : host.calls())
            if (call.rfind(prefix, 0) == 0) picked.push_back(call);
        return picked;
    }

    // Comes first because bin and project are initialised from it, in order of declaration.
    ScratchFolder dir{"addin-flow"};
    fs::path bin = dir.path() / "bin";
    std::string project = (dir.path() / "demo.dsp").string();
    ScopedVariables vars;
    ds::testing::Host host;
    ComPtr<ds::IDSAddIn> addin;
};

TEST_F(AddinFlow, ButtonBuildsUpdatesAndReopensWorkspaceAndLog) {
    // No settings file: the setup dialog asks, and its answer is not saved.
    pg::scriptedUser().press("OK").chooseFiles(dir.path().string(), {"demo.zs"});
    // The workspace file has to exist for this run, which expects it to be reopened by its path.
    writeBytes(dir.path() / "demo.dsw", "");
    ASSERT_EQ(host.runCommand("ZaddinCommandMethod"), S_OK);
    // Nothing left in the script shows that both the setup dialog and the file dialog were
    // answered.
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "zcc.opt"));
    EXPECT_EQ(callsStarting("EnableModeless"),
              (std::vector<std::string>{"EnableModeless(false)", "EnableModeless(true)"}));
    EXPECT_EQ(callsStarting("ExecuteCommand"),
              (std::vector<std::string>{
                  "ExecuteCommand(FileSaveAll)", "ExecuteCommand(WindowCloseAll)",
                  "ExecuteCommand(WorkspaceSave)", "ExecuteCommand(WorkspaceClose)"}));
    EXPECT_EQ(callsStarting("Documents.Open"),
              (std::vector<std::string>{
                  "Documents.Open(" + (dir.path() / "demo.dsw").string() + ")",
                  "Documents.Open(" + (dir.path() / "zcc-log.txt").string() + ")"}));
    EXPECT_EQ(host.output().front(), "This is the output from running Zorvat Add-in.");
    EXPECT_EQ(host.output().back(), "to standard error");
    // The LIBS entry of the generated makefile ends up as a link line in the project, with its
    // CRLF ending.
    EXPECT_NE(readBytes(project).find("# ADD LINK32 user32.lib\r\n"), std::string::npos);
    EXPECT_EQ(readBytes(dir.path() / "zcc-files.txt"), crlf({(dir.path() / "demo.zs").string()}));
}

TEST_F(AddinFlow, FailedBuildIsReportedAndTheWorkspaceStillReopens) {
    // With settings already beside the project, no setup dialog is scripted, only the choice of
    // files.
    writeBytes(dir.path() / "zcc.opt",
               crlf({"Windows Console EXE", "NOQG", "ADDMAIN", "C", "DEBUG"}));
    vars.set("FAKE_ZCC_EXIT", "3");
    pg::scriptedUser().chooseFiles(dir.path().string(), {"demo.zs"});
    ASSERT_EQ(host.runCommand("ZaddinCommandMethod"), S_OK);
    // The message box is still open after the command returns, so it can be found by its title.
    const auto boxes =
        pg::findall(pg::kRoot, {{"Name", platform::runtime::Value("Zorvat Add-in")}});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(callsStarting("ExecuteCommand").back(), "ExecuteCommand(WorkspaceOpen)");
    EXPECT_EQ(callsStarting("Documents.Open").size(), 1u);
    // A failed build leaves the project byte for byte as it was, and the list of files empty.
    EXPECT_EQ(readBytes(project), crlf(sampleProject()));
    EXPECT_EQ(readBytes(dir.path() / "zcc-files.txt"), "");
    EXPECT_EQ(callsStarting("EnableModeless").back(), "EnableModeless(true)");
}

TEST_F(AddinFlow, ConfigureSavesTheDialogsSettingsBesideTheProject) {
    // Turning Graphics on changes the second line of the saved settings to QG; the other lines
    // come from the dialog's untouched fields.
    pg::scriptedUser().setValue("Graphics", platform::runtime::Value(1.0)).press("OK");
    ASSERT_EQ(host.runCommand("ZaddinOptionsMethod"), S_OK);
    EXPECT_EQ(readBytes(dir.path() / "zcc.opt"),
              crlf({"Windows Console EXE", "QG", "ADDMAIN", "C", "DEBUG"}));
    // Graphics is switched off before Cancel so that a wrongly saved answer would show up as a
    // changed file.
    pg::scriptedUser().setValue("Graphics", platform::runtime::Value(0.0)).press("Cancel");
    ASSERT_EQ(host.runCommand("ZaddinOptionsMethod"), S_OK);
    EXPECT_EQ(readBytes(dir.path() / "zcc.opt"),
              crlf({"Windows Console EXE", "QG", "ADDMAIN", "C", "DEBUG"}));
}

}  // namespace
