/*
 * Runs the project updater's functions on small project files and makefiles in a scratch folder
 * and compares what is left on disk byte for byte. The full update is checked by feeding it the
 * makefile from one helper and comparing the project with the list from a second helper, so the
 * two helpers must change together. Other tests call the single passes directly: adding a source,
 * an option or a property, copying switch values, and copying a file. Throughout, an empty
 * optional means success and a returned text is the error. The last test needs no files and checks
 * the text helpers the passes can build on.
 */
#include "ideaddin/project_updater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/runtime/print.h"
#include "tests/ideaddin/project_fixtures.h"

namespace {

namespace fs = std::filesystem;
using ideaddin::testing::crlf;
using ideaddin::testing::readBytes;
using ideaddin::testing::sampleProject;
using ideaddin::testing::ScratchFolder;
using ideaddin::testing::writeBytes;

// A makefile as the compiler writes it: libraries, a generated source with its command, a
// main file whose command holds a switch that must not be taken as an option, an object rule
// and a link line with an import library.
std::vector<std::string> updMakefile(const std::string& command = "\tzcc -t demo.zs") {
    // Several entries are here to be passed over. The expected project has no demo_main.c, no
    // "notinclude" folder and no demo.lib, which the link line names as the import library to be
    // produced. The command parameter replaces the third line, so a test can vary the build step
    // of demo.zs and nothing else.
    return {"LIBS= user32.lib",
            "demo.c: \"demo.zs\" other.h",
            command,
            "demo_main.c: demo.zs",
            "\tzcc -m demo.zs -I notinclude",
            "demo.obj: demo.c",
            "\tcl -c demo.c",
            "LINK_FLAGS= /nologo /implib:demo.lib libzfuncs.lib -I\"inc dir\" -DZDEBUG",
            "demo.exe : demo.obj"};
}

// The sample project after an update: both output folders are emptied, /Yu"stdafx.h" has become
// /YX, new option lines follow the last line of their kind, and two groups stand just before "#
// End Target". The "# ADD BASE CPP" line stays as it was, since it does not begin with "# ADD
// CPP".
std::vector<std::string> updExpected(const std::vector<std::string>& commands) {
    std::vector<std::string> lines = {"# Project File - Name=\"demo\"",
                                      "# Generated Build File, Format Version 6.00",
                                      "# PROP BASE Output_Dir \"\"",
                                      "# PROP Output_Dir \"\"",
                                      "# ADD BASE CPP /nologo",
                                      "# ADD CPP /nologo /W3 /YX",
                                      "# ADD CPP /I \"inc dir\"",
                                      "# ADD CPP /D ZDEBUG",
                                      "# ADD CPP /MD",
                                      "# ADD LINK32 kernel32.lib /nologo",
                                      "# ADD LINK32 user32.lib",
                                      "# ADD LINK32 libzfuncs.lib",
                                      "# Begin Target",
                                      "# Name \"demo\"",
                                      "# Begin Group \"Source Files\"",
                                      "# Begin Source File",
                                      "SOURCE=.\\main.cpp",
                                      "# End Source File",
                                      "# End Group",
                                      "# Begin Group \"Zorvat ZS-files\"",
                                      "# Begin Source File",
                                      "SOURCE=\"demo.zs\"",
                                      "# PROP Ignore_Default_Tool 1",
                                      "# Begin Custom Build",
                                      "demo.c: $(SOURCE) \"$(INTDIR)\" \"$(OUTDIR)\""};
    // The commands belong between the dependency line of the custom build and the blank line that
    // closes it. Two commands therefore give two consecutive lines inside one step, not two steps.
    lines.insert(lines.end(), commands.begin(), commands.end());
    for (const char* tail :
         {"", "# End Custom Build", "# End Source File", "# End Group",
          "# Begin Group \"Zorvat C/C++ files\"", "# Begin Source File", "SOURCE=\"demo.c\"",
          "# End Source File", "# End Group", "# End Target", "# End Project"})
        lines.push_back(tail);
    return lines;
}

// The folder is declared first because the two path members are initialized from it, and members
// are initialized in order of declaration. Neither file exists until a test writes it, which the
// test for missing files relies on.
class ProjectUpdater : public ::testing::Test {
  protected:
    ScratchFolder dir{"updater"};
    std::string project = (dir.path() / "demo.dsp").string();
    std::string makefile = (dir.path() / "zcc.mak").string();
    platform::runtime::CapturePrint console;
};

// Three updates run in sequence on one project: a first one that adds everything, a repeat that
// must be without effect, and one with a changed command. The later steps depend on the files the
// earlier ones left behind.
TEST_F(ProjectUpdater, UpdateBringsGroupsStepsAndOptionsAndKeepsTheOriginal) {
    writeBytes(project, crlf(sampleProject()));
    writeBytes(makefile, crlf(updMakefile()));
    ASSERT_EQ(ideaddin::UpdateProjectFile(project, makefile), std::nullopt);
    EXPECT_EQ(readBytes(project), crlf(updExpected({"\tzcc -t demo.zs"})));
    EXPECT_EQ(readBytes(project + ".org"), crlf(sampleProject()));
    // The working copy is still there after a successful update, so it is no sign of a failure.
    EXPECT_TRUE(fs::exists(project + ".tmp"));
    EXPECT_EQ(console.text(),
              "Updating " + project + " from " + makefile +
                  "\nAdded \"demo.zs\nAdded demo.c\nUpdate completed successfully.\n");

    // The same makefile again changes nothing; a new command for the same source is added to its
    // step beside the old one, and nothing else changes.
    ASSERT_EQ(ideaddin::UpdateProjectFile(project, makefile), std::nullopt);
    EXPECT_EQ(readBytes(project), crlf(updExpected({"\tzcc -t demo.zs"})));
    writeBytes(makefile, crlf(updMakefile("\tzcc -t -g demo.zs")));
    ASSERT_EQ(ideaddin::UpdateProjectFile(project, makefile), std::nullopt);
    EXPECT_EQ(readBytes(project), crlf(updExpected({"\tzcc -t demo.zs", "\tzcc -t -g demo.zs"})));
    // The backup is renewed by each run and holds the project as it was just before the latest
    // update. Here that is the state with one command, not the sample the test started from.
    EXPECT_EQ(readBytes(project + ".org"), crlf(updExpected({"\tzcc -t demo.zs"})));
}

// No file named demo.xyz exists, yet the update succeeds and changes demo.dsp: the extension given
// by the caller is swapped for dsp, and "zcc" gets the extension mak. A makefile with nothing but
// a LIBS line is enough for an update.
TEST_F(ProjectUpdater, ExtensionsOfBothPathsAreReplaced) {
    writeBytes(project, crlf(sampleProject()));
    writeBytes(makefile, crlf({"LIBS= user32.lib"}));
    ASSERT_EQ(ideaddin::UpdateProjectFile((dir.path() / "demo.xyz").string(),
                                          (dir.path() / "zcc").string()),
              std::nullopt);
    EXPECT_NE(readBytes(project).find("# ADD LINK32 user32.lib\r\n"), std::string::npos);
}

// Projects to which the source pass adds nothing: the source is listed (its SOURCE line in
// another letter case), or the file ends inside a source block that never reaches its SOURCE line.
TEST_F(ProjectUpdater, SourcePassLeavesListedAndTruncatedBlocks) {
    auto listed = sampleProject();
    // Two places before the end is the position of "# End Target", so the group lands inside the
    // target, where the updater itself would put it.
    listed.insert(listed.end() - 2, {"# Begin Group \"Zorvat ZS-files\"", "# Begin Source File",
                                     "source=\"DEMO.zs\"", "# End Source File", "# End Group"});
    auto truncated = sampleProject();
    truncated.resize(8);
    truncated.insert(truncated.end(), {"# Begin Group \"Zorvat ZS-files\"", "# Begin Source File",
                                       "# PROP Exclude_From_Build 1"});
    // The loop variable is a copy, so it can first be written out as input and then be edited into
    // the expected result.
    for (auto lines : {listed, truncated}) {
        writeBytes(project, crlf(lines));
        ASSERT_EQ(ideaddin::AddSourceFile("demo.zs", project, ideaddin::kZsGroupLine, std::nullopt,
                                          std::nullopt),
                  std::nullopt);
        // Although no source is added, the pass still rewrites the precompiled header switch in
        // the compiler options. That is the one difference from the input.
        lines[5] = "# ADD CPP /nologo /W3 /YX";
        EXPECT_EQ(readBytes(project), crlf(lines)) << lines.back();
    }
}

// The version mark is judged differently by the passes: options and properties accept 4.00, while
// adding a source does not. The error texts differ as well, by a final full stop, and are compared
// exactly.
TEST_F(ProjectUpdater, OnlyTheSourcePassRefusesVersionFour) {
    writeBytes(project, crlf(sampleProject("4.00")));
    EXPECT_EQ(ideaddin::AddProjectOption(project, "/MD", "# ADD CPP"), std::nullopt);
    EXPECT_EQ(ideaddin::SetProjectProperty(project, "# PROP Output_Dir", "\"\""), std::nullopt);
    // Taken after the two accepted passes have changed the file, so the comparison below isolates
    // what the refused pass does.
    const std::string before = readBytes(project);
    EXPECT_EQ(ideaddin::AddSourceFile("demo.zs", project, ideaddin::kZsGroupLine, std::nullopt,
                                      std::nullopt),
              "Unknown Visual C++ DSP Version.");
    EXPECT_EQ(readBytes(project), before);
    // The refused pass had already written the new source to its working copy. The project itself
    // is unchanged, so a caller must go by the returned text and not by the presence of a .tmp
    // file.
    EXPECT_NE(readBytes(project + ".tmp").find("SOURCE=\"demo.zs\""), std::string::npos);

    // Without any version mark the other passes fail too, with their own text.
    auto unmarked = sampleProject();
    // Position 1 is the "Format Version" line, the only one in the sample that carries a version.
    unmarked.erase(unmarked.begin() + 1);
    writeBytes(project, crlf(unmarked));
    EXPECT_EQ(ideaddin::AddProjectOption(project, "/MD", "# ADD CPP"),
              "Unknown Visual C++ DSP Version");
    EXPECT_EQ(ideaddin::SetProjectProperty(project, "# PROP Output_Dir", "\"\""),
              "Unknown Visual C++ DSP Version");
    EXPECT_EQ(readBytes(project), crlf(unmarked));
}

// A run is a group of adjacent lines that start with the given key. The option is looked for in
// the whole run, and if it is absent one new line goes after the run's last line. In the final
// case "# X" splits the lines into two runs, and both receive the option.
TEST_F(ProjectUpdater, OptionIsAddedOnlyToARunThatLacksIt) {
    struct Case {
        std::vector<std::string> run;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"# ADD CPP /nologo /MD"}, {"# ADD CPP /nologo /MD"}},
        {{"# ADD CPP /nologo", "# ADD CPP /MD /O2"}, {"# ADD CPP /nologo", "# ADD CPP /MD /O2"}},
        {{"# ADD CPP /nologo"}, {"# ADD CPP /nologo", "# ADD CPP /MD"}},
        // "/MDd" holds "/MD" after a blank: the comparison is a plain substring.
        {{"# ADD CPP /MDd"}, {"# ADD CPP /MDd"}},
        {{"# ADD CPP /nologo", "# X", "# ADD CPP /W3"},
         {"# ADD CPP /nologo", "# ADD CPP /MD", "# X", "# ADD CPP /W3", "# ADD CPP /MD"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = {"# Format Version 6.00"};
        lines.insert(lines.end(), c.run.begin(), c.run.end());
        lines.push_back("# End Project");
        writeBytes(project, crlf(lines));
        ASSERT_EQ(ideaddin::AddProjectOption(project, "/MD", "# ADD CPP"), std::nullopt);
        std::vector<std::string> expected = {"# Format Version 6.00"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("# End Project");
        EXPECT_EQ(readBytes(project), crlf(expected)) << c.run.front();
    }
}

// The switch text starts with a blank, so a switch is matched at the start of a word, and letter
// case is ignored: " -I" also finds "-i low". The value may touch the switch or follow after a
// blank. Quotes around it are removed but blanks inside survive, so -I"my inc" yields /I "my inc",
// with the new quotes coming from the format.
TEST_F(ProjectUpdater, SwitchValuesBecomeOptions) {
    struct Case {
        const char* line;
        const char* switchText;
        const char* format;
        std::vector<std::string> added;
    };
    const Case cases[] = {
        {"CFLAGS= -Iinc -I\"my inc\" -i low",
         " -I",
         "/I \"%s\"",
         {"/I \"inc\"", "/I \"my inc\"", "/I \"low\""}},
        {"CFLAGS= -D A=1 -DB", " -D", "/D %s", {"/D A=1", "/D B"}},
        {"L= /LIBPATH:\"c:\\z lib\" /libpath:d",
         " /LIBPATH:",
         "/libpath:\"%s\"",
         {"/libpath:\"c:\\z lib\"", "/libpath:\"d\""}},
        {"L= /nologo", " /def:", "/def:\"%s\"", {}},
    };
    for (const auto& c : cases) {
        // Every case starts from a project with a single link line, so the lines that follow it
        // are exactly the ones this call added.
        writeBytes(project, crlf({"# Format Version 6.00", "# ADD LINK32 x", "# End Project"}));
        ASSERT_EQ(
            ideaddin::CopySwitchValues(c.line, c.switchText, project, c.format, "# ADD LINK32"),
            std::nullopt);
        std::vector<std::string> expected = {"# Format Version 6.00", "# ADD LINK32 x"};
        // Values appear in the order of the switches on the line. With no match, as for " /def:",
        // the list is empty and the file must equal its input.
        for (const auto& a : c.added) expected.push_back("# ADD LINK32 " + a);
        expected.push_back("# End Project");
        EXPECT_EQ(readBytes(project), crlf(expected)) << c.line;
    }
}

TEST_F(ProjectUpdater, LongLinesAndBytesSurviveEveryPass) {
    // The line is far longer than ordinary option lines. A pass that read into a fixed buffer
    // could split or cut it, and the search below for the whole line with its break would then
    // fail.
    const std::string longLine = "# ADD LINK32 " + std::string(600, 'x');
    auto lines = sampleProject();
    lines[6] = longLine;
    writeBytes(project, crlf(lines));
    ASSERT_EQ(ideaddin::SetProjectProperty(project, "# PROP Output_Dir", "\"\""), std::nullopt);
    EXPECT_NE(readBytes(project).find(longLine + "\r\n"), std::string::npos);

    // The copy is a byte copy: a long line, a line feed alone and a last line without a break.
    const std::string bytes = std::string(600, 'y') + "\r\nz\nlast";
    writeBytes(project, bytes);
    ASSERT_EQ(ideaddin::CopyTextFile(project, project + ".copy"), std::nullopt);
    EXPECT_EQ(readBytes(project + ".copy"), bytes);
}

// Both files are missing in the first call, and the message names the project, so the project is
// opened before the makefile. No backup may appear for a project that could not be read.
TEST_F(ProjectUpdater, MissingFilesAreNamedAndNothingIsWritten) {
    const std::string missing = (dir.path() / "none.dsp").string();
    EXPECT_EQ(ideaddin::UpdateProjectFile(missing, makefile),
              "could not open " + missing + " for reading");
    EXPECT_FALSE(fs::exists(missing + ".org"));
    writeBytes(project, crlf(sampleProject()));
    // Here the project exists and the makefile does not. The failure has to come before any pass
    // alters the project, since its bytes are compared with the sample afterwards.
    EXPECT_EQ(ideaddin::UpdateProjectFile(project, makefile),
              "could not open " + makefile + " for reading");
    EXPECT_EQ(readBytes(project), crlf(sampleProject()));
    // The parent folder "gone" does not exist, so opening the target for writing fails. The
    // failure is reported twice with different wording: once in the returned text and once on the
    // console.
    const std::string noFolder = (dir.path() / "gone" / "x.dsp").string();
    EXPECT_EQ(ideaddin::CopyTextFile(project, noFolder),
              "could not open " + noFolder + " for writing");
    EXPECT_NE(console.text().find("could not write " + noFolder), std::string::npos);
}

TEST(ProjectUpdaterText, TextOperations) {
    using ideaddin::FindNoCase;
    EXPECT_EQ(FindNoCase("a /IMPLIB:x", "/implib:"), 2u);
    // The third argument is where the search starts, but the result counts from the beginning of
    // the text. The search from 3 passes over ".LIB" at 1 and finds ".lib" at 7.
    EXPECT_EQ(FindNoCase("x.LIB y.lib", ".lib", 3), 7u);
    EXPECT_EQ(FindNoCase("ab", "abc"), std::string::npos);
    // The last argument limits how many characters are compared, so "=x" plays no part. A text
    // that ends before the limit, such as "SOUR", counts as different.
    EXPECT_EQ(ideaddin::CompareNoCase("Source=x", "SOURCE", 6), 0);
    EXPECT_NE(ideaddin::CompareNoCase("SOUR", "SOURCE", 6), 0);

    EXPECT_EQ(
        ideaddin::ReplaceAllText("/Yu\"stdafx.h\" a /Yu\"stdafx.h\"", "/Yu\"stdafx.h\"", "/YX"),
        "/YX a /YX");
    // The replacement contains the searched text, so replacing and searching again from the start
    // would never finish. The text comes back unchanged.
    EXPECT_EQ(ideaddin::ReplaceAllText("aa", "a", "ab"), "aa");

    struct Ext {
        const char* path;
        const char* replaced;
    };
    // What follows the last dot is replaced, and a dot in a folder name does not count:
    // "/p.d/demo" has no extension and gets one appended.
    for (const Ext& e : {Ext{"/p/demo.dsp", "/p/demo.dsp"}, Ext{"/p/demo.x.y", "/p/demo.x.dsp"},
                         Ext{"/p.d/demo", "/p.d/demo.dsp"}, Ext{"demo", "demo.dsp"}})
        EXPECT_EQ(ideaddin::ReplaceExtension(e.path, "dsp"), e.replaced) << e.path;

    struct Has {
        const char* text;
        const char* ext;
        bool has;
    };
    // An extension must be followed by a blank, a quote or the end of the text, which is why
    // "demo.cpp" does not have the extension c. In "a.zsx b.zs" the first candidate runs on with
    // an x, and the later b.zs does not make up for it.
    for (const Has& h :
         {Has{"demo.c", "c", true}, Has{"demo.cpp", "c", false}, Has{"\"demo.c\"", "c", true},
          Has{"demo.c x", "c", true}, Has{"demo.cpp", "cpp", true}, Has{"a.zsx b.zs", "zs", false},
          Has{"demo", "c", false}})
        EXPECT_EQ(ideaddin::HasExtension(h.text, h.ext), h.has) << h.text << " " << h.ext;
}

}  // namespace
