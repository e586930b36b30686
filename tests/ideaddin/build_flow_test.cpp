/*
 * Runs the add-in's add-files-and-build pass against a fake compiler and checks three results: the
 * files left in a scratch folder, the calls the recording environment received, and the text
 * echoed to it. The fixture lays down a project, its settings, a makefile and one source, so a
 * test changes just the part it is about before it starts the run. PATH and the FAKE_ZCC variables
 * steer the compiler. Expected logs are put together from the same header and output helpers
 * throughout, so a change to the command line or the banner is made in one place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ideaddin/build_command.h"
#include "platform/runtime/print.h"
#include "tests/ideaddin/project_fixtures.h"

namespace {

namespace fs = std::filesystem;
using ideaddin::testing::crlf;
using ideaddin::testing::readBytes;
using ideaddin::testing::sampleProject;
using ideaddin::testing::ScratchFolder;
using ideaddin::testing::writeBytes;

// A build ready to succeed: the settings file exists, one source is chosen and the compiler exits
// with 0. Tests break one of these conditions before the run.
class BuildFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(bin);
        fs::copy_file(fs::path(IDEADDIN_FIXTURES) / "zcc", bin / "zcc");
        // The scratch bin comes first, so a bare zcc finds the fake ahead of an installed one.
        vars.set("PATH", bin.string() + ":/usr/bin:/bin");
        vars.set("FAKE_ZCC_EXIT", "0");
        vars.set("FAKE_ZCC_LONG", "");
        // The library named here is what a successful run carries into the project, as its "# ADD
        // LINK32 user32.lib" line.
        writeBytes(makefile, crlf({"LIBS= user32.lib"}));
        vars.set("FAKE_ZCC_MAKEFILE", makefile.string());
        writeBytes(project, crlf(sampleProject()));
        writeBytes(dir.path() / "zcc.opt",
                   crlf({"Windows Console EXE", "NOQG", "ADDMAIN", "C", "DEBUG"}));
        writeBytes(source, "x = 1;\n");
        // A value stands for a file dialog answered with these paths; a reset optional stands for
        // a cancelled one.
        env.files = std::vector<std::string>{source};
    }

    std::string run() { return ideaddin::AddFilesAndBuild(env, project); }

    // The calls from the file choice to the closed workspace, in order: everything is saved before
    // the windows and the workspace close. Runs that get past the file dialog begin with these.
    static std::vector<std::string> closing() {
        return {"choose", "command FileSaveAll", "command WindowCloseAll", "command WorkspaceSave",
                "command WorkspaceClose"};
    }
    std::vector<std::string> closingThen(std::vector<std::string> rest) const {
        auto calls = closing();
        calls.insert(calls.end(), rest.begin(), rest.end());
        return calls;
    }

    // The log's header for a command over `files`.
    std::string logHead(const std::vector<std::string>& files) const {
        // The two spaces after -vh belong to the expected command line. Each file adds its quoted
        // name and a space, and the last space is dropped again, so a single a.zs ends the line as
        // -vh, two spaces, "a.zs".
        std::string line = "zcc -k \"" + dir.path().string() +
                           "/zcc.mak\" -/n -m -A line:on -g libzfuncs.zlb -vh  ";
        for (const auto& f : files) line += "\"" + f + "\" ";
        line.pop_back();
        return "This is the output from running Zorvat Add-in.\nPlease close this window after "
               "viewing it.\n--------------ZCC/ZEX BEGIN---------------\n" +
               line + "\n";
    }
    // What the fake compiler prints for those files.
    std::string fakeOutput(const std::vector<std::string>& files) const {
        // One bracketed argument to a line, without the quotes of the command line, which shows
        // that they were taken off before the compiler saw its arguments. The closing line comes
        // from standard error, so finding it in the log proves that both streams are captured.
        std::string out = "[-k]\n[" + dir.path().string() + "/zcc.mak]\n";
        for (const char* w : {"-/n", "-m", "-A", "line:on", "-g", "libzfuncs.zlb", "-vh"})
            out += std::string("[") + w + "]\n";
        for (const auto& f : files) out += "[" + f + "]\n";
        return out + "to standard error\n";
    }

    // Must stay ahead of the paths below: members are initialised in declaration order and those
    // paths are built from this folder.
    ScratchFolder dir{"flow"};
    fs::path bin = dir.path() / "bin";
    fs::path makefile = dir.path() / "made.mak";
    std::string project = (dir.path() / "demo.dsp").string();
    std::string source = (dir.path() / "demo.zs").string();
    fs::path list = dir.path() / "zcc-files.txt";
    std::string log = (dir.path() / "zcc-log.txt").string();
    ideaddin::testing::ScopedVariables vars;
    ideaddin::testing::RecordingHost env;
    platform::runtime::CapturePrint console;
};

TEST_F(BuildFlow, SuccessLogsEchoesUpdatesAndReopens) {
    // With a workspace file beside the project the run reopens that file by name; without one it
    // falls back to the WorkspaceOpen command, as the other tests expect.
    writeBytes(dir.path() / "demo.dsw", "workspace");
    EXPECT_EQ(run(), "");
    EXPECT_EQ(env.calls,
              closingThen({"open " + (dir.path() / "demo.dsw").string(), "open " + log}));
    // Header and compiler output without the DONE line: the log gets that line as well, the echo
    // does not.
    const std::string body = logHead({source}) + fakeOutput({source});
    EXPECT_EQ(readBytes(log), body + "--------------ZCC/ZEX DONE----------------\n");
    EXPECT_EQ(env.printed, ideaddin::OutputPieces(body));
    EXPECT_EQ(readBytes(list), crlf({source}));
    // Reads as empty because there was no file list before this run.
    EXPECT_EQ(readBytes(list.string() + ".bak"), "");
    EXPECT_NE(readBytes(project).find("# ADD LINK32 user32.lib\r\n"), std::string::npos);
    // The .org file holds the project as it was before the library line was added.
    EXPECT_EQ(readBytes(project + ".org"), crlf(sampleProject()));
    EXPECT_NE(console.text().find("Update completed successfully."), std::string::npos);
}

// A nonzero exit code is reported and undoes the change to the list, while the log is still
// completed and opened so that the user can read the errors.
TEST_F(BuildFlow, FailedCompilerRestoresTheListAndLeavesTheProject) {
    const std::string old = (dir.path() / "old.zs").string();
    // The blank last line makes the restore exact: a list written anew from its entries could lose
    // it.
    writeBytes(list, crlf({old, ""}));
    vars.set("FAKE_ZCC_EXIT", "3");
    EXPECT_EQ(run(), "");
    EXPECT_EQ(env.calls, closingThen({"box! Error: ZCC returned error code 3.",
                                      "command WorkspaceOpen", "open " + log}));
    // The compiler is given the files already listed, then the newly chosen one, even though the
    // list is put back afterwards.
    EXPECT_EQ(readBytes(log), logHead({old, source}) + fakeOutput({old, source}) +
                                  "--------------ZCC/ZEX DONE----------------\n");
    EXPECT_EQ(readBytes(list), crlf({old, ""}));
    EXPECT_EQ(readBytes(project), crlf(sampleProject()));
    EXPECT_FALSE(fs::exists(project + ".org"));
}

// Six choices leave one new entry: listed is in the list already, missing, quoted and broken are
// refused with a box each, and the second source is a duplicate. A refusal does not stop the
// build, which goes on with the remaining files.
TEST_F(BuildFlow, ChosenFilesAreCheckedAndListedOnce) {
    const std::string listed = (dir.path() / "listed.zs").string();
    const std::string missing = (dir.path() / "missing.zs").string();
    const std::string quoted = (dir.path() / "q\"uote.zs").string();
    const std::string broken = (dir.path() / "line\nbreak.zs").string();
    // These files exist, so the quoted and broken names are refused for their characters and not
    // for being absent.
    for (const auto& p : {listed, quoted, broken}) writeBytes(p, "");
    writeBytes(list, crlf({listed}));
    env.files = std::vector<std::string>{listed, missing, quoted, source, broken, source};
    EXPECT_EQ(run(), "");
    EXPECT_EQ(env.calls, closingThen({"box File " + missing + " doesn't exist.",
                                      "box File name " + quoted + " holds a quote or a line break.",
                                      "box File name " + broken + " holds a quote or a line break.",
                                      "command WorkspaceOpen", "open " + log}));
    EXPECT_EQ(readBytes(list), crlf({listed, source}));
    EXPECT_EQ(readBytes(log).find(logHead({listed, source})), 0u);
}

// The log is there under its name from the start of the run and grows with the compiler's
// output: the compiler, reading it while it runs, finds the header and what it has printed so
// far. The previous run's log is replaced as a whole (a viewer that still has it open keeps
// reading it), and a link standing at the name is replaced, not written through.
TEST_F(BuildFlow, LogIsInPlaceFromTheStartAndGrowsWithTheOutput) {
    const fs::path peek = dir.path() / "peek.txt";
    // Names the file in which the fake keeps what it read from the log while it was still running.
    vars.set("FAKE_ZCC_PEEK", peek.string());
    writeBytes(log, "the previous run's log\n");
    const fs::path viewer = dir.path() / "viewer.txt";
    // The second name shares the old log's contents on disk, as a viewer with the file open would.
    // Truncating or rewriting the log in place would show up here; replacing it leaves this name
    // with the old text.
    fs::create_hard_link(log, viewer);
    EXPECT_EQ(run(), "");
    // The line to standard error is cut off because the fake prints it after it has read the log.
    const std::string printedBeforePeek = fakeOutput({source}).substr(
        0, fakeOutput({source}).size() - std::string("to standard error\n").size());
    EXPECT_EQ(readBytes(peek.string()), logHead({source}) + printedBeforePeek);
    EXPECT_EQ(readBytes(log), logHead({source}) + fakeOutput({source}) +
                                  "--------------ZCC/ZEX DONE----------------\n");
    EXPECT_EQ(readBytes(viewer.string()), "the previous run's log\n");

    const fs::path elsewhere = dir.path() / "elsewhere.txt";
    writeBytes(elsewhere.string(), "not a log\n");
    fs::remove(log);
    fs::create_symlink(elsewhere, log);
    // The first run has listed this source already, so the header must still name it once.
    env.files = std::vector<std::string>{source};
    EXPECT_EQ(run(), "");
    EXPECT_FALSE(fs::is_symlink(log));
    EXPECT_EQ(readBytes(elsewhere.string()), "not a log\n");
    EXPECT_EQ(readBytes(log).find(logHead({source})), 0u);
    // Nothing is left beside the log.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".zcc-log", 0), 0u) << e.path();
}

// The files a build replaces keep the mode their user gave them: a private log stays private,
// a group-readable project and file list stay so.
TEST_F(BuildFlow, ReplacedFilesKeepTheirUsersMode) {
    writeBytes(log, "the previous run's log\n");
    writeBytes(list.string(), crlf({source}));
    // The modes are 0600 and 0640. With the common umask of 022 a newly created file gets 0644, so
    // neither would come about by itself when a file is replaced.
    const struct {
        fs::path file;
        fs::perms mode;
    } files[] = {{log, fs::perms::owner_read | fs::perms::owner_write},
                 {project, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
                 {list, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}};
    for (const auto& f : files) fs::permissions(f.file, f.mode);
    EXPECT_EQ(run(), "");
    // Shows that the log really was replaced; an untouched file would keep its mode trivially.
    EXPECT_EQ(readBytes(log).find(logHead({source})), 0u);
    for (const auto& f : files)
        EXPECT_EQ(fs::status(f.file).permissions() & fs::perms::all, f.mode) << f.file;
}

// The workspace is closed only after both dialogs are answered, so neither cancelled run records a
// command call or leaves a file behind.
TEST_F(BuildFlow, CancelledDialogsTouchNothing) {
    fs::remove(dir.path() / "zcc.opt");
    EXPECT_EQ(run(), "");
    EXPECT_EQ(env.calls, std::vector<std::string>{"settings Windows Console EXE"});

    // Settings chosen in the dialog serve the run only; a cancelled file dialog ends it.
    env.calls.clear();
    env.settingsOk = true;
    env.files.reset();
    EXPECT_EQ(run(), "");
    EXPECT_EQ(env.calls, (std::vector<std::string>{"settings Windows Console EXE", "choose"}));
    EXPECT_FALSE(fs::exists(list));
    EXPECT_FALSE(fs::exists(log));
    EXPECT_FALSE(fs::exists(dir.path() / "zcc.opt"));
}

TEST_F(BuildFlow, MissingCompilerIsReportedAndTheWorkspaceReopened) {
    fs::remove(bin / "zcc");
    // A compiler in the project's own folder is never started.
    fs::copy_file(fs::path(IDEADDIN_FIXTURES) / "zcc", dir.path() / "zcc");
    // The dot entry together with the changed current folder would let an ordinary path search
    // find the copy in the project folder.
    vars.set("PATH", ".:/usr/bin:/bin");
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(run(), "");
    // The current folder belongs to the whole process, so it is put back before the checks.
    fs::current_path(oldCwd);
    EXPECT_EQ(env.calls,
              closingThen({"box! Could not run zcc. Make sure it is installed and on the path.",
                           "command WorkspaceOpen", "open " + log}));
    // The header alone, with no DONE line, since no compiler ran. The chosen file stays in the
    // list here, unlike after a compiler that ran and failed.
    EXPECT_EQ(readBytes(log), logHead({source}));
    EXPECT_EQ(readBytes(list), crlf({source}));
}

TEST_F(BuildFlow, AnUncreatableLogRestoresTheListAndReopensTheWorkspace) {
    const std::string old = (dir.path() / "old.zs").string();
    writeBytes(list, crlf({old, ""}));
    writeBytes(dir.path() / "demo.dsw", "workspace");
    // A folder standing at the log's name cannot be replaced by a file, which makes creating the
    // log fail.
    fs::create_directory(log);
    env.project = project;
    ideaddin::ZaddinCommand(env);
    // The workspace is reopened before the failure is reported, and no log is opened.
    auto expected = closingThen(
        {"open " + (dir.path() / "demo.dsw").string(), "box! could not write ZCC log file."});
    expected.insert(expected.begin(), "modeless off");
    expected.push_back("modeless on");
    EXPECT_EQ(env.calls, expected);
    EXPECT_EQ(env.printed, std::vector<std::string>{"could not write ZCC log file."});
    // The compiler never ran: the list is as before the run and the project untouched.
    EXPECT_EQ(readBytes(list), crlf({old, ""}));
    EXPECT_EQ(readBytes(project), crlf(sampleProject()));
    EXPECT_TRUE(fs::is_directory(log));
    EXPECT_FALSE(fs::exists(project + ".org"));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".zcc-log", 0), 0u) << e.path();
}

TEST_F(BuildFlow, ScriptKindsRunTheInterpreterOfTheEnvironment) {
    writeBytes(dir.path() / "zcc.opt", crlf({"C-ZEX DLL", "NOQG", "ADDMAIN", "C", "DEBUG"}));
    const std::string c = (dir.path() / "demo.c").string();
    writeBytes(c, "");
    env.files = std::vector<std::string>{c};
    // The fake stands in for the command interpreter, so zex.bat is not run but printed back as
    // one of the arguments.
    vars.set("comspec", (bin / "zcc").string());
    EXPECT_EQ(run(), "");
    // The match begins after the interpreter's own name and runs on into the first printed
    // arguments, which ties the logged command to what was really passed.
    EXPECT_NE(readBytes(log).find("/y /c zex.bat -k \"" + dir.path().string() +
                                  "/zcc.mak\" -no_setup -v  \"" + c +
                                  "\"\n[/y]\n[/c]\n[zex.bat]\n"
                                  "[-k]\n"),
              std::string::npos);
}

TEST_F(BuildFlow, LongOutputIsEchoedInPiecesAndLoggedWhole) {
    vars.set("FAKE_ZCC_LONG", "5000");
    EXPECT_EQ(run(), "");
    EXPECT_NE(readBytes(log).find(std::string(5000, 'x') + "\n"), std::string::npos);
    // Counts pieces made up wholly of x. A piece mixing them with other text would not count, so
    // the total of 5000 also shows that the long line is echoed apart from its neighbours.
    std::size_t xs = 0;
    bool fullPiece = false;
    for (const auto& piece : env.printed) {
        EXPECT_LE(piece.size(), ideaddin::kEchoBytes);
        if (!piece.empty() && piece.find_first_not_of('x') == std::string::npos) {
            xs += piece.size();
            // At least one piece must reach the limit exactly, so cutting the output into
            // needlessly small pieces fails too.
            fullPiece = fullPiece || piece.size() == ideaddin::kEchoBytes;
        }
    }
    EXPECT_EQ(xs, 5000u);
    EXPECT_TRUE(fullPiece);
}

// The calls are those of a direct run, enclosed by modeless off and on.
TEST_F(BuildFlow, CommandRunsTheBuildInsideTheModelessPair) {
    env.project = project;
    ideaddin::ZaddinCommand(env);
    auto expected = closingThen({"command WorkspaceOpen", "open " + log});
    expected.insert(expected.begin(), "modeless off");
    expected.push_back("modeless on");
    EXPECT_EQ(env.calls, expected);
    EXPECT_EQ(readBytes(list), crlf({source}));
}

}  // namespace
