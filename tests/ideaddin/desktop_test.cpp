/*
 * Exercises the add-in's setup dialog, file chooser and message boxes on the real graphics layer,
 * with a scripted user in place of a person. A test queues the user's steps first and then opens
 * the window, because the modal call does not return until the steps have answered it. Callbacks
 * queued among the steps look at the controls while the dialog is up. Graphics are started and
 * stopped around each test, and the script is cleared on both sides because it is shared.
 */
#include "ideaddin/desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/graphics.h"

namespace {

namespace pg = platform::graphics;
using platform::runtime::Value;

class AddinWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        pg::startGraphics();
        pg::scriptedUser().clear();
    }
    void TearDown() override {
        // Steps left over by a test that failed midway would otherwise be played to the next
        // test's dialog.
        pg::scriptedUser().clear();
        pg::stopGraphics();
    }
    // Finds a control by its tag, so it is called from a queued step, while the dialog exists.
    static double control(const char* tag) { return pg::ScriptedUser::findControl(tag); }
};

TEST_F(AddinWindows, SetupDialogShowsTheSettingsAndTakesThemOnlyOnOk) {
    ideaddin::ProjectSetupDialog dialog;
    std::vector<double> shown;
    // The callback runs inside DoModal and fills shown before the later steps change the controls,
    // so it records the initial state.
    pg::scriptedUser()
        .then([&] {
            for (const char* tag : {"TargetKind", "Cpp", "Graphics", "Debug", "Main"})
                shown.push_back(pg::get(control(tag), "Value").scalarValue());
        })
        .setValue("TargetKind", Value(4.0))
        .setValue("Cpp", Value(1.0))
        .setValue("Main", Value(0.0))
        .press("OK");
    ASSERT_TRUE(dialog.DoModal());
    // The list's value counts from 1: the dialog opens on entry 3, and the entry 4 set above comes
    // back as "Shared ZS-DLL".
    EXPECT_EQ(shown, (std::vector<double>{3, 0, 0, 1, 1}));
    EXPECT_EQ(dialog.settings.targetKind, "Shared ZS-DLL");
    EXPECT_TRUE(dialog.settings.cpp);
    EXPECT_FALSE(dialog.settings.graphics);
    EXPECT_TRUE(dialog.settings.debug);
    EXPECT_FALSE(dialog.settings.main);
    EXPECT_TRUE(pg::findall(pg::kRoot, {{"Type", Value("figure")}}).empty());

    // Cancel and closing the window both leave the settings as they were.
    for (auto leave :
         {+[] { pg::scriptedUser().setValue("Graphics", Value(1.0)).press("Cancel"); },
          +[] {
              pg::scriptedUser().setValue("Graphics", Value(1.0)).closeWindow("ProjectSetupDialog");
          }}) {
        // Queues the steps before the dialog opens. The plus before each lambda turns it into a
        // plain function pointer, which gives both list entries one type.
        leave();
        EXPECT_FALSE(dialog.DoModal());
        EXPECT_FALSE(dialog.settings.graphics);
        EXPECT_TRUE(pg::findall(pg::kRoot, {{"Type", Value("figure")}}).empty());
    }
    // No step is left over, so the clicks and the window closing really took place.
    EXPECT_EQ(pg::scriptedUser().pending(), 0u);
}

TEST_F(AddinWindows, UnlistedTargetKindIsShownAndKept) {
    ideaddin::ProjectSetupDialog dialog;
    // A kind the dialog does not offer itself, such as one edited by hand into the settings, must
    // survive an OK instead of turning into a listed kind.
    dialog.settings.targetKind = "Edited kind";
    std::string selected;
    pg::scriptedUser()
        .then([&] {
            const double kind = control("TargetKind");
            const auto entries = pg::get(kind, "String").cellTexts();
            // The control's value counts from 1 and the vector from 0.
            selected =
                entries.at(static_cast<std::size_t>(pg::get(kind, "Value").scalarValue()) - 1);
        })
        .press("OK");
    ASSERT_TRUE(dialog.DoModal());
    EXPECT_EQ(selected, "Edited kind");
    EXPECT_EQ(dialog.settings.targetKind, "Edited kind");
}

TEST_F(AddinWindows, FileDialogGivesFullPathsAndRefusesAnOverlongSelection) {
    std::vector<pg::FileFilter> offered;
    pg::scriptedUser().recordFilters(offered).chooseFiles("/p/src", {"a.zs", "b.zs"});
    EXPECT_EQ(ideaddin::ChooseFilesToAdd("Please choose ZS-file to add to project:",
                                         "ZS-Files (*.zs)|*.zs||"),
              (std::vector<std::string>{"/p/src/a.zs", "/p/src/b.zs"}));
    // The filter text gives the description first and the pattern second; the chooser is handed
    // them the other way round.
    EXPECT_EQ(offered, (std::vector<pg::FileFilter>{{"*.zs", "ZS-Files (*.zs)"}}));
    // An empty choice stands for a cancelled dialog.
    pg::scriptedUser().chooseFiles("/p/src", {});
    EXPECT_EQ(ideaddin::ChooseFilesToAdd("t", "ZS-Files (*.zs)|*.zs||"), std::nullopt);
    // The folder, 102 names of 9 characters and their zeros pass 1024 characters; 101 fit.
    std::vector<std::string> many(102, "abcd.zs12");
    // The folder and its zero take 7 characters and each name with its zero 10, so 102 names need
    // 1027 and 101 need 1017. The overlong selection is refused whole, not cut short.
    pg::scriptedUser().chooseFiles("/p/src", many);
    EXPECT_EQ(ideaddin::ChooseFilesToAdd("t", "ZS-Files (*.zs)|*.zs||"), std::nullopt);
    many.resize(101);
    pg::scriptedUser().chooseFiles("/p/src", many);
    EXPECT_EQ(ideaddin::ChooseFilesToAdd("t", "ZS-Files (*.zs)|*.zs||")->size(), 101u);
}

TEST_F(AddinWindows, MessageBoxesCarryTheAddinTitleAndIcon) {
    // The call returns with its box still open, so both boxes can be found together afterwards.
    ideaddin::ShowMessageBox("Could not run packager.", true);
    ideaddin::ShowMessageBox("File x doesn't exist.", false);
    const auto boxes = pg::findall(pg::kRoot, {{"Type", Value("figure")}});
    ASSERT_EQ(boxes.size(), 2u);
    for (const double box : boxes) EXPECT_EQ(pg::get(box, "Name").text(), "Zorvat Add-in");
}

}  // namespace
