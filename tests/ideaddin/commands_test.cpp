/*
 * Drives the add-in's menu commands through a recording environment and checks what each one
 * reports, shows, saves or starts. A command's calls lie between modeless off and modeless on, and
 * a refusal adds a single box whose text is also printed where the tests look at the printed
 * output. Programs to be started are small shell scripts on a private search path that write their
 * arguments to a file. As they run on their own, the tests wait for that file, or for a fixed time
 * when it must not appear.
 */
#include "ideaddin/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/ideaddin/project_fixtures.h"

namespace {

namespace fs = std::filesystem;
using ideaddin::testing::crlf;
using ideaddin::testing::readBytes;
using ideaddin::testing::RecordingHost;
using ideaddin::testing::ScopedVariables;
using ideaddin::testing::ScratchFolder;
using ideaddin::testing::writeBytes;

// Shared by the build and configure commands; the packager has its own wording for a missing
// project.
const char* const kCmdNoProject =
    "Please create a project using File | New | Projects | Zorvat Project Wizard,\nOr open your "
    "existing project before adding more files.";

// What a command that only reports does: the report inside the modeless pair.
std::vector<std::string> cmdReported(const std::string& text) {
    return {"modeless off", "box! " + text, "modeless on"};
}

TEST(AddinCommands, BuildCommandRefusesBeforeTouchingAnything) {
    // An empty version and an unknown state are answers the environment may give. Neither is a
    // reason to refuse: the row with the empty version gets as far as the debugging check, and the
    // one with no state as far as the project check.
    struct Case {
        const char* version;
        std::optional<long> state;
        bool project;
        std::string report;
    };
    const Case cases[] = {
        {"4.2", 0, true, "Zorvat Add-in cannot run with Developer Studio 4.2"},
        {"7.0", 0, true, "Zorvat Add-in cannot run with Developer Studio 7.0"},
        {"6.0", 1, true, "Zorvat Add-in: cannot add files during debugging sessions."},
        {"", 2, true, "Zorvat Add-in: cannot add files during debugging sessions."},
        {"5.0", 0, false, kCmdNoProject},
        {"6.0", std::nullopt, false, kCmdNoProject},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        host.versionText = c.version;
        host.state = c.state;
        // The path does not exist, so a command that went on to the project's files would behave
        // differently from a plain refusal.
        if (c.project) host.project = "/nowhere/demo.dsp";
        ideaddin::ZaddinCommand(host);
        EXPECT_EQ(host.calls, cmdReported(c.report)) << c.version;
        EXPECT_EQ(host.printed, std::vector<std::string>{c.report});
    }
}

class AddinCommandFiles : public ::testing::Test {
  protected:
    // The bin folder starts empty, so a program counts as missing until a test creates it with
    // program().
    void SetUp() override {
        fs::create_directories(bin);
        vars.set("PATH", bin.string() + ":/usr/bin:/bin");
        host.project = project;
    }
    // A program on the search path that writes its arguments, one to a line, to `out`.
    void program(const std::string& name) {
        // The arguments go to a .part file that is then renamed. The output therefore appears
        // under its final name complete, and started() cannot read half of it.
        writeBytes(bin / name, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                                   out.string() + ".part\"\nmv \"" + out.string() + ".part\" \"" +
                                   out.string() + "\"\n");
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // The started program runs on its own: wait for what it writes.
    std::string started() const {
        // Waits up to 500 times 10 milliseconds, about five seconds, and stops as soon as the file
        // is there.
        for (int i = 0; i < 500 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readBytes(out);
    }

    ScratchFolder dir{"commands"};
    fs::path bin = dir.path() / "bin";
    fs::path out = dir.path() / "started.txt";
    std::string project = (dir.path() / "demo.dsp").string();
    ScopedVariables vars;
    RecordingHost host;
};

TEST_F(AddinCommandFiles, ConfigureShowsTheSettingsAndSavesOnlyOnOk) {
    // All four flags are the opposite of the defaults, so each line of the saved file differs from
    // what an unchanged dialog would write.
    host.chosenSettings = {"C-ZEX DLL", true, true, false, false};
    ideaddin::ZaddinOptions(host);
    // The recorded call names the kind the dialog opened with, here the default as there is no
    // settings file yet.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"modeless off", "settings Windows Console EXE",
                                                    "modeless on"}));
    EXPECT_FALSE(fs::exists(dir.path() / "zcc.opt"));

