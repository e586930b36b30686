/*
 * Checks how the add-in's settings are stored and how they turn into a command to run. Settings
 * are written to and read from zcc.opt in a project folder; the same structure, together with a
 * project name, selects the option text, the dialog texts and the file extension, from which the
 * command line is then assembled with the chosen files. Two further tests cover cutting a
 * program's output into lines and finding a program on the search path. The tables initialize the
 * settings by position, in the order kind, C++, graphics, debug, main, which is not the order of
 * the lines in the file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ideaddin/build_command.h"
#include "ideaddin/settings.h"
#include "tests/ideaddin/project_fixtures.h"

namespace {

namespace fs = std::filesystem;
using ideaddin::ProjectSettings;
using ideaddin::testing::crlf;
using ideaddin::testing::readBytes;
using ideaddin::testing::ScratchFolder;
using ideaddin::testing::writeBytes;

TEST(ProjectSettingsFile, DefaultsWriteTheFiveLinesBesideTheProject) {
    ScratchFolder dir("settings");
    ProjectSettings settings;
    // A missing file is reported by false, not by an error text, and is the normal state of a
    // project whose settings were not saved yet.
    EXPECT_FALSE(ideaddin::ReadSettings(settings, dir.path()));
    ASSERT_EQ(ideaddin::WriteSettings(settings, dir.path()), std::nullopt);
    EXPECT_EQ(readBytes(dir.path() / "zcc.opt"),
              crlf({"Windows Console EXE", "NOQG", "ADDMAIN", "C", "DEBUG"}));

    // The values are the opposite of the defaults in every switch, so a field that was not stored
    // or not read back would show up in the checks below.
    ProjectSettings other{"Shared ZS-DLL", true, true, false, false};
    ASSERT_EQ(ideaddin::WriteSettings(other, dir.path()), std::nullopt);
    ProjectSettings back;
    ASSERT_TRUE(ideaddin::ReadSettings(back, dir.path()));
    EXPECT_EQ(back.targetKind, "Shared ZS-DLL");
    EXPECT_TRUE(back.cpp);
    EXPECT_TRUE(back.graphics);
    EXPECT_FALSE(back.debug);
    EXPECT_FALSE(back.main);
}

// A line switches its setting on only if it equals the expected word exactly. "qg" and "QG " with
// a trailing blank both leave graphics off, while the first line is taken as the kind whatever it
// says.
TEST(ProjectSettingsFile, WordsCountOnlyWholeAndInTheirCase) {
    struct Case {
        std::string file;
        ProjectSettings expected;
    };
    const Case cases[] = {
        {crlf({"ZS-ZEX DLL", "qg", "ADDMAIN", "CPP", "DEBUG"}),
         {"ZS-ZEX DLL", true, false, true, true}},
        // Three lines: C++ and debug are off.
        {crlf({"Windows Console EXE", "QG", "ADDMAIN"}),
         {"Windows Console EXE", false, true, false, true}},
        // Line feeds alone, a kind that is no entry of the dialog, words with more after them.
        {"My kind\nQG \nADDMAIN\nCPP\nDEBUG\n", {"My kind", true, false, true, true}},
        {"", {"", false, false, false, false}},
    };
    for (const auto& c : cases) {
        ScratchFolder dir("settings-case");
        writeBytes(dir.path() / "zcc.opt", c.file);
        // Starts with debug and main on, as the defaults test shows. A file with missing lines
        // must therefore turn them off actively; even an empty file is read successfully and
        // clears everything, including the kind.
        ProjectSettings s;
        ASSERT_TRUE(ideaddin::ReadSettings(s, dir.path()));
        EXPECT_EQ(s.targetKind, c.expected.targetKind) << c.file;
        EXPECT_EQ(s.cpp, c.expected.cpp) << c.file;
        EXPECT_EQ(s.graphics, c.expected.graphics) << c.file;
        EXPECT_EQ(s.debug, c.expected.debug) << c.file;
        EXPECT_EQ(s.main, c.expected.main) << c.file;
    }
}

// Debug selects "-A line:on -g" and its absence "-O all". For a console program, main without
// graphics gives -m or -p by language, and without main the -t form with an explicit link:exe.
// Graphics adds libqvzglm.zlb to programs and shared libraries but leaves ZS-ZEX options
// unchanged. Two kinds ignore all switches and give "-no_setup -v ". Kinds are compared with their
// letter case, so "windows console exe" matches none and yields just "-/n ".
TEST(BuildCommandLine, OptionTextOfEveryKindAndSwitch) {
    struct Case {
        ProjectSettings settings;
        const char* options;
    };
    // Settings: kind, C++, graphics, debug, main.
    const Case cases[] = {
        {{"Windows Console EXE", false, false, true, true},
         "-/n -m -A line:on -g libzfuncs.zlb -vh "},
        {{"Windows Console EXE", true, false, false, true}, "-/n -p -O all libzfuncs.zlb -vh "},
        {{"Windows Console EXE", false, true, true, true},
         "-/n -B zgl -A line:on -g libzfuncs.zlb libqvzglm.zlb -vh "},
        {{"Windows Console EXE", true, true, true, true},
         "-/n -B zglcpp -A line:on -g libzfuncs.zlb libqvzglm.zlb -vh "},
        {{"Windows Console EXE", false, false, true, false},
         "-/n -t -L C -h -T link:exe -A line:on -g libzfuncs.zlb -vh "},
        {{"Windows Console EXE", true, false, true, false},
         "-/n -t -L CPP -h -T link:exe -A line:on -g libzfuncs.zlb -vh "},
        {{"Windows Console EXE", false, true, false, false},
         "-/n -B zgl -t -L C -h -T link:exe -W none -O all libzfuncs.zlb libqvzglm.zlb -vh "},
        {{"Windows Console EXE", true, true, true, false},
         "-/n -B zglcpp -t -L CPP -h -T link:exe -W none -A line:on -g libzfuncs.zlb "
         "libqvzglm.zlb -vh "},
        {{"ZS-ZEX DLL", false, true, true, true},
         "-/n -t -W zex -T link:zexlibrary -L C -A line:on -g libzcorezx.zlb -vh "},
        {{"ZS-ZEX DLL", true, false, false, false},
         "-/n -t -W none -L CPP -O all libzcorezx.zlb -vh "},
        {{"Shared ZS-DLL", false, false, true, true},
         "-/n -t -T link:lib -L C -W lib:demo -A line:on -g libzfuncs.zlb -vh "},
        {{"Shared ZS-DLL", true, true, false, false},
         "-/n -t -W none -L CPP -W libqg:demo -O all libzfuncs.zlb libqvzglm.zlb -vh "},
        {{"C-ZEX DLL", true, true, true, true}, "-no_setup -v "},
        {{"Halvern C H-Function", false, false, false, false}, "-no_setup -v "},
        {{"windows console exe", false, false, true, true}, "-/n "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ideaddin::ChooseCommand(c.settings, "demo").optionText(), c.options)
            << c.settings.targetKind;
}

// The command exists in two forms: one text with quoted paths, and a list of arguments without
// quotes. The list cannot be recovered by splitting the text at blanks, because "lib:my demo" is a
// single argument that stands unquoted in the text.
TEST(BuildCommandLine, ProgramDialogAndLineOfEachKind) {
    struct Case {
        const char* kind;
        const char* text;
        std::vector<std::string> arguments;
        const char* ext;
        const char* filter;
        const char* title;
    };
    const Case cases[] = {
        {"Windows Console EXE",
         "zcc -k \"/p/zcc.mak\" -/n -m -A line:on -g libzfuncs.zlb -vh  \"/p/a b.zs\" \"/p/c.zs\" ",
         {"-k", "/p/zcc.mak", "-/n", "-m", "-A", "line:on", "-g", "libzfuncs.zlb", "-vh",
          "/p/a b.zs", "/p/c.zs"},
         "*.zs",
         "ZS-Files (*.zs)|*.zs||",
         "Please choose ZS-file to add to project:"},
        {"C-ZEX DLL",
         "/y /c zex.bat -k \"/p/zcc.mak\" -no_setup -v  \"/p/a b.zs\" \"/p/c.zs\" ",
         {"/y", "/c", "zex.bat", "-k", "/p/zcc.mak", "-no_setup", "-v", "/p/a b.zs", "/p/c.zs"},
         "*.c",
         "C-Files (*.c)|*.c||",
         "Please choose C-file to add to project:"},
        {"Shared ZS-DLL",
         "zcc -k \"/p/zcc.mak\" -/n -t -T link:lib -L C -W lib:my demo -A line:on -g "
         "libzfuncs.zlb -vh  \"/p/a b.zs\" \"/p/c.zs\" ",
         {"-k", "/p/zcc.mak", "-/n", "-t", "-T", "link:lib", "-L", "C", "-W", "lib:my demo", "-A",
          "line:on", "-g", "libzfuncs.zlb", "-vh", "/p/a b.zs", "/p/c.zs"},
         "*.zs",
         "ZS-Files (*.zs)|*.zs||",
         "Please choose ZS-files to add to library:"},
    };
    for (const auto& c : cases) {
        ProjectSettings s;
        s.targetKind = c.kind;
        const auto choice = ideaddin::ChooseCommand(s, "my demo");
        // The folder is joined directly with "zcc.mak", so it has to end in a slash. The two
        // blanks before the first file come from the option text's own trailing blank and the
        // separator after it.
        const auto line = ideaddin::BuildCommandLine(choice, "/p/", {"/p/a b.zs", "/p/c.zs"});
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.arguments, c.arguments) << c.kind;
        EXPECT_EQ(choice.defaultExtension, c.ext);
        EXPECT_EQ(choice.filter, c.filter);
        EXPECT_EQ(choice.title, c.title);
    }
}

// A line feed ends a piece instead of separating two. "a\nb\n" therefore gives two pieces without
// an empty third, "\n" gives one empty piece, and empty output gives none.
TEST(BuildCommandLine, OutputPiecesCutAtLineFeeds) {
    using V = std::vector<std::string>;
    struct Case {
        const char* bytes;
        V pieces;
    };
    const Case cases[] = {
        {"a\nb\n", V{"a", "b"}},
        {"a\n\nb", V{"a", "", "b"}},
        {"\n", V{""}},
        {"no break", V{"no break"}},
        {"", V{}},
    };
    for (const auto& c : cases) EXPECT_EQ(ideaddin::OutputPieces(c.bytes), c.pieces) << c.bytes;
}

TEST(BuildCommandLine, ProgramsComeFromAbsoluteSearchFoldersOnly) {
    ScratchFolder dir("searchpath");
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    // The program is placed both in bin and in the folder that becomes the current one. A lookup
    // that honoured relative entries would find the second copy and return a different path.
    for (const fs::path& p : {bin / "ztool", dir.path() / "ztool"}) {
        writeBytes(p, "#!/bin/sh\n");
        fs::permissions(p, fs::perms::owner_all);
    }
    // Written without execute permission, so the lookup must pass over it although the name
    // matches.
    writeBytes(bin / "zplain", "not a program");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir.path());
    // Splits into two empty entries, "." and the absolute bin folder. Empty entries traditionally
    // mean the current folder, which does hold a ztool, so the expected result shows that they are
    // skipped.
    setenv("PATH", ("::.:" + bin.string()).c_str(), 1);
    EXPECT_EQ(ideaddin::FindOnSearchPath("ztool"), (bin / "ztool").string());
    // All entries are relative now. "bin" would lead to a real ztool from the current folder, and
    // the lookup still has to come back empty.
    setenv("PATH", ".::bin", 1);
    EXPECT_EQ(ideaddin::FindOnSearchPath("ztool"), "");
    setenv("PATH", bin.string().c_str(), 1);
    EXPECT_EQ(ideaddin::FindOnSearchPath("zplain"), "");
    // A name with a slash is refused, even though bin/ztool exists relative to the current folder.
    EXPECT_EQ(ideaddin::FindOnSearchPath("bin/ztool"), "");
    // The search path and the current folder belong to the whole process, so they are put back for
    // later tests. The checks above use EXPECT, which lets a failed one continue to this point,
    // and the folder must be left before the scratch folder is deleted.
    setenv("PATH", oldPath.c_str(), 1);
    fs::current_path(oldCwd);
}

}  // namespace