    host.settingsOk = true;
    ideaddin::ZaddinOptions(host);
    EXPECT_EQ(readBytes(dir.path() / "zcc.opt"),
              crlf({"C-ZEX DLL", "QG", "NOMAIN", "CPP", "RELEASE"}));
    host.calls.clear();
    host.settingsOk = false;
    ideaddin::ZaddinOptions(host);
    // Entry 1 lies between modeless off and on. It now names the saved kind, so the dialog starts
    // from the file and not from the defaults.
    EXPECT_EQ(host.calls[1], "settings C-ZEX DLL");
    EXPECT_EQ(readBytes(dir.path() / "zcc.opt"),
              crlf({"C-ZEX DLL", "QG", "NOMAIN", "CPP", "RELEASE"}));

    host.calls.clear();
    host.project.reset();
    ideaddin::ZaddinOptions(host);
    EXPECT_EQ(host.calls, cmdReported(kCmdNoProject));
}

TEST_F(AddinCommandFiles, PackagerStartsWithTheProjectAndKind) {
    program("zpackager.exe");
    for (const auto& [kind, last] :
         {std::pair{"Windows Console EXE", "exe"}, {"Shared ZS-DLL", "dll"}}) {
        // Output left from the previous kind would end the wait at once and be taken for this
        // run's.
        fs::remove(out);
        writeBytes(dir.path() / "zcc.opt", crlf({kind, "NOQG", "ADDMAIN", "C", "DEBUG"}));
        host.calls.clear();
        ideaddin::ZaddinPackager(host);
        EXPECT_EQ(host.calls, (std::vector<std::string>{"modeless off", "modeless on"}));
        // The program gets the project's folder with a closing slash, a dot, the project's name
        // without its extension, and exe or dll according to the kind.
        EXPECT_EQ(started(), "-msvc\n" + dir.path().string() + "/\n.\ndemo\n" + last + "\n");
    }
    // The text form quotes the folder, which keeps a path with spaces in one argument; the started
    // program sees it without quotes.
    const auto line = ideaddin::PackagerCommandLine("/work/demo/demo.dsp", "Shared ZS-DLL");
    EXPECT_EQ(line.text, "zpackager.exe -msvc \"/work/demo/\" . demo dll");
}

TEST_F(AddinCommandFiles, PackagerWithoutProjectSettingsOrProgramStartsNothing) {
    // The program is present, so when nothing starts it is because of the cancelled dialog or the
    // absent project.
    program("zpackager.exe");
    // No settings file and the dialog cancelled: nothing is reported or started.
    ideaddin::ZaddinPackager(host);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"modeless off", "settings Windows Console EXE",
                                                    "modeless on"}));
    // No project: the settings are not even asked for.
    host.calls.clear();
    host.project.reset();
    ideaddin::ZaddinPackager(host);
    EXPECT_EQ(host.calls, cmdReported("Please open a project before packaging."));
    // That a file does not appear cannot be waited for, so a program started by mistake in either
    // call above gets this long to write it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(out));

    fs::remove(bin / "zpackager.exe");
    host.project = project;
    host.settingsOk = true;
    host.calls.clear();
    ideaddin::ZaddinPackager(host);
    // Entry 2 follows modeless off and the settings dialog, so the failure comes to light after
    // the user has answered.
    EXPECT_EQ(host.calls.at(2), "box! Could not run packager.");
}

TEST_F(AddinCommandFiles, ViewerAndHelpReportWhatCannotBeStarted) {
    ideaddin::ZaddinViewer(host);
    EXPECT_EQ(host.calls, cmdReported("Could not run Matrix Viewer."));
    EXPECT_EQ(host.printed, std::vector<std::string>{"Could not run Matrix Viewer."});
    program("zviewer.exe");
    host.calls.clear();
    ideaddin::ZaddinViewer(host);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"modeless off", "modeless on"}));
    // The viewer is started without arguments: the script's loop prints nothing, yet its
    // redirection still creates the file that ends the wait.
    EXPECT_EQ(started(), "");

    host.calls.clear();
    ideaddin::ZaddinAbout(host);
    EXPECT_EQ(
        host.calls,
        cmdReported("Could not open help file ZorvatAddin.hlp. Error: No such file or directory"));
}

}  // namespace
